#include "LineJoin.h"

namespace lm417 {

std::string JoinLines(const ILineView& view, int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += view.Line(i);
        text += LineBreak;
    }
    return text;
}

} // namespace lm417
