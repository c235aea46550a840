#pragma once
// A small multi-file transfer that tests send whole, cut or stalled, and the
// part files it gives: three parts, every part after the first opening with a
// title line, which the split skips, as it skips the END line before each
// marker.

#include <map>
#include <string>
#include <string_view>

namespace lm417::test {

inline constexpr std::string_view ThreePartTransfer{
    "\x1c\r\nFIRST1\r\na\r\nEND\r\n\x1a\x1c\r\n"
    "TITLE 2\r\nBLOCK2\r\nb1\r\nb2\r\nEND\r\n\x1a\x1c\r\n"
    "TITLE 3\r\nLAST03\r\nc\r\nEND\r\n\x1a\r\n"};

inline const std::map<std::string, std::string> ThreePartFiles{{"FIRST1", "FIRST1\r\na\r\n"},
                                                               {"BLOCK2", "BLOCK2\r\nb1\r\nb2\r\n"},
                                                               {"LAST03", "LAST03\r\nc\r\n"}};

} // namespace lm417::test
