// A part whose file could not be written waits at the front of the buffer.
// Whatever arrives behind it, each part of each transfer is saved under its
// own name with its own lines once the obstacle is gone; if the trim pushes
// the waiting part out, that is said once.

#include "ProcessorFixture.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace lm417 {
namespace {

using test::FilesIn;
using test::TProcessorRun;
using test::WriteBytes;
using Files = std::map<std::string, std::string>;

const std::string First = "\x1C\r\nP1\r\n1\r\nEND\r\n\x1A\x1C\r\nT\r\nP2\r\n2\r\nEND\r\n\x1A";
const std::string Second = "\x1C\r\nQ1\r\n3\r\nEND\r\n\x1A\x1C\r\nT\r\nQ2\r\n4\r\nEND\r\n\x1A";
const Files BothTransfers{
    {"P1", "P1\r\n1\r\n"}, {"P2", "P2\r\n2\r\n"}, {"Q1", "Q1\r\n3\r\n"}, {"Q2", "Q2\r\n4\r\n"}};

// The first transfer's last part is blocked by a folder of its name, and
// its lone SUB has been taken as the end of the stream.
void FailLastPartOfFirst(TProcessorRun& run) {
    std::filesystem::create_directory(run.Temp.Path() / "P2");
    run.Feed(First);
    run.Quiet();
    ASSERT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(run.Errors[0].File, run.Temp.Path() / "P2");
    EXPECT_EQ(run.Errors[0].Reason, std::error_code(EISDIR, std::system_category()));
    EXPECT_EQ(run.Processor.PendingPart(), std::optional<std::string>("P2"));
    EXPECT_TRUE(run.Processor.MultiFileTransfer());
}

TEST(PendingPart, NextTransferAfterTheObstacleIsGoneSplitsAsIfAlone) {
    TProcessorRun run;
    FailLastPartOfFirst(run);
    std::filesystem::remove(run.Temp.Path() / "P2");

    run.Feed(Second, 5);
    run.Quiet();
    EXPECT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(FilesIn(run.Temp.Path()), BothTransfers);
    EXPECT_FALSE(run.Processor.PendingPart());
    EXPECT_EQ(run.Lines().back(), "Done.");
}

TEST(PendingPart, TransferArrivingWhileBlockedIsSplitOnRetry) {
    TProcessorRun run;
    FailLastPartOfFirst(run);
    run.Feed(Second, 5);
    // Every chunk tried again and failed alike; nothing of the second transfer was saved.
    EXPECT_EQ(test::Entries(run.Temp.Path()), (std::set<std::string>{"P1", "P2"}));
    for (const auto& error : run.Errors)
        EXPECT_EQ(error.File, run.Temp.Path() / "P2");

    std::filesystem::remove(run.Temp.Path() / "P2");
    run.Processor.RetrySplit();
    // The second transfer's own last SUB still waits to be decided.
    EXPECT_TRUE(run.Processor.AwaitsMarkerDecision());
    run.Quiet();
    EXPECT_EQ(FilesIn(run.Temp.Path()), BothTransfers);
    EXPECT_FALSE(run.Processor.PendingPart());
}

TEST(PendingPart, PushedOutByTheTrimIsReportedOnce) {
    TProcessorRun run;
    FailLastPartOfFirst(run);
    std::string flood;
    while (flood.size() < TrimThreshold + 20000)
        flood += "DATA LINE 0123456789\r\n";
    run.Feed(flood, 4000);
    EXPECT_EQ(run.LostParts, std::vector<std::string>{"P2"});
    EXPECT_FALSE(run.Processor.PendingPart());
    // The trim took the transfer's end with it: what P1 left, through the
    // last SUB, is told lost at once, and the transfer is over.
    EXPECT_EQ(run.BytesLost,
              std::vector<std::size_t>{std::string_view("T\r\nP2\r\n2\r\nEND\r\n\x1A").size()});
    EXPECT_EQ(run.LossFollowedBy, std::vector<std::string>{""});
    EXPECT_FALSE(run.Processor.MultiFileTransfer());

    // A transfer behind the flood's lines is no part of the lost one: it is
    // not split, and said so, until Clear; then it gets every part.
    run.Feed(Second, 5);
    run.Quiet();
    EXPECT_EQ(run.NotSplit, 1);
    EXPECT_EQ(test::Entries(run.Temp.Path()), (std::set<std::string>{"P1", "P2"}));
    std::filesystem::remove(run.Temp.Path() / "P2");
    run.Processor.Clear();
    run.Feed(Second, 5);
    run.Quiet();
    EXPECT_EQ(FilesIn(run.Temp.Path()).at("Q1"), "Q1\r\n3\r\n");
    EXPECT_EQ(FilesIn(run.Temp.Path()).at("Q2"), "Q2\r\n4\r\n");
    EXPECT_EQ(run.BytesLost.size(), 1u);
}

TEST(PartNamesInOneTransfer, OlderFilesAreReplacedAndASecondSendingGivesTheSameFiles) {
    const std::string transfer = "\x1C\r\nMEASUREMENT 1\r\na\r\nEND\r\n\x1A\x1C\r\nT\r\n"
                                 "MEASUREMENT 2\r\nb\r\nEND\r\n\x1A";
    const Files expected{{"MEASUR", "MEASUREMENT 1\r\na\r\n"},
                         {"MEASUR-2", "MEASUREMENT 2\r\nb\r\n"}};
    TProcessorRun run;
    WriteBytes(run.Temp.Path() / "MEASUR", "old");
    WriteBytes(run.Temp.Path() / "MEASUR-2", "old");
    run.Feed(transfer);
    run.Quiet();
    EXPECT_EQ(FilesIn(run.Temp.Path()), expected);
    EXPECT_EQ(run.Processor.TransferName(), "MEASUR-2");

    run.Feed(transfer);
    run.Quiet();
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(FilesIn(run.Temp.Path()), expected);
}

// The trim cuts right behind the waiting transfer's last SUB: its end went
// with it all the same, so the loss is told at once and the transfer is over.
TEST(PendingPart, TrimEndingRightAfterTheLastSubEndsTheTransfer) {
    TProcessorRun run;
    std::filesystem::create_directory(run.Temp.Path() / "P2");
    run.Feed("\x1C\r\nP1\r\n1\r\nEND\r\n\x1A\x1C\r\nT\r\nP2\r\n" + std::string(2000, 'd') +
             "\r\nEND\r\n\x1A");
    run.Quiet();
    ASSERT_EQ(run.Processor.PendingPart(), std::optional<std::string>("P2"));
    const std::size_t waiting = run.Buffer().size();
    ASSERT_EQ(run.Buffer().back(), '\x1A');
    // One chunk that makes the trim drop exactly the waiting bytes.
    std::string rest = "\r\n";
    while (rest.size() < TrimmedSize)
        rest += "x";
    run.Feed(rest);
    EXPECT_EQ(run.BytesLost, std::vector<std::size_t>{waiting});
    EXPECT_FALSE(run.Processor.MultiFileTransfer());
}

// Clear forgets a transfer whose bytes the trim dropped before it ended: the
// loss is told then, not never.
TEST(PendingPart, ClearTellsALossNotYetTold) {
    TProcessorRun run;
    std::string transfer = "\x1C\r\nP1\r\n";
    while (transfer.size() < TrimThreshold + 5000)
        transfer += "1.25\t-0.5\r\n";
    run.Feed(transfer, 4000);
    EXPECT_TRUE(run.BytesLost.empty());
    run.Processor.Clear();
    ASSERT_EQ(run.BytesLost.size(), 1u);
    EXPECT_GE(run.BytesLost[0], transfer.size() - TrimThreshold);
}

} // namespace
} // namespace lm417
