#pragma once
// The bytes that mark a multi-file transfer: FS starts one, a SUB at the
// start of a line ends a part, followed by FS when more parts follow.
//
// SubStartsLine - a SUB that can be a marker: at the start of a line

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lm417 {

constexpr std::uint8_t MultiFileMark = 0x1C;
constexpr std::uint8_t SubByte = 0x1A;
constexpr std::string_view MorePartsMarker{"\x1A\x1C", 2};
constexpr std::string_view LastPartMarker{"\x1A", 1};
// The first line of a multi-file transfer that starts at a line's start.
constexpr std::string_view TransferStartLine{"\x1C", 1};

// Whether bytes[at] is a SUB that starts a line: the first byte, or right
// after a CR or LF. Only such a SUB can be a marker.
constexpr bool SubStartsLine(std::string_view bytes, std::size_t at) {
    return bytes[at] == static_cast<char>(SubByte) &&
           (at == 0 || bytes[at - 1] == '\r' || bytes[at - 1] == '\n');
}

} // namespace lm417
