#pragma once
// The bytes that mark a multi-file transfer: FS starts one, a SUB at the
// start of a line ends a part, followed by FS when more parts follow.

#include <cstdint>
#include <string_view>

namespace lm417 {

constexpr std::uint8_t MultiFileMark = 0x1C;
constexpr std::uint8_t SubByte = 0x1A;
constexpr std::string_view MorePartsMarker{"\x1A\x1C", 2};
constexpr std::string_view LastPartMarker{"\x1A", 1};

} // namespace lm417
