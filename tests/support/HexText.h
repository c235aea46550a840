#pragma once
// Test helper: bytes as an events file's "held" line writes them, two
// lower-case hex digits each, written apart from the program's own writer so
// that a test compares against an independent spelling.

#include <cstdint>
#include <string>
#include <string_view>

namespace lm417::test {

inline std::string HexText(std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes) {
        text += digits[static_cast<std::uint8_t>(byte) >> 4];
        text += digits[static_cast<std::uint8_t>(byte) & 0xF];
    }
    return text;
}

} // namespace lm417::test
