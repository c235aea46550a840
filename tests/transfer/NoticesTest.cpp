// What the processor must say instead of losing measurements in silence: a
// multi-file transfer cut by the bound, and a whole transfer left unsplit
// behind other bytes. Clear is the way back; without the bound nothing is
// lost at all.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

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

TEST(TransferLoss, ATransferLargerThanTheBoundIsToldOnceWithTheBytesLost) {
    Files files;
    const std::string transfer = LargeTransfer(12, 1000, files);
    ASSERT_GT(transfer.size(), 2 * TrimThreshold);
    TProcessorRun run;
    run.Feed(transfer, 1024);
    run.Quiet();
    // The first trim drops the 1,025 bytes above the size a trim leaves.
    EXPECT_EQ(run.BytesLost, std::vector<std::size_t>{TrimThreshold + 1024 - TrimmedSize});
    // The split itself works as before: the newest parts, then "Done.".
    EXPECT_LT(FilesIn(run.Temp.Path()).size(), files.size());
    EXPECT_EQ(run.Lines().back(), "Done.");

    // The next transfer is news again.
    run.Feed(transfer, 1024);
    EXPECT_EQ(run.BytesLost.size(), 2u);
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
