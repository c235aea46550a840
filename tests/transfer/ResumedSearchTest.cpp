// The processor's searches of the view's lines go on after a trim where they
// stopped, shifted by the lines the trim took. Shifted too far, they would
// miss a marker; the line the cut falls in may even turn into one. Checked
// against the plain answer: the line rules counted the long way, and the same
// bytes handed over so that the same trim takes every line searched before.

#include "LineText.h"
#include "ProcessorFixture.h"
#include "TransferProcessor.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using test::FilesIn;
using test::TProcessorRun;

std::size_t CountLines(std::string_view bytes) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < bytes.size(); ++lines)
        NextLine(bytes, at);
    return lines;
}

// Every string of up to seven bytes over an alphabet of breaks, markers and
// a letter in both cases.
template <typename Check> void ForEveryShortString(std::string_view alphabet, Check check) {
    std::string bytes;
    const auto grow = [&](const auto& self) -> void {
        check(std::string_view(bytes));
        if (bytes.size() == 7)
            return;
        for (const char c : alphabet) {
            bytes.push_back(c);
            self(self);
            bytes.pop_back();
        }
    };
    grow(grow);
}

TEST(LineRules, LinesEndingWithinCountsTheLinesACutRemovesWhole) {
    ForEveryShortString("a\r\n\x1a", [](std::string_view bytes) {
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            const std::size_t expected = CountLines(bytes) - CountLines(bytes.substr(cut));
            ASSERT_EQ(LinesEndingWithin(bytes, cut), expected)
                << testing::PrintToString(std::string(bytes)) << " cut at " << cut;
        }
    });
}

TEST(LineRules, FirstLineIsMatchesTheFirstLineIgnoringCase) {
    const std::vector<std::string_view> wanted{LastPartMarker, MorePartsMarker,
                                               std::string_view("\x1c", 1), "aB", ""};
    ForEveryShortString("aAbB\r\n\x1a\x1c", [&](std::string_view bytes) {
        std::size_t at = 0;
        const std::string_view first = NextLine(bytes, at);
        for (const std::string_view line : wanted)
            ASSERT_EQ(FirstLineIs(bytes, line), EqualIgnoringAsciiCase(first, line))
                << testing::PrintToString(std::string(bytes)) << " against "
                << testing::PrintToString(std::string(line));
    });
}

// Lines "reading NNNNN" with CR LF, numbered from `from`.
std::string Readings(std::size_t count, std::size_t from = 0) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "reading %05zu\r\n", from + i);
        text += line;
    }
    return text;
}

// Lines of padding exactly `size` bytes long.
std::string Padding(std::size_t size) {
    std::string text;
    while (size - text.size() >= 40)
        text += std::string(38, 'p') + "\r\n";
    const std::size_t rest = size - text.size();
    if (rest >= 2)
        text += std::string(rest - 2, 'q') + "\r\n";
    else if (rest == 1)
        text += "\n";
    return text;
}

struct TCutCase {
    const char* Label;
    // Opens the stream; the trim takes it whole.
    std::string FirstChunk;
    // The trim's cut falls inside Key, at CutAt.
    std::string Key;
    std::size_t CutAt;
    // The stream's end, behind padding.
    std::string End;
    // Ends the first chunk, behind the lines searched.
    std::string FirstChunkEnd{};
};

void PrintTo(const TCutCase& c, std::ostream* os) {
    *os << c.Label;
}

struct TOutcome {
    std::vector<std::string> Lines;
    std::map<std::string, std::string> Files;
    std::vector<std::size_t> BytesLost;
    std::vector<std::string> LossFollowedBy;
    int NotSplit;
    bool MultiFile;
    bool operator==(const TOutcome&) const = default;
};

void PrintTo(const TOutcome& o, std::ostream* os) {
    *os << o.Lines.size() << " lines, first " << testing::PrintToString(o.Lines.front())
        << ", files " << testing::PrintToString(o.Files) << ", lost "
        << testing::PrintToString(o.BytesLost) << ", not split " << o.NotSplit
        << (o.MultiFile ? ", in a transfer" : "");
}

TOutcome OutcomeOf(const std::string& stream, const std::vector<std::size_t>& sizes) {
    TProcessorRun run;
    run.FeedInChunks(stream, sizes);
    return {run.Lines(),  FilesIn(run.Temp.Path()),         run.BytesLost, run.LossFollowedBy,
            run.NotSplit, run.Processor.MultiFileTransfer()};
}

class TrimCut : public testing::TestWithParam<TCutCase> {};

// The first chunk holds Key and thousands of lines after it, all searched;
// the second fills the buffer past its bound, so that the trim cuts Key at
// CutAt and the search goes on far below the line the cut falls in.
TEST_P(TrimCut, SearchesOnAsIfNothingHadBeenSearched) {
    const TCutCase& c = GetParam();
    const std::string head = c.FirstChunk + Readings(20, 500) + c.Key.substr(0, c.CutAt);
    const std::string firstChunk =
        head + c.Key.substr(c.CutAt) + Readings(2000, 1000) + c.FirstChunkEnd;
    const std::size_t kept = firstChunk.size() - head.size();
    const std::string stream = firstChunk + Padding(TrimmedSize - kept - c.End.size()) + c.End;
    // The trim keeps TrimmedSize bytes: it cuts at the end of head.
    ASSERT_EQ(stream.size() - head.size(), TrimmedSize);
    ASSERT_GT(stream.size(), TrimThreshold);
    ASSERT_LT(firstChunk.size(), TrimThreshold);

    // FirstChunk alone opens what it opens, and the trim takes all of it:
    // nothing searched is left.
    const TOutcome plain = OutcomeOf(stream, {c.FirstChunk.size(), stream.size()});
    const TOutcome resumed = OutcomeOf(stream, {firstChunk.size(), stream.size()});
    EXPECT_EQ(resumed, plain);
}

const std::string Transfer = "\x1c\r\nFIRST1\r\n" + Readings(120);
const std::string Rest = "END\r\n\x1a\x1c\r\nTITLE 2\r\nSECOND\r\nb\r\nEND\r\n\x1a\r\n";

INSTANTIATE_TEST_SUITE_P(
    ResumedSearch, TrimCut,
    testing::Values(
        TCutCase{"a_data_line_cut_to_a_last_part_marker", Transfer, "x\x1a\r\n", 1, Rest},
        TCutCase{"a_data_line_cut_to_a_more_parts_marker", Transfer, "x\x1a\x1c\r\n", 1, Rest},
        TCutCase{"a_cut_between_cr_and_lf", Transfer, "ab\r\n", 3, Rest},
        TCutCase{"a_cut_at_a_line_start", Transfer, "ab\r\n", 4, Rest},
        TCutCase{"a_cut_inside_a_line", Transfer, "abcdef\r\n", 2, Rest},
        TCutCase{"a_lone_cr_break", Transfer, "ab\rcd\r", 3, Rest},
        // Outside a transfer the search is for a transfer standing unsplit;
        // the SUB in a data line sets it going.
        TCutCase{"plain_lines_cut_to_a_more_parts_marker", "hello\r\nq\x1a\r\n" + Readings(100),
                 "y\x1a\x1c\r\n", 1, "TITLE\r\nNAME01\r\nc\r\nEND\r\n\x1a\r\nafter\r\n"},
        // The search found a marker in the first chunk, or stopped at its
        // last line, which the second turns into one.
        TCutCase{"a_marker_found_before_the_trim", Transfer, "abc\r\n", 1, "after\r\n",
                 "END\r\n\x1a"},
        TCutCase{"a_more_parts_marker_found_before_the_trim", Transfer, "abc\r\n", 1, "\x1a\r\n",
                 "END\r\n\x1a\x1c\r\nTITLE 2\r\nSECOND\r\n"},
        TCutCase{"a_last_line_that_turns_into_a_marker", Transfer, "abc\r\n", 1, "\r\nafter\r\n",
                 "END\r\n\x1a"},
        TCutCase{"a_transfer_start_found_before_the_trim", "hello\r\nq\x1a\r\n" + Readings(100),
                 "abc\r\n", 1, "\x1a\r\nafter\r\n", "\x1c\r\nNAME01\r\nc\r\nEND\r\n"},
        TCutCase{"plain_lines_then_a_whole_transfer", "hello\r\nq\x1a\r\n" + Readings(100),
                 "abc\r\n", 1, "\x1c\r\nNAME01\r\nc\r\nEND\r\n\x1a\r\nafter\r\n"}),
    [](const auto& p) { return std::string(p.param.Label); });

// A transfer whose first part is larger than the window, so the trim cuts it
// again and again while its part keeps arriving, then many small parts: all
// of those are saved, however the stream is cut.
TEST(ResumedSearch, EveryChunkingOfALongTransferSavesThePartsBehindTheTrim) {
    std::string stream = "\x1c\r\nHUGE01\r\n" + Readings(18000) + "END\r\n\x1a\x1c\r\n";
    std::map<std::string, std::string> expected;
    for (int part = 0; part < 30; ++part) {
        char name[8];
        std::snprintf(name, sizeof name, "P%05d", part);
        const std::string body = std::string(name) + "\r\n" + Readings(3, part * 10);
        stream += "TITLE\r\n" + body + "END\r\n" + (part < 29 ? "\x1a\x1c\r\n" : "\x1a\r\n");
        expected[name] = body;
    }
    ASSERT_GT(stream.size(), TrimThreshold + TrimThreshold / 2);

    std::vector<std::vector<std::size_t>> chunkings;
    for (const std::size_t size : {97UL, 1024UL, 4096UL})
        chunkings.emplace_back((stream.size() + size - 1) / size, size);
    std::mt19937 random(27);
    std::uniform_int_distribution<std::size_t> pieceSize(1, 3000);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::size_t> sizes;
        for (std::size_t total = 0; total < stream.size(); total += sizes.back())
            sizes.push_back(pieceSize(random));
        chunkings.push_back(sizes);
    }
    for (std::size_t i = 0; i < chunkings.size(); ++i) {
        TProcessorRun run;
        run.FeedInChunks(stream, chunkings[i]);
        EXPECT_EQ(FilesIn(run.Temp.Path()), expected) << "chunking " << i;
        EXPECT_FALSE(run.Processor.MultiFileTransfer()) << "chunking " << i;
        ASSERT_EQ(run.BytesLost.size(), 1U) << "chunking " << i;
        EXPECT_EQ(run.LossFollowedBy, std::vector<std::string>{"P00000"}) << "chunking " << i;
        EXPECT_EQ(run.Lines().back(), DoneLine) << "chunking " << i;
    }
}

} // namespace
} // namespace lm417
