#pragma once
// The --trace line that lm417-split prints after each chunk:
//   chunk I: name=NAME multi=0|1 buffer=BYTES
// Names come from the instrument, so every byte outside printable ASCII is
// written as \xHH to keep the trace, and any report naming one, one readable
// line.

#include <cstddef>
#include <string>
#include <string_view>

namespace lm417 {

std::string Printable(std::string_view bytes);

std::string TraceLine(std::size_t chunkNumber, std::string_view transferName, bool multiFile,
                      std::size_t bufferSize);

} // namespace lm417
