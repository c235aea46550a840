#include "LineList.h"

#include "ByteStore.h"
#include "LineTable.h"
#include "MirrorView.h"
#include "PodArray.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lm417 {
namespace {

std::vector<std::string> LinesOf(const TLineList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.emplace_back(list.Line(i));
    return lines;
}

struct TLoadCase {
    const char* Label;
    std::string Bytes;
    std::vector<std::string> Lines;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TLoadCase& c, std::ostream* os) {
    *os << c.Label;
}

class LineListLoad : public testing::TestWithParam<TLoadCase> {};

TEST_P(LineListLoad, SplitsAtEveryKindOfLineBreak) {
    TLineList list;
    list.Add("stale");
    list.Load(GetParam().Bytes);
    EXPECT_EQ(LinesOf(list), GetParam().Lines);
    std::string text;
    for (const auto& line : GetParam().Lines)
        text += line + "\r\n";
    EXPECT_EQ(list.Text(), text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineListLoad,
    testing::Values(TLoadCase{"Empty", "", {}}, TLoadCase{"NoBreak", "abc", {"abc"}},
                    TLoadCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                    TLoadCase{"LoneCr", "a\rb\r", {"a", "b"}},
                    TLoadCase{"LoneLf", "a\nb", {"a", "b"}},
                    TLoadCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
                    TLoadCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
                    TLoadCase{"OnlyBreaks", "\r\n\n\r", {"", "", ""}},
                    TLoadCase{"FinalLoneCrNoExtraLine", "x\r", {"x"}},
                    TLoadCase{"ControlAndHighBytes",
                              std::string("\x1A\x1C\r\n\x00\xFF", 6),
                              {std::string("\x1A\x1C"), std::string("\x00\xFF", 2)}}),
    [](const auto& p) { return p.param.Label; });

TEST(LineList, IndexOfMatchesWholeLinesIgnoringAsciiCaseOnly) {
    TLineList list;
    list.Load("abc\r\nDone.\r\nx\xC9\r\ndone.\r\n");
    EXPECT_EQ(list.IndexOf("DONE."), 1);
    EXPECT_EQ(list.IndexOf("Done"), -1);
    EXPECT_EQ(list.IndexOf("ab"), -1);
    EXPECT_EQ(list.IndexOf("X\xC9"), 2);
    EXPECT_EQ(list.IndexOf("x\xE9"), -1); // no case folding beyond ASCII
    EXPECT_EQ(list.IndexOf(""), -1);
}

TEST(LineList, DeleteFirstAndAddKeepLinesTextAndIndexInStep) {
    TLineList list;
    list.Load("one\r\ntwo\r\nthree");
    list.DeleteFirst();
    list.Add("four");
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"two", "three", "four"}));
    EXPECT_EQ(list.IndexOf("four"), 2);
    EXPECT_EQ(list.Text(), "two\r\nthree\r\nfour\r\n");
    list.DeleteFirst();
    list.DeleteFirst();
    list.DeleteFirst();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), "");
    EXPECT_THROW(list.DeleteFirst(), std::out_of_range);
    EXPECT_THROW((void)list.Line(0), std::out_of_range);
}

// Taking in only the two ends must give what a whole load gives, wherever
// a cut falls: inside a line, between CR and LF, after a lone CR, at the
// front as at the end. A view told each change (TakeChange) ends up with the
// same lines.
TEST(LineList, ReloadOfACutAndGrownTextEqualsALoad) {
    std::mt19937 random(417);
    const std::string pieces[] = {"a", "bc", "\r", "\n", "\r\n", "\x1A", "\x1C", " "};
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<std::size_t> cut(0, 7);
    // A table that turns wide at a few bytes must read as the narrow one does.
    for (const std::size_t narrowLimit : {std::size_t{0xFFFFFFFF}, std::size_t{40}})
        for (const bool cutFront : {false, true}) {
            for (int round = 0; round < 200; ++round) {
                std::string text;
                TLineList grown(narrowLimit);
                test::TMirrorView view;
                std::size_t loaded = 0;
                for (int step = 0; step < 60; ++step) {
                    std::size_t dropped = 0;
                    if (cutFront && !text.empty()) {
                        dropped =
                            std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
                        // Mostly small cuts, as the trim makes them, so that the
                        // text grows and many loads run on the cut one.
                        dropped = dropped % 3 == 0 ? dropped : dropped % 4;
                        text.erase(0, dropped);
                    }
                    for (std::size_t n = cut(random); n > 0; --n)
                        text += pieces[piece(random)];
                    grown.Reload(text, loaded - dropped, dropped);
                    loaded = text.size();
                    TLineList whole;
                    whole.Load(text);
                    ASSERT_EQ(LinesOf(grown), LinesOf(whole))
                        << "limit " << narrowLimit << " cut " << cutFront << " round " << round
                        << " step " << step;
                    ASSERT_EQ(grown.Text(), whole.Text());
                    view.Show(grown, grown.TakeChange());
                    ASSERT_EQ(view.Mismatches, 0) << "round " << round << " step " << step;
                }
            }
        }
}

// An added line follows whatever break, or none, the loaded text ended with,
// and every line before it keeps its own length.
TEST(LineList, AddedLinesFollowEveryKindOfTextEnd) {
    for (const char* end : {"", "\r", "\n", "\r\n", "\r\r", "\n\r", "\r\n\r\n"}) {
        for (const std::string& text :
             {std::string(), "a\r\nbc" + std::string(end), "\r" + std::string(end)}) {
            TLineList whole;
            whole.Load(text);
            std::vector<std::string> expected = LinesOf(whole);
            TLineList list;
            list.Load(text);
            for (const char* added : {"x", "", "yz"}) {
                list.Add(added);
                expected.push_back(added);
                ASSERT_EQ(LinesOf(list), expected) << testing::PrintToString(text);
            }
            std::string saved;
            for (const auto& line : expected)
                saved += line + "\r\n";
            EXPECT_EQ(list.Text(), saved) << testing::PrintToString(text);
            EXPECT_EQ(list.IndexOf("yz"), static_cast<int>(expected.size()) - 1);
        }
    }
}

TEST(LineList, ReloadAfterLinesChangedLoadsWhole) {
    TLineList list;
    list.Load("a\r\nb");
    list.DeleteFirst();
    list.Reload("a\r\nbc", 4, 0);
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "bc"}));
    list.Add("Done.");
    list.Reload("a\r\nbcd", 6, 0);
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "bcd"}));
}

// The compact table against a plain vector, through every operation and
// across the point where it turns wide.
TEST(LineTable, ReadsBackWhatWasPutInBeforeAndAfterTurningWide) {
    std::mt19937 random(27);
    constexpr std::size_t Limit = 100;
    for (int round = 0; round < 300; ++round) {
        TLineTable table(Limit);
        std::vector<std::size_t> model;
        for (int step = 0; step < 40; ++step) {
            // Mostly below the limit, sometimes beyond it.
            const std::size_t start =
                std::uniform_int_distribution<std::size_t>(0, Limit + 20)(random);
            switch (std::uniform_int_distribution<int>(0, 5)(random)) {
            case 0:
            case 1:
                table.push_back(start);
                model.push_back(start);
                break;
            case 2:
                if (!model.empty()) {
                    const std::size_t slot =
                        std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random);
                    table.Set(slot, start);
                    model[slot] = start;
                }
                break;
            case 3:
                if (!model.empty()) {
                    table.pop_back();
                    model.pop_back();
                }
                break;
            case 4: {
                const std::size_t count =
                    std::uniform_int_distribution<std::size_t>(0, model.size())(random);
                table.EraseFront(count);
                model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(count));
                const std::size_t lowest =
                    model.empty() ? Limit : *std::min_element(model.begin(), model.end());
                const std::size_t by =
                    std::uniform_int_distribution<std::size_t>(0, lowest)(random);
                table.ShiftDown(by);
                for (auto& kept : model)
                    kept -= by;
                break;
            }
            case 5:
                if (step % 13 == 0) {
                    table.clear();
                    model.clear();
                    ASSERT_FALSE(table.IsWideForm());
                }
                break;
            }
            ASSERT_EQ(table.size(), model.size()) << "round " << round << " step " << step;
            bool beyond = false;
            for (std::size_t slot = 0; slot < model.size(); ++slot) {
                ASSERT_EQ(table[slot], model[slot]) << "round " << round << " slot " << slot;
                beyond = beyond || model[slot] > Limit;
            }
            // Wide when it must be; it may stay wide after such lines go.
            if (beyond) {
                ASSERT_TRUE(table.IsWideForm()) << "round " << round << " step " << step;
            }
        }
    }
}

// Moving a table hands its items over and leaves an empty array that takes
// new items again, never a size over memory it no longer has.
TEST(PodArray, AMovedFromArrayIsEmptyAndTakesNewItems) {
    TPodArray<std::uint32_t> from;
    for (std::uint32_t i = 0; i < 5; ++i)
        from.push_back(i * 7);
    TPodArray<std::uint32_t> to(std::move(from));
    EXPECT_EQ(from.size(), 0U);
    from.push_back(42);
    ASSERT_EQ(from.size(), 1U);
    EXPECT_EQ(from[0], 42U);

    TPodArray<std::uint32_t> assigned;
    assigned.push_back(1);
    assigned = std::move(to);
    EXPECT_EQ(to.size(), 0U);
    to.push_back(9);
    EXPECT_EQ(to[0], 9U);
    ASSERT_EQ(assigned.size(), 5U);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(assigned[i], i * 7);
}

// The same for the bytes of the receive buffer and the line list: a store
// moved from holds nothing, and new bytes go into memory of its own.
TEST(ByteStore, AMovedFromStoreIsEmptyAndTakesNewBytes) {
    TByteStore from;
    from.append(std::string_view("received"));
    TByteStore to(std::move(from));
    EXPECT_EQ(to.Chars(), "received");
    ASSERT_TRUE(from.empty());
    EXPECT_EQ(from.Chars(), "");
    from.append(std::string_view("new"));
    from.push_back('!');
    EXPECT_EQ(from.Chars(), "new!");
    EXPECT_EQ(to.Chars(), "received");

    TByteStore assigned;
    assigned.append(std::string_view("old bytes"));
    assigned = std::move(to);
    EXPECT_EQ(assigned.Chars(), "received");
    ASSERT_EQ(to.size(), 0U);
    to.append(std::string_view("again"));
    EXPECT_EQ(to.Chars(), "again");
    EXPECT_EQ(assigned.Chars(), "received");
}

// The real limit, without 4 GiB of bytes: a start on the last offset 32 bits
// can count stays narrow, one byte further turns the table wide, and every
// value reads back whole.
TEST(LineTable, StartsPastFourGibibytesKeepTheirFullValue) {
    constexpr std::size_t Max32 = 0xFFFFFFFF;
    struct TCase {
        const char* Label;
        std::size_t Start;
        bool Wide;
    } const cases[] = {
        {"on the last 32-bit offset", Max32, false},
        {"one past it", Max32 + 1, true},
        {"far past it", Max32 * 3 + 5, true},
    };
    for (const TCase& c : cases) {
        TLineTable table;
        table.push_back(3);
        table.push_back(c.Start);
        table.push_back(4);
        EXPECT_EQ(table.IsWideForm(), c.Wide) << c.Label;
        EXPECT_EQ(table[0], 3U) << c.Label;
        EXPECT_EQ(table[1], c.Start) << c.Label;
        EXPECT_EQ(table[2], 4U) << c.Label;

        TLineTable set;
        set.push_back(3);
        set.Set(0, c.Start);
        EXPECT_EQ(set[0], c.Start) << c.Label << " (set in place)";
        EXPECT_EQ(set.IsWideForm(), c.Wide) << c.Label << " (set in place)";
    }
}

} // namespace
} // namespace lm417
