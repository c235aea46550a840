// A connection lost inside a multi-file transfer ends that transfer: the
// parts that arrived whole are written, the cut one under no name, and the
// same transfer sent again after the return gives exactly its own part files,
// wherever the cut came.

#include "CaptureEvents.h"
#include "ProcessorFixture.h"
#include "RunProcess.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using test::FilesIn;
using test::TProcessorRun;
using Files = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

const std::string ThreeParts = "\x1C\r\nK03A\r\n1.0\r\nEND\r\n\x1A\x1C\r\n"
                               "TITLE B\r\nK03B\r\n2.0\r\n2.5\r\nEND\r\n\x1A\x1C\r\n"
                               "TITLE C\r\nK03C\r\n3.0\r\nEND\r\n\x1A";
const Files ThreePartFiles{
    {"K03A", "K03A\r\n1.0\r\n"}, {"K03B", "K03B\r\n2.0\r\n2.5\r\n"}, {"K03C", "K03C\r\n3.0\r\n"}};
const Names PartNames{"K03A", "K03B", "K03C"};

// What the loss after the first `cut` bytes must have saved: a part whose
// marker arrived whole, and a part whose SUB came last (nothing can follow
// it, so it ended its transfer there).
struct TExpectedCut {
    Names Saved;
    bool Complete = false;
};

TExpectedCut ExpectedAt(std::size_t cut) {
    TExpectedCut expected;
    std::size_t part = 0;
    for (std::size_t at = ThreeParts.find('\x1A'); at != std::string::npos && at < cut;
         at = ThreeParts.find('\x1A', at + 1), ++part) {
        expected.Saved.push_back(PartNames[part]);
        if (at + 1 == cut)
            expected.Complete = true;
    }
    return expected;
}

TEST(ConnectionLost, ATransferCutAtEveryByteThenSentWholeGivesExactlyItsOwnParts) {
    for (std::size_t cut = 1; cut <= ThreeParts.size(); ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            TProcessorRun run;
            run.Feed(ThreeParts.substr(0, cut), chunk);
            const TTransferCut lost = run.Processor.ConnectionLost();
            const TExpectedCut expected = ExpectedAt(cut);

            EXPECT_TRUE(lost.InTransfer);
            EXPECT_EQ(lost.Saved, expected.Saved);
            EXPECT_EQ(lost.Complete, expected.Complete);
            // A SUB that came last was decided by the loss, not by silence.
            EXPECT_EQ(lost.EndedUndecided, expected.Complete);
            // Only whole parts are on the disk, each under its own name.
            Files partial;
            for (const std::string& name : expected.Saved)
                partial[name] = ThreePartFiles.at(name);
            EXPECT_EQ(FilesIn(run.Temp.Path()), partial);
            EXPECT_TRUE(run.Processor.TransferBuffer().empty());
            EXPECT_FALSE(run.Processor.MultiFileTransfer());
            EXPECT_TRUE(run.Errors.empty());
            // Bytes are dropped once the cut part has begun past its marker line.
            std::size_t partStart = 0;
            for (std::size_t part = 0; part < expected.Saved.size(); ++part)
                partStart = ThreeParts.find("\x1A", partStart) + 4;
            EXPECT_EQ(lost.DroppedBytes > 0, !expected.Complete && cut > partStart)
                << lost.DroppedBytes;

            run.Feed(ThreeParts, chunk + 2);
            run.Quiet();
            EXPECT_EQ(FilesIn(run.Temp.Path()), ThreePartFiles);
            EXPECT_EQ(run.NotSplit, 0);
            EXPECT_TRUE(run.BytesLost.empty());
        }
    }
}

TEST(ConnectionLost, NamesThePartThatWasCut) {
    struct TCase {
        const char* Label;
        std::string Received;
        Names Saved;
        std::string CutPart;
    };
    const std::size_t secondPart = ThreeParts.find("TITLE B");
    const std::vector<TCase> cases{
        {"inside the first part", ThreeParts.substr(0, ThreeParts.find("1.0")), {}, "K03A"},
        {"before the first part's name", "\x1C\r\n", {}, ""},
        {"inside the second part's data",
         ThreeParts.substr(0, ThreeParts.find("2.5")),
         {"K03A"},
         "K03B"},
        {"on the second part's title line", ThreeParts.substr(0, secondPart + 3), {"K03A"}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TProcessorRun run;
        run.Feed(c.Received);
        const TTransferCut lost = run.Processor.ConnectionLost();
        EXPECT_TRUE(lost.InTransfer);
        EXPECT_FALSE(lost.Complete);
        EXPECT_EQ(lost.Saved, c.Saved);
        EXPECT_EQ(lost.CutPart, c.CutPart);
        // The view still shows the cut part for the user to see or save.
        EXPECT_GT(run.View.Count(), 0);
    }
}

TEST(ConnectionLost, NothingInProgressIsNoCutAndLeavesTheViewAlone) {
    TProcessorRun run;
    run.Feed("reading 1\r\nreading 2\r\n");
    const TTransferCut lost = run.Processor.ConnectionLost();
    EXPECT_FALSE(lost.InTransfer);
    EXPECT_TRUE(lost.Saved.empty());
    EXPECT_EQ(run.Lines(), (Names{"reading 1", "reading 2"}));

    // The stray lines ahead do not keep the next transfer from being split.
    run.Feed(ThreeParts);
    run.Quiet();
    EXPECT_EQ(FilesIn(run.Temp.Path()), ThreePartFiles);
    EXPECT_EQ(run.NotSplit, 0);
}

TEST(ConnectionLost, ATransferSplitBeforeTheLossIsNotToldAgain) {
    TProcessorRun run;
    run.Feed(ThreeParts + "\r\n");
    ASSERT_EQ(FilesIn(run.Temp.Path()), ThreePartFiles);
    const Names shown = run.Lines();
    const TTransferCut lost = run.Processor.ConnectionLost();
    EXPECT_FALSE(lost.InTransfer);
    EXPECT_TRUE(lost.Saved.empty());
    // The view keeps what it showed, "Done." included.
    EXPECT_EQ(run.Lines(), shown);
}

// Only a SUB that no silence had decided is the loss's to end: one the quiet
// time decided ended its transfer before the loss, which cut nothing.
TEST(ConnectionLost, ALoneSubEndsItsTransferAtTheLossOnlyWhenNothingDecidedIt) {
    for (const bool quietFirst : {false, true}) {
        SCOPED_TRACE(quietFirst ? "quiet before the loss" : "lost before the quiet time");
        TProcessorRun run;
        run.Feed(ThreeParts);
        if (quietFirst)
            run.Quiet();
        const TTransferCut lost = run.Processor.ConnectionLost();
        EXPECT_EQ(lost.InTransfer, !quietFirst);
        EXPECT_EQ(lost.Complete, !quietFirst);
        EXPECT_EQ(lost.EndedUndecided, !quietFirst);
        EXPECT_EQ(lost.Saved, quietFirst ? Names{} : PartNames);
        EXPECT_EQ(FilesIn(run.Temp.Path()), ThreePartFiles);
    }
}

TEST(ConnectionLost, AWholePartThatCannotBeWrittenIsNamed) {
    TProcessorRun run;
    // A folder in the way of the first part's file.
    std::filesystem::create_directory(run.Temp.Path() / "K03A");
    run.Feed(ThreeParts.substr(0, ThreeParts.find("2.0")));
    const TTransferCut lost = run.Processor.ConnectionLost();
    EXPECT_EQ(lost.NotWritten, Names{"K03A"});
    // The view starts with the part not written, so no line names the cut one.
    EXPECT_EQ(lost.CutPart, "");
    EXPECT_TRUE(lost.Saved.empty());
    EXPECT_FALSE(run.Errors.empty());
}

TEST(CaptureEvents, ALossRoundTripsThroughTheEventsFile) {
    const TCaptureEvent event{TCaptureEvent::TKind::Lost, 1234};
    const std::string text = std::string(CaptureEventsSignature) + "\n" + CaptureEventLine(event);
    EXPECT_EQ(CaptureEventLine(event), "lost 1234\n");
    std::string error;
    const auto events = ParseCaptureEvents(text, error);
    ASSERT_TRUE(events) << error;
    EXPECT_EQ(*events, std::vector<TCaptureEvent>{event});
}

TEST(SplitTool, ALossInTheEventsFileEndsTheCutTransferAsTheWindowDid) {
    const std::filesystem::path tool = LM417_SPLIT_PATH;
    const std::size_t cut = ThreeParts.find("2.5");
    for (const std::string chunk : {"1", "4095"}) {
        SCOPED_TRACE("chunk " + chunk);
        test::TTempFolder work;
        test::WriteBytes(work.Path() / "c.bin", ThreeParts.substr(0, cut) + ThreeParts);
        test::WriteBytes(work.Path() / "c.bin.events", std::string(CaptureEventsSignature) +
                                                           "\nlost " + std::to_string(cut) + "\n");
        std::filesystem::create_directory(work.Path() / "out");
        const auto result =
            test::RunProcess(tool, {"--chunk", chunk, "--into", "out", "c.bin"}, "", work.Path());
        EXPECT_EQ(result.ExitStatus, 0) << result.Err;
        EXPECT_EQ(FilesIn(work.Path() / "out"), ThreePartFiles);
        EXPECT_NE(result.Err.find("K03B"), std::string::npos) << result.Err;
        EXPECT_NE(result.Err.find("was cut off there and not saved"), std::string::npos)
            << result.Err;
    }
}

TEST(SplitTool, ALossRightAfterALoneSubSaysWhatIsKnownWithoutGuessing) {
    const std::filesystem::path tool = LM417_SPLIT_PATH;
    test::TTempFolder work;
    test::WriteBytes(work.Path() / "c.bin", ThreeParts + "reading\r\n");
    test::WriteBytes(work.Path() / "c.bin.events", std::string(CaptureEventsSignature) + "\nlost " +
                                                       std::to_string(ThreeParts.size()) + "\n");
    const auto result = test::RunProcess(tool, {"--into", "out", "c.bin"}, "", work.Path());
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(FilesIn(work.Path() / "out"), ThreePartFiles);
    EXPECT_EQ(result.Err, "lm417-split: the connection was lost at offset " +
                              std::to_string(ThreeParts.size()) +
                              " right after a part marker (a lone SUB) of a multi-file transfer, "
                              "before the quiet time had passed: its part files up to that marker "
                              "were written, and any further parts did not come\n");
}

} // namespace
} // namespace lm417
