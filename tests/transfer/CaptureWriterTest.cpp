// The capture written on the disk thread: while the disk is held, the
// opening, appends, events and the closing queue in order, copied from the
// caller's bytes; the events' offsets count the bytes given; a file that
// exists where only a new one was to be opened, or that cannot be opened,
// takes the bytes given meanwhile with it; a failed append stops the capture
// and is reported once however many writes were queued behind it; a lost
// events file is reported once and the capture goes on.

#include "CaptureWriter.h"

#include "HeldDisk.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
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

// Opens file on a disk that is let go for it, and holds the disk again.
void OpenNow(TCaptureWriter& writer, THeldDisk& disk, const std::filesystem::path& file) {
    bool opened = false;
    writer.Open(file, false, [&](const TCaptureWriter::TOpening& opening) {
        EXPECT_FALSE(opening.Reason);
        EXPECT_FALSE(opening.Existed);
        opened = true;
    });
    disk.Release();
    disk.Worker.Drain();
    disk.Hold();
    ASSERT_TRUE(opened);
}

// Closes and waits for the disk; the reason the closing gave.
std::error_code CloseNow(TCaptureWriter& writer, THeldDisk& disk) {
    std::optional<std::error_code> closed;
    writer.Close([&](std::error_code reason) { closed = reason; });
    EXPECT_TRUE(writer.Closing());
    disk.Release();
    disk.Worker.Drain();
    EXPECT_FALSE(writer.Closing());
    EXPECT_TRUE(closed.has_value());
    return closed.value_or(std::error_code());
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
        const THeldDisk::TLetGo letGo(disk);
        std::optional<TCaptureWriter::TOpening> opened;
        writer.Open(file, false,
                    [&](const TCaptureWriter::TOpening& opening) { opened = opening; });
        EXPECT_TRUE(writer.IsOpen());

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
        // Held: nothing of it has reached the file, which is not even made.
        EXPECT_EQ(std::filesystem::exists(file), !old.empty());
        if (!old.empty()) {
            EXPECT_EQ(ReadBytes(file), old);
        }
        EXPECT_TRUE(writer.IsOpen());

        EXPECT_FALSE(opened.has_value());
        EXPECT_FALSE(CloseNow(writer, disk));
        ASSERT_TRUE(opened.has_value());
        EXPECT_FALSE(opened->Reason);
        EXPECT_FALSE(opened->Existed);
        EXPECT_FALSE(writer.IsOpen());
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
    const THeldDisk::TLetGo letGo(disk);
    OpenNow(writer, disk, file);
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
    EXPECT_FALSE(CloseNow(writer, disk));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(reported.Appends.size(), 1u);
}

TEST(CaptureWriter, ALostEventsFileIsReportedOnceAndTheCaptureGoesOn) {
    TTempFolder temp;
    const std::filesystem::path file = temp.Path() / "capture.bin";
    THeldDisk disk;
    TReported reported;
    TCaptureWriter writer(disk.Worker, ReportsInto(reported));
    const THeldDisk::TLetGo letGo(disk);
    OpenNow(writer, disk, file);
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
    disk.Hold();
    EXPECT_FALSE(CloseNow(writer, disk));
    EXPECT_EQ(ReadBytes(file), sent);
    EXPECT_FALSE(std::filesystem::exists(CaptureEventsFile(file)));
}

// Where only a new file was to be opened, one that exists is left alone; a
// file that cannot be opened is told. Either way the bytes and events given
// while the disk looked go nowhere, the capture stops, and a later opening
// captures from where it was given.
TEST(CaptureWriter, AnOpeningThatFindsAFileOrFailsTakesTheBytesGivenMeanwhile) {
    struct TCase {
        const char* Label;
        bool Missing;
    };
    for (const TCase& c :
         {TCase{"the file exists", false}, TCase{"its folder is not there", true}}) {
        SCOPED_TRACE(c.Label);
        TTempFolder temp;
        const std::filesystem::path file =
            c.Missing ? temp.Path() / "missing" / "capture.bin" : temp.Path() / "capture.bin";
        if (!c.Missing)
            WriteBytes(file, "kept\r\n");
        THeldDisk disk;
        TReported reported;
        TCaptureWriter writer(disk.Worker, ReportsInto(reported));
        const THeldDisk::TLetGo letGo(disk);
        std::optional<TCaptureWriter::TOpening> opened;
        writer.Open(file, true, [&](const TCaptureWriter::TOpening& opening) { opened = opening; });
        std::string meanwhile = "meanwhile\r\n";
        Append(writer, meanwhile);
        writer.Mark({TCaptureEvent::TKind::Held, 0, "held"});
        EXPECT_TRUE(writer.IsOpen());
        disk.Release();
        disk.Worker.Drain();

        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->Existed, !c.Missing);
        if (c.Missing) {
            EXPECT_EQ(opened->Reason, std::errc::no_such_file_or_directory);
        } else {
            EXPECT_FALSE(opened->Reason);
        }
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_TRUE(reported.Appends.empty());
        EXPECT_TRUE(reported.Events.empty());
        EXPECT_FALSE(std::filesystem::exists(CaptureEventsFile(file)));
        if (c.Missing)
            continue;
        EXPECT_EQ(ReadBytes(file), "kept\r\n");
        // The user agrees to append: the capture starts here.
        std::string later = "later\r\n";
        writer.Open(file, false,
                    [&](const TCaptureWriter::TOpening& opening) { opened = opening; });
        Append(writer, later);
        disk.Worker.Drain();
        EXPECT_FALSE(opened->Existed);
        EXPECT_FALSE(CloseNow(writer, disk));
        EXPECT_EQ(ReadBytes(file), "kept\r\nlater\r\n");
        EXPECT_EQ(EventsOf(file), (std::vector<TCaptureEvent>{{TCaptureEvent::TKind::Session, 6}}));
    }
}

// What must know of the capture before the disk's next job hears of it on
// the disk's thread, before that job; a capture that is not opened is not
// heard of.
TEST(CaptureWriter, TheOpenedFileIsToldOnTheDiskBeforeItsNextJob) {
    TTempFolder temp;
    const std::filesystem::path file = temp.Path() / "capture.bin";
    const std::filesystem::path taken = temp.Path() / "taken.bin";
    WriteBytes(taken, "");
    THeldDisk disk;
    std::vector<std::string> order;
    std::thread::id toldOn;
    TCaptureWriter writer(disk.Worker, {.Opened = [&](const std::filesystem::path& opened) {
                              order.push_back("opened " + opened.filename().string());
                              toldOn = std::this_thread::get_id();
                          }});
    const THeldDisk::TLetGo letGo(disk);
    writer.Open(taken, true, {});
    writer.Open(file, false, {});
    disk.Worker.Run([&] { order.push_back("next job"); }, {});
    disk.Release();
    disk.Worker.Drain();
    EXPECT_EQ(order, (std::vector<std::string>{"opened capture.bin", "next job"}));
    EXPECT_NE(toldOn, std::this_thread::get_id());
}
