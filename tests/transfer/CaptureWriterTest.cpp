// The capture written on the disk thread: while the disk is held, appends and
// events queue in order, copied from the caller's bytes; the events' offsets
// count the bytes given; a failed append stops the capture and is reported
// once however many writes were queued behind it; a lost events file is
// reported once and the capture goes on.

#include "CaptureWriter.h"

#include "HeldDisk.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lm417;
using namespace lm417::test;

namespace {

struct TReported {
    std::vector<std::error_code> Appends;
    std::vector<std::error_code> Events;
    std::vector<std::filesystem::path> Files;
};

TCaptureWriter::TReports ReportsInto(TReported& reported) {
    return {.AppendFailed =
                [&reported](const std::filesystem::path& file, std::error_code reason) {
                    reported.Appends.push_back(reason);
                    reported.Files.push_back(file);
                },
            .EventsFailed =
                [&reported](const std::filesystem::path& file, std::error_code reason) {
                    reported.Events.push_back(reason);
                    reported.Files.push_back(file);
                }};
}

void Append(TCaptureWriter& writer, std::string& bytes) {
    writer.Append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    // The caller's buffer is its own again at once, as the receiver's is.
    bytes.assign(bytes.size(), '#');
}

std::vector<TCaptureEvent> EventsOf(const std::filesystem::path& capture) {
    std::string error;
    return ParseCaptureEvents(ReadBytes(CaptureEventsFile(capture)), error)
        .value_or(std::vector<TCaptureEvent>{});
}

} // namespace

TEST(CaptureWriter, WritesWaitForTheDiskInOrderWithTheirEvents) {
    // A new capture, and one appended to a file that holds bytes already.
    for (const std::string& old : {std::string(), std::string("earlier\r\n")}) {
        SCOPED_TRACE(old.size());
        TTempFolder temp;
        const std::filesystem::path file = temp.Path() / "capture.bin";
        if (!old.empty())
            WriteBytes(file, old);
        THeldDisk disk;
        TReported reported;
        TCaptureWriter writer(disk.Worker, ReportsInto(reported));
        ASSERT_FALSE(writer.Open(file));

        std::string first = "\x1c\r\nA\r\nEND\r\n\x1a";
        std::string second = "\x1c\r\nB\r\n";
        std::string third = "\x1a";
        const std::string sent = first + second + third;
        Append(writer, first);
        writer.Mark(TCaptureEvent::TKind::Quiet);
        Append(writer, second);
        writer.Mark(TCaptureEvent::TKind::Clear);
        Append(writer, third);
        writer.Mark(TCaptureEvent::TKind::Lost);
        // Held: nothing of it has reached the file.
        EXPECT_EQ(ReadBytes(file), old);
        EXPECT_TRUE(writer.IsOpen());

        disk.Release();
        EXPECT_FALSE(writer.Close());
        EXPECT_EQ(ReadBytes(file), old + sent);
        std::vector<TCaptureEvent> expected;
        if (!old.empty())
            expected.push_back({TCaptureEvent::TKind::Session, old.size()});
        expected.push_back({TCaptureEvent::TKind::Quiet, old.size() + 12});
        expected.push_back({TCaptureEvent::TKind::Clear, old.size() + 18});
        expected.push_back({TCaptureEvent::TKind::Lost, old.size() + 19});
        EXPECT_EQ(EventsOf(file), expected);
        EXPECT_TRUE(reported.Appends.empty());
        EXPECT_TRUE(reported.Events.empty());
    }
}

TEST(CaptureWriter, AFailedAppendStopsTheCaptureAndIsReportedOnce) {
    TTempFolder temp;
    const std::filesystem::path file = temp.Path() / "capture.bin";
    THeldDisk disk;
    TReported reported;
    TCaptureWriter writer(disk.Worker, ReportsInto(reported));
    ASSERT_FALSE(writer.Open(file));
    for (int i = 0; i < 4; ++i) {
        std::string bytes = "line " + std::to_string(i) + "\r\n";
        Append(writer, bytes);
        writer.Mark(TCaptureEvent::TKind::Clear);
    }
    // The capture is moved away while its writes wait for the disk.
    std::filesystem::rename(file, temp.Path() / "moved.bin");
    disk.Release();
    disk.Worker.Drain();

    ASSERT_EQ(reported.Appends.size(), 1u);
    EXPECT_EQ(reported.Appends[0], make_error_code(ECaptureError::Gone));
    EXPECT_EQ(reported.Files, std::vector<std::filesystem::path>{file});
    EXPECT_TRUE(reported.Events.empty());
    EXPECT_FALSE(writer.IsOpen());
    // Nothing was written after the failure, nor anything made at the old name.
    EXPECT_EQ(ReadBytes(temp.Path() / "moved.bin"), "");
    EXPECT_FALSE(std::filesystem::exists(file));
    std::string later = "later\r\n";
    Append(writer, later);
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(reported.Appends.size(), 1u);
}

TEST(CaptureWriter, ALostEventsFileIsReportedOnceAndTheCaptureGoesOn) {
    TTempFolder temp;
    const std::filesystem::path file = temp.Path() / "capture.bin";
    THeldDisk disk;
    TReported reported;
    TCaptureWriter writer(disk.Worker, ReportsInto(reported));
    ASSERT_FALSE(writer.Open(file));
    std::filesystem::remove(CaptureEventsFile(file));
    std::string sent;
    for (int i = 0; i < 3; ++i) {
        std::string bytes = "line " + std::to_string(i) + "\r\n";
        sent += bytes;
        Append(writer, bytes);
        writer.Mark(TCaptureEvent::TKind::Quiet);
    }
    disk.Release();
    disk.Worker.Drain();

    ASSERT_EQ(reported.Events.size(), 1u);
    EXPECT_EQ(reported.Events[0], make_error_code(ECaptureError::Gone));
    EXPECT_EQ(reported.Files, std::vector<std::filesystem::path>{CaptureEventsFile(file)});
    EXPECT_TRUE(reported.Appends.empty());
    EXPECT_TRUE(writer.IsOpen());
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(ReadBytes(file), sent);
    EXPECT_FALSE(std::filesystem::exists(CaptureEventsFile(file)));
}
