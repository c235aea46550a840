// What the processor must say instead of losing measurements in silence: a
// multi-file transfer cut by the bound, and a whole transfer left unsplit
// behind other bytes. Clear is the way back; without the bound nothing is
// lost at all.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using test::FilesIn;
using test::TProcessorRun;
using Files = std::map<std::string, std::string>;

// A multi-file transfer of `parts` parts, each `linesPerPart` lines of
// instrument-like text, ending in a lone SUB; and the files it must give.
std::string LargeTransfer(int parts, int linesPerPart, Files& files) {
    std::string stream = "\x1C\r\n";
    for (int part = 0; part < parts; ++part) {
        // Not "P" + a temporary: GCC 12 warns wrongly about that (-Wrestrict).
        std::string name = "P";
        name += std::to_string(100000 + part).substr(1);
        std::string file = name + "\r\n";
        for (int line = 0; line < linesPerPart; ++line)
            file += "  " + std::to_string(line) + "\t12.345\t-0.0021\t1013.25\r\n";
        files[name] = file;
        if (part > 0)
            stream += "TITLE\r\n";
        stream += file + "END\r\n" + (part + 1 < parts ? "\x1A\x1C\r\n" : "\x1A");
    }
    return stream;
}

// Told once, when the transfer ends, with every byte that no part file holds:
// the trimmed ones and the rest of the part whose start they took, which is
// not saved under one of its data lines. The parts after it are saved whole.
TEST(TransferLoss, ATransferLargerThanTheBoundIsToldOnceWithEveryByteLost) {
    Files files;
    const std::string transfer = LargeTransfer(12, 1000, files);
    ASSERT_GT(transfer.size(), 2 * TrimThreshold);
    // Slow polls and polls at full speed.
    for (const std::size_t chunk : {std::size_t{1024}, std::size_t{11520}}) {
        SCOPED_TRACE(chunk);
        TProcessorRun run;
        run.Feed(transfer, chunk);
        EXPECT_TRUE(run.BytesLost.empty()) << "told before the transfer ended";
        run.Quiet();
        ASSERT_EQ(run.BytesLost.size(), 1u);
        const std::string first = run.LossFollowedBy[0];
        ASSERT_TRUE(files.contains(first));
        // Everything up to the marker before the first saved part is lost.
        const std::size_t title = transfer.find("TITLE\r\n" + first + "\r\n");
        EXPECT_EQ(run.BytesLost[0], transfer.rfind('\x1A', title) + 1);
        Files kept;
        for (auto it = files.find(first); it != files.end(); ++it)
            kept.insert(*it);
        EXPECT_EQ(FilesIn(run.Temp.Path()), kept);
        EXPECT_EQ(run.Lines().back(), "Done.");

        // The next transfer is news again.
        run.Feed(transfer, chunk);
        run.Quiet();
        EXPECT_EQ(run.BytesLost.size(), 2u);
    }
}

// The number told is of bytes that came from the line: NUL bytes among them
// count, although the buffer never held them.
TEST(TransferLoss, TheLossCountsTheNulBytesReceived) {
    Files files;
    const std::string transfer = LargeTransfer(12, 1000, files);
    // A NUL after every fifth byte, and a run of three after every 97th.
    std::string received;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < transfer.size(); ++i) {
        at.push_back(received.size());
        received += transfer[i];
        if (i % 5 == 4)
            received += '\0';
        if (i % 97 == 96)
            received += std::string(3, '\0');
    }
    for (const std::size_t chunk : {std::size_t{1024}, std::size_t{4095}}) {
        SCOPED_TRACE(chunk);
        TProcessorRun run;
        run.Feed(received, chunk);
        run.Quiet();
        ASSERT_EQ(run.BytesLost.size(), 1u);
        const std::string first = run.LossFollowedBy[0];
        const std::size_t title = transfer.find("TITLE\r\n" + first + "\r\n");
        // Through the marker's SUB before the first saved part, as received.
        EXPECT_EQ(run.BytesLost[0], at[transfer.rfind('\x1A', title)] + 1);
        Files kept;
        for (auto it = files.find(first); it != files.end(); ++it)
            kept.insert(*it);
        EXPECT_EQ(FilesIn(run.Temp.Path()), kept);
    }
}

TEST(TransferLoss, PlainTextPastTheBoundIsNoLoss) {
    TProcessorRun run;
    std::string text;
    while (text.size() < 2 * TrimThreshold)
        text += "12.5\t13.0\r\n";
    run.Feed(text, 4096);
    EXPECT_TRUE(run.BytesLost.empty());
}

TEST(TransferLoss, WithoutTheBoundEveryPartIsSaved) {
    Files files;
    const std::string transfer = LargeTransfer(12, 1000, files);
    for (const std::size_t chunk : {std::size_t{4096}, std::size_t{333}}) {
        TProcessorRun run;
        run.Processor.SetBounded(false);
        run.Feed(transfer, chunk);
        run.Quiet();
        EXPECT_TRUE(run.BytesLost.empty());
        EXPECT_TRUE(run.Errors.empty());
        EXPECT_EQ(FilesIn(run.Temp.Path()), files);
    }
}

const std::string Small = "\x1C\r\nAB\r\n1\r\nEND\r\n\x1A\r\n";

TEST(NotSplit, ATransferBehindStrayBytesIsToldOnceAndClearLetsTheNextOneSplit) {
    TProcessorRun run;
    run.Feed("\r\n");
    run.Feed(Small, 5);
    EXPECT_EQ(run.NotSplit, 1);
    EXPECT_TRUE(FilesIn(run.Temp.Path()).empty());
    run.Feed(Small, 5);
    EXPECT_EQ(run.NotSplit, 1);

    run.Processor.Clear();
    EXPECT_TRUE(run.Buffer().empty());
    EXPECT_TRUE(run.Lines().empty());
    EXPECT_EQ(run.Processor.TransferName(), "");
    EXPECT_FALSE(run.Processor.MultiFileTransfer());
    run.Feed(Small, 5);
    EXPECT_EQ(FilesIn(run.Temp.Path()), (Files{{"AB", "AB\r\n1\r\n"}}));
    EXPECT_EQ(run.NotSplit, 1);
}

// The break after a transfer's last SUB stays in the buffer: a second
// transfer behind it is told, whether it comes in its own chunks or in the
// same chunk as the first.
TEST(NotSplit, ASecondTransferBehindTheFirstOnesBreakIsTold) {
    for (const std::size_t chunk : {std::size_t{7}, Small.size() * 2}) {
        TProcessorRun run;
        run.Feed(Small + Small, chunk);
        EXPECT_EQ(FilesIn(run.Temp.Path()), (Files{{"AB", "AB\r\n1\r\n"}}));
        EXPECT_EQ(run.NotSplit, 1) << "chunks of " << chunk;
    }
}

// However the transfer behind other bytes ends: the quiet time after its
// lone SUB, a byte after that SUB, or the rest of a transfer after Clear.
TEST(NotSplit, EveryWayATransferEndsBehindOtherBytesIsTold) {
    const std::string twoParts =
        "\x1C\r\nAB\r\n1\r\nEND\r\n\x1A\x1C\r\nT\r\nCD\r\n2\r\nEND\r\n\x1A";
    for (const std::size_t chunk : {std::size_t{4}, twoParts.size() + 2}) {
        SCOPED_TRACE(chunk);
        TProcessorRun byQuiet;
        byQuiet.Feed("\r\n" + twoParts, chunk);
        EXPECT_EQ(byQuiet.NotSplit, 0) << "the SUB may still become a more-parts marker";
        byQuiet.Quiet();
        EXPECT_EQ(byQuiet.NotSplit, 1);

        TProcessorRun byPrompt;
        byPrompt.Feed("\r\n" + twoParts + "READY\r\n", chunk);
        EXPECT_EQ(byPrompt.NotSplit, 1);

        TProcessorRun afterClear;
        afterClear.Feed(twoParts.substr(0, 12), chunk);
        afterClear.Processor.Clear();
        afterClear.Feed(twoParts.substr(12), chunk);
        afterClear.Quiet();
        EXPECT_EQ(afterClear.NotSplit, 1);
        EXPECT_TRUE(FilesIn(afterClear.Temp.Path()).empty());
    }
}

TEST(NotSplit, NothingIsToldForWhatIsNotAWholeTransfer) {
    for (const std::string stream :
         {"x\r\n\x1A\r\n\x1C\r\n", "x\r\n\x1C\r\nA\r\n\x1A\x1C\r\n", "x\r\n\x1C\r\nA\r\n\x1A"}) {
        TProcessorRun run;
        run.Feed(stream);
        EXPECT_EQ(run.NotSplit, 0);
    }
}

} // namespace
} // namespace lm417
