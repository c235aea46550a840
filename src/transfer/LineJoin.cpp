#include "LineJoin.h"

namespace lm417 {

std::string JoinLines(const ILineView& view, int first, int last) {
    std::string text;
    AppendLines(text, first, last + 1, [&view](int i) { return view.Line(i); });
    return text;
}

} // namespace lm417
