#pragma once
// The --trace line that lm417-split prints after each chunk:
//   chunk I: name=NAME multi=0|1 buffer=BYTES
// The name comes from the instrument, so it is Printable: one readable line.

#include <cstddef>
#include <string>
#include <string_view>

namespace lm417 {

std::string TraceLine(std::size_t chunkNumber, std::string_view transferName, bool multiFile,
                      std::size_t bufferSize);

} // namespace lm417
