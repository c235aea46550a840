#pragma once
// Lines as a file holds them: each one followed by CR LF, the last one
// included, the bytes exactly as received. A part file and a saved view are
// both written this way, from the lines.
//
// AppendLines - lines appended to a text, each with its CR LF
// JoinLines   - a range of a line list's lines as one text

#include "LineList.h"

#include <string>
#include <string_view>

namespace lm417 {

inline constexpr std::string_view LineBreak{"\r\n"};

// Appends lines first to end (exclusive) to text, each followed by
// LineBreak; lineAt(i) gives line i as a string or a string_view. The one
// join: JoinLines, and a line list's Text.
template <typename TIndex, typename TLineAt>
void AppendLines(std::string& text, TIndex first, TIndex end, const TLineAt& lineAt) {
    for (TIndex i = first; i < end; ++i) {
        text.append(lineAt(i));
        text.append(LineBreak);
    }
}

// Lines first to last (inclusive), joined, all at once: a write per line
// would cost far more than the bytes themselves.
std::string JoinLines(const TLineList& lines, int first, int last);

} // namespace lm417
