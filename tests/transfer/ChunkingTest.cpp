// Where a poll cuts the stream must not change the part files: every chunking
// of a stream with well-formed marker lines gives the same files, and a lone
// SUB at the very end waits for the next byte or for the line to go quiet.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using test::FilesIn;
using test::TProcessorRun;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

struct TStreamCase {
    const char* Label;
    std::string Stream;
    Files Expected;
};

void PrintTo(const TStreamCase& c, std::ostream* os) {
    *os << c.Label;
}

Files SplitInChunks(const std::string& stream, const std::vector<std::size_t>& sizes) {
    TProcessorRun run;
    run.FeedInChunks(stream, sizes);
    run.Quiet();
    EXPECT_TRUE(run.Errors.empty());
    return FilesIn(run.Temp.Path());
}

class EveryChunking : public testing::TestWithParam<TStreamCase> {};

TEST_P(EveryChunking, GivesTheSamePartFiles) {
    const auto& c = GetParam();
    ASSERT_EQ(SplitInChunks(c.Stream, {c.Stream.size()}), c.Expected) << "in one chunk";
    for (std::size_t size = 1; size < c.Stream.size(); ++size) {
        const std::vector<std::size_t> sizes((c.Stream.size() + size - 1) / size, size);
        ASSERT_EQ(SplitInChunks(c.Stream, sizes), c.Expected) << "chunks of " << size;
    }
    std::mt19937 random(417);
    std::uniform_int_distribution<std::size_t> pieceSize(1, 12);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::size_t> sizes;
        for (std::size_t total = 0; total < c.Stream.size(); total += sizes.back())
            sizes.push_back(pieceSize(random));
        ASSERT_EQ(SplitInChunks(c.Stream, sizes), c.Expected) << "random round " << round;
    }
}

const std::string Example = "\x1C\r\nABC123\r\n1.5\r\n2.5\r\nEND\r\n\x1A\x1C\r\n"
                            "XYZ\r\n7.0\r\n8.0\r\nEND\r\n\x1A\r\n";
const Files ExampleFiles{{"ABC123", "ABC123\r\n1.5\r\n2.5\r\n"}, {"7.0", "7.0\r\n8.0\r\n"}};

// Ends in a lone SUB, as an end-of-file byte does.
const std::string ThreeParts = "\x1C\r\nRUN001\r\n12.5\r\n13.0\r\nEND\r\n\x1A\x1C\r\n"
                               "LM-417 FILE 2/3\r\nRUN002\r\n7.25\r\nEND\r\n\x1A\x1C\r\n"
                               "LM-417 FILE 3/3\r\nRUN003\r\n\t1\t2\r\nEND\r\n\x1A";
const Files ThreePartsFiles{{"RUN001", "RUN001\r\n12.5\r\n13.0\r\n"},
                            {"RUN002", "RUN002\r\n7.25\r\n"},
                            {"RUN003", "RUN003\r\n\t1\t2\r\n"}};

INSTANTIATE_TEST_SUITE_P(
    Streams, EveryChunking,
    testing::Values(
        TStreamCase{"Example", Example, ExampleFiles},
        TStreamCase{"EndsInALoneSub", ThreeParts, ThreePartsFiles},
        TStreamCase{"LineFeedsOnly",
                    "\x1C\nAAA\n1\nEND\n\x1A\x1C\nT\nBBB\n2\nEND\n\x1A\n",
                    {{"AAA", "AAA\r\n1\r\n"}, {"BBB", "BBB\r\n2\r\n"}}},
        TStreamCase{"CarriageReturnsOnly",
                    "\x1C\rAAA\r1\rEND\r\x1A\x1C\rT\rBBB\r2\rEND\r\x1A",
                    {{"AAA", "AAA\r\n1\r\n"}, {"BBB", "BBB\r\n2\r\n"}}},
        TStreamCase{"NamesThatCollide",
                    "\x1C\r\nMEASUREMENT 1\r\na\r\nEND\r\n\x1A\x1C\r\nT\r\nMEASUREMENT 2\r\nb\r\n"
                    "END\r\n\x1A\x1C\r\nT\r\nA/B\r\nc\r\nEND\r\n\x1A\x1C\r\nT\r\nA_B\r\nd\r\n"
                    "END\r\n\x1A\x1C\r\nT\r\nA_B-2\r\ne\r\nEND\r\n\x1A",
                    {{"MEASUR", "MEASUREMENT 1\r\na\r\n"},
                     {"MEASUR-2", "MEASUREMENT 2\r\nb\r\n"},
                     {"A_B", "A/B\r\nc\r\n"},
                     {"A_B-2", "A_B\r\nd\r\n"},
                     {"A_B-2-2", "A_B-2\r\ne\r\n"}}},
        TStreamCase{"LastPartMarkerBeforeAMorePartsMarker",
                    "\x1C\r\nABC\r\n1\r\n\x1A\r\nEND\r\n\x1A\x1C\r\nNEXT\r\n2\r\nEND\r\n\x1A",
                    {{"ABC", "ABC\r\n"}}},
        // The break after the first transfer's SUB stays ahead of the second.
        TStreamCase{"SecondTransferAfterABreak", Example + "\x1C\r\nQQQ\r\n9\r\nEND\r\n\x1A",
                    ExampleFiles},
        TStreamCase{"EmptyPartFirst",
                    "\x1C\r\n\x1A\x1C\r\nX\r\nABC\r\n1\r\nEND\r\n\x1A",
                    {{"ABC", "ABC\r\n1\r\n"}}}),
    [](const auto& p) { return p.param.Label; });

const std::string UpToLastSub = "\x1C\r\nABC\r\n1\r\nEND\r\n\x1A";

struct TDecisionCase {
    const char* Label;
    std::string Next; // empty: the line goes quiet instead
    Files Expected;
    Lines View;
};

void PrintTo(const TDecisionCase& c, std::ostream* os) {
    *os << c.Label;
}

class LoneSubAtTheEnd : public testing::TestWithParam<TDecisionCase> {};

TEST_P(LoneSubAtTheEnd, IsDecidedByTheNextByteOrByQuiet) {
    const auto& c = GetParam();
    TProcessorRun run;
    run.Feed(UpToLastSub);
    EXPECT_TRUE(run.Processor.AwaitsMarkerDecision());
    EXPECT_TRUE(FilesIn(run.Temp.Path()).empty());
    EXPECT_EQ(run.Lines().back(), "\x1A");
    EXPECT_TRUE(run.Processor.MultiFileTransfer());

    if (c.Next.empty())
        run.Quiet();
    else
        run.Feed(c.Next);
    EXPECT_FALSE(run.Processor.AwaitsMarkerDecision());
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(FilesIn(run.Temp.Path()), c.Expected);
    EXPECT_EQ(run.Lines(), c.View);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoneSubAtTheEnd,
    testing::Values(
        TDecisionCase{"FsMakesAMorePartsMarker",
                      "\x1C\r\nT\r\n",
                      {},
                      {"\x1C", "ABC", "1", "END", "\x1A\x1C", "T"}},
        TDecisionCase{
            "LineBreakCompletesTheLastPartLine", "\r\n", {{"ABC", "ABC\r\n1\r\n"}}, {"Done."}},
        TDecisionCase{
            "OtherByteEndsTheTransferBeforeIt", "X", {{"ABC", "ABC\r\n1\r\n"}}, {"X", "Done."}},
        TDecisionCase{"QuietEndsTheTransfer", "", {{"ABC", "ABC\r\n1\r\n"}}, {"Done."}}),
    [](const auto& p) { return p.param.Label; });

TEST(LoneSubAtTheEnd, NulBytesAloneDecideNothing) {
    TProcessorRun run;
    run.Feed(UpToLastSub);
    run.Feed(std::string(3, '\0'));
    EXPECT_TRUE(run.Processor.AwaitsMarkerDecision());
    run.Feed("\x1C\r\n");
    EXPECT_FALSE(run.Processor.AwaitsMarkerDecision());
    EXPECT_TRUE(FilesIn(run.Temp.Path()).empty());
}

TEST(LoneSubAtTheEnd, QuietOutsideAMultiFileTransferChangesNothing) {
    TProcessorRun run;
    run.Feed("PLAIN\r\n\x1A");
    EXPECT_FALSE(run.Processor.AwaitsMarkerDecision());
    run.Quiet();
    EXPECT_EQ(run.Lines(), (Lines{"PLAIN", "\x1A"}));
    EXPECT_EQ(run.Buffer(), "PLAIN\r\n\x1A");
}

} // namespace
} // namespace lm417
