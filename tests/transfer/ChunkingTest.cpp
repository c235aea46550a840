// Where a poll cuts the stream must not change the part files: every chunking
// of a stream gives the same files, line noise and malformed markers
// included, and a lone SUB at the very end waits for the next byte or for the
// line to go quiet.

#include "LineText.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using namespace std::string_literals;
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
                    {{"ABC", "ABC\r\n1\r\n"}}},
        // A SUB inside a line is data; the buffer goes on to the marker's SUB.
        TStreamCase{"SubInsideADataLine",
                    "\x1C\r\nABC123\r\n1.5\x1A"
                    "2\r\nEND\r\n\x1A\x1C\r\nXYZ\r\nNAME2\r\n"
                    "7.0\r\nEND\r\n\x1A",
                    {{"ABC123", "ABC123\r\n1.5\x1A"
                                "2\r\n"},
                     {"NAME2", "NAME2\r\n7.0\r\n"}}},
        // SUB and a byte other than FS or a line break: a last-part marker,
        // then a line of its own; the rest is no transfer of its own.
        TStreamCase{"LineStartingWithSub",
                    "\x1C\r\nNAME\r\n1.0\r\n2.0\r\n\x1A"
                    "5.0\r\nEND\r\n\x1A\x1C\r\nT\r\n"
                    "NEXT\r\n2\r\nEND\r\n\x1A",
                    {{"NAME", "NAME\r\n1.0\r\n"}}},
        // A prompt right after the last SUB, then a transfer behind it.
        TStreamCase{"PromptAfterTheLastSub",
                    "\x1C\r\nAAA\r\n1\r\nEND\r\n\x1A\x1C\r\nT\r\nBBB\r\n2\r\nEND\r\n"
                    "\x1AREADY\r\n\x1C\r\nCCC\r\n3\r\nEND\r\n\x1A",
                    {{"AAA", "AAA\r\n1\r\n"}, {"BBB", "BBB\r\n2\r\n"}}},
        // A more-parts marker glued to the next part's first line.
        TStreamCase{"MorePartsMarkerGluedToText",
                    "\x1C\r\nAAA\r\n1\r\nEND\r\n\x1A\x1CTITLE\r\nBBB\r\n2\r\nEND\r\n\x1A",
                    {{"AAA", "AAA\r\n1\r\n"}, {"BBB", "BBB\r\n2\r\n"}}},
        // NUL bytes anywhere, also between a SUB and what decides it.
        TStreamCase{"NulBytesInMarkers",
                    "\x1C\r\nAAA\r\n1\r\nEND\r\n\x1A\0\x1C\r\nT\r\nBBB\0\r\n2\r\n"
                    "END\r\n\x1A\0\0X"s,
                    {{"AAA", "AAA\r\n1\r\n"}, {"BBB", "BBB\r\n2\r\n"}}}),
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
        TDecisionCase{"QuietEndsTheTransfer", "", {{"ABC", "ABC\r\n1\r\n"}}, {"Done."}},
        TDecisionCase{
            "SpaceEndsTheTransferBeforeIt", " 1", {{"ABC", "ABC\r\n1\r\n"}}, {" 1", "Done."}}),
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

// Outside a multi-file transfer the quiet time only ends the SUB's line, so
// that an FS after it reads as a transfer's first line.
TEST(LoneSubAtTheEnd, QuietOutsideAMultiFileTransferEndsItsLineOnly) {
    TProcessorRun run;
    run.Feed("PLAIN\r\n\x1A");
    EXPECT_TRUE(run.Processor.AwaitsMarkerDecision());
    run.Quiet();
    EXPECT_FALSE(run.Processor.AwaitsMarkerDecision());
    EXPECT_EQ(run.Lines(), (Lines{"PLAIN", "\x1A"}));
    EXPECT_EQ(run.Buffer(), "PLAIN\r\n\x1A");
    run.Feed("\x1C\r\n");
    EXPECT_EQ(run.Lines(), (Lines{"PLAIN", "\x1A", "\x1C"}));
}

// A transfer whose last SUB the quiet time decided keeps it when a part of
// it waits: the next transfer's FS starts a line, and each transfer's parts
// keep their own names once the obstacle is gone.
TEST(LoneSubAtTheEnd, ADecidedSubStaysTheEndOfItsTransferWhileAPartWaits) {
    const std::string first = "\x1C\r\nP1\r\n1\r\nEND\r\n\x1A\x1C\r\nT\r\nP2\r\n2\r\nEND\r\n\x1A";
    const std::string second =
        "\x1C\r\nb0 hdr\r\nb0 row\r\nEND\r\n\x1A\x1C\r\nT\r\nQ2\r\n4\r\nEND\r\n\x1A";
    for (const bool retryBeforeSecondEnds : {false, true}) {
        SCOPED_TRACE(retryBeforeSecondEnds);
        TProcessorRun run;
        std::filesystem::create_directory(run.Temp.Path() / "P2");
        run.Feed(first);
        run.Quiet();
        ASSERT_EQ(run.Processor.PendingPart(), std::optional<std::string>("P2"));
        run.Feed(second, 3);
        if (!retryBeforeSecondEnds)
            run.Quiet();
        std::filesystem::remove(run.Temp.Path() / "P2");
        run.Processor.RetrySplit();
        run.Quiet();
        EXPECT_EQ(FilesIn(run.Temp.Path()), (Files{{"P1", "P1\r\n1\r\n"},
                                                   {"P2", "P2\r\n2\r\n"},
                                                   {"b0 hdr", "b0 hdr\r\nb0 row\r\n"},
                                                   {"Q2", "Q2\r\n4\r\n"}}));
        EXPECT_EQ(run.NotSplit, 0);
        EXPECT_FALSE(run.Processor.MultiFileTransfer());
    }
}

// The streams real use brings, generated: back-to-back transfers with every
// kind of line break, data lines with SUB inside or at their start, markers
// glued to the next line, text right after the last SUB, stray bytes between
// transfers and NUL bytes anywhere; no header signature (STX never comes) and
// far less than the trim threshold.
class TStreamGenerator {
public:
    explicit TStreamGenerator(unsigned seed) : Random(seed) {}

    std::string Next() {
        std::string stream;
        const int transfers = Pick(1, 3);
        for (int t = 0; t < transfers; ++t) {
            if (Chance(4))
                stream += Text(Pick(1, 6)) + Break();
            Transfer(stream);
        }
        if (Chance(3))
            stream += Text(Pick(1, 5));
        // NUL bytes anywhere: the buffer drops them.
        for (int n = Pick(0, 3); n > 0; --n)
            stream.insert(static_cast<std::size_t>(Pick(0, static_cast<int>(stream.size()))), 1,
                          '\0');
        return stream;
    }

private:
    void Transfer(std::string& stream) {
        stream += "\x1C" + Break();
        const int parts = Pick(1, 4);
        for (int p = 0; p < parts; ++p) {
            if (p > 0)
                stream += "LM-417 " + Text(3) + Break();
            stream += Text(Pick(0, 8)) + Break();
            for (int n = Pick(0, 3); n > 0; --n)
                stream += DataLine() + Break();
            stream += "END" + Break();
            if (p + 1 < parts) {
                // A more-parts marker, now and then glued to the title line.
                stream += Chance(5) ? "\x1A\x1C" : "\x1A\x1C" + Break();
            } else {
                stream += "\x1A";
                switch (Pick(0, 3)) {
                case 0:
                    break;
                case 1:
                    stream += Break();
                    break;
                case 2:
                    stream += Text(Pick(1, 6)) + Break(); // a prompt
                    break;
                default:
                    break;
                }
            }
        }
    }

    std::string DataLine() {
        std::string line = Text(Pick(0, 10));
        if (Chance(5))
            line.insert(static_cast<std::size_t>(Pick(0, static_cast<int>(line.size()))), 1,
                        '\x1A');
        if (Chance(8))
            line = "\x1A" + line; // line noise at its start
        return line;
    }

    // Printable text with now and then a control byte, never STX, CR or LF.
    std::string Text(int length) {
        static const std::string Noise = "\t\x1A\x1C\x7F\x80\xFF\x08\x0B";
        std::string text;
        for (int i = 0; i < length; ++i)
            text += Chance(12) ? Noise[static_cast<std::size_t>(Pick(0, 7))]
                               : static_cast<char>(Pick('0', 'Z'));
        return text;
    }

    std::string Break() {
        static const char* const Breaks[] = {"\r\n", "\r\n", "\n", "\r"};
        return Breaks[Pick(0, 3)];
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }
    bool Chance(int oneIn) { return Pick(1, oneIn) == 1; }

    std::mt19937 Random;
};

// The stream's lines as the rules read them: CR LF, CR and LF end a line, and
// so does a SUB, or a SUB FS, at the start of a line with other text after it.
std::map<std::string, int> StreamLines(std::string stream) {
    std::erase(stream, '\0');
    std::map<std::string, int> lines;
    const std::string_view bytes(stream);
    for (std::size_t at = 0; at < bytes.size();) {
        const auto glued = [&](std::size_t length) {
            return at + length < bytes.size() && bytes[at + length] != '\r' &&
                   bytes[at + length] != '\n';
        };
        if (bytes[at] == '\x1A' && at + 1 < bytes.size() && bytes[at + 1] == '\x1C' && glued(2)) {
            ++lines[std::string(bytes.substr(at, 2))];
            at += 2;
        } else if (bytes[at] == '\x1A' && glued(1) && bytes[at + 1] != '\x1C') {
            ++lines["\x1A"];
            at += 1;
        } else {
            ++lines[std::string(NextLine(bytes, at))];
        }
    }
    return lines;
}

TEST(ChunkingProperty, EveryChunkingOfAGeneratedStreamGivesTheSamePartFiles) {
    TStreamGenerator generator(417);
    std::mt19937 cuts(90210);
    for (int round = 0; round < 400; ++round) {
        const std::string stream = generator.Next();
        SCOPED_TRACE(testing::PrintToString(stream));
        const Files whole = SplitInChunks(stream, {stream.size()});
        ASSERT_EQ(SplitInChunks(stream, std::vector<std::size_t>(stream.size(), 1)), whole)
            << "byte by byte";
        for (int chunking = 0; chunking < 3; ++chunking) {
            std::vector<std::size_t> sizes;
            for (std::size_t total = 0; total < stream.size(); total += sizes.back())
                sizes.push_back(std::uniform_int_distribution<std::size_t>(1, 40)(cuts));
            ASSERT_EQ(SplitInChunks(stream, sizes), whole) << "random chunking " << chunking;
        }
        // No line of the stream lands in more part files than it occurs in.
        const std::map<std::string, int> inStream = StreamLines(stream);
        std::map<std::string, int> inFiles;
        for (const auto& [name, bytes] : whole) {
            ASSERT_TRUE(bytes.ends_with("\r\n")) << name;
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t end = bytes.find("\r\n", at);
                ++inFiles[bytes.substr(at, end - at)];
                at = end + 2;
            }
        }
        for (const auto& [line, count] : inFiles) {
            const auto found = inStream.find(line);
            EXPECT_LE(count, found == inStream.end() ? 0 : found->second)
                << testing::PrintToString(line);
        }
    }
}

} // namespace
} // namespace lm417
