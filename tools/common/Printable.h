#pragma once
// Printable: bytes from the line made readable on a terminal: printable ASCII
// as it is, every other byte spelled out. The two tools spell them each in
// the way their users and scripts read:
// - Escaped (lm417-split's reports and trace): \xHH, so that a name from the
//   instrument stays on one line;
// - Tagged (what lm417-sim received): <CR> and then a line end, since that
//   is where the program ends what it sends, <LF>, and <0xHH> for the rest.

#include <string>
#include <string_view>

namespace lm417 {

enum class TSpelling { Escaped, Tagged };

std::string Printable(std::string_view bytes, TSpelling spelling = TSpelling::Escaped);

} // namespace lm417
