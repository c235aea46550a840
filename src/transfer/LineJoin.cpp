#include "LineJoin.h"

namespace lm417 {

std::string JoinLines(const TLineList& lines, int first, int last) {
    // Sized first: a part's text is held until the disk has it, with no room
    // beyond its bytes.
    std::size_t size = 0;
    for (int i = first; i <= last; ++i)
        size += lines.Line(i).size() + LineBreak.size();
    std::string text;
    text.reserve(size);
    AppendLines(text, first, last + 1, [&lines](int i) { return lines.Line(i); });
    return text;
}

} // namespace lm417
