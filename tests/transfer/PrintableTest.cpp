// How the tools write bytes from the line: lm417-split's reports and trace
// escape each unprintable byte as \xHH, lm417-sim shows what it received
// with tags and a line end after each carriage return. Both keep printable
// ASCII, and only that, as it is.

#include "Printable.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace lm417 {
namespace {

TEST(Printable, EachSpellingWritesEveryKindOfByteAsItsReadersExpect) {
    struct TCase {
        std::string_view Bytes;
        const char* Escaped;
        const char* Tagged;
    };
    using namespace std::string_view_literals;
    const TCase cases[] = {
        {"", "", ""},
        {"Sample 7: 12.5 mg/l ~", "Sample 7: 12.5 mg/l ~", "Sample 7: 12.5 mg/l ~"},
        {"GO\r", "GO\\x0D", "GO<CR>\n"},
        {"a\r\nb", "a\\x0D\\x0Ab", "a<CR>\n<LF>b"},
        {"\n\n", "\\x0A\\x0A", "<LF><LF>"},
        {"\x1A\x1C", "\\x1A\\x1C", "<0x1A><0x1C>"},
        // Each edge of printable ASCII, and bytes with the high bit.
        {"\0\x1F \x7E\x7F"sv, "\\x00\\x1F ~\\x7F", "<0x00><0x1F> ~<0x7F>"},
        {"\x80\xE9\xFF", "\\x80\\xE9\\xFF", "<0x80><0xE9><0xFF>"},
        {"\\x41", "\\x41", "\\x41"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Printable(c.Bytes), c.Escaped) << c.Escaped;
        EXPECT_EQ(Printable(c.Bytes, TSpelling::Escaped), c.Escaped) << c.Escaped;
        EXPECT_EQ(Printable(c.Bytes, TSpelling::Tagged), c.Tagged) << c.Escaped;
    }
}

} // namespace
} // namespace lm417
