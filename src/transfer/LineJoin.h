#pragma once
// Lines as a file holds them: each one followed by CR LF, the last one
// included, the bytes exactly as received. A part file and a saved view are
// both written this way, from the view's lines.

#include "LineView.h"

#include <string>

namespace lm417 {

inline constexpr std::string_view LineBreak{"\r\n"};

// The view's lines first to last (inclusive), joined, all at once: a write
// per line would cost far more than the bytes themselves.
std::string JoinLines(const ILineView& view, int first, int last);

} // namespace lm417
