#include "LineList.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace lm417 {
namespace {

std::vector<std::string> LinesOf(const TLineList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Line(i));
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
    list.CaretToEndAndScroll();
    EXPECT_EQ(list.Caret(), list.Text().size());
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
// front as at the end.
TEST(LineList, ReloadOfACutAndGrownTextEqualsALoad) {
    std::mt19937 random(417);
    const std::string pieces[] = {"a", "bc", "\r", "\n", "\r\n", "\x1A", "\x1C", " "};
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<std::size_t> cut(0, 7);
    for (const bool cutFront : {false, true}) {
        for (int round = 0; round < 200; ++round) {
            std::string text;
            TLineList grown;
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
                    << "cut " << cutFront << " round " << round << " step " << step;
                ASSERT_EQ(grown.Text(), whole.Text());
            }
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

} // namespace
} // namespace lm417
