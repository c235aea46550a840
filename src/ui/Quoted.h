#pragma once
// How a box names a file, a folder or a key: between typographic quotes, so
// that blanks at either end of the name show.

#include <QString>

namespace lm417 {

inline QString Quoted(const QString& text) {
    return QStringLiteral("\u201c%1\u201d").arg(text);
}

} // namespace lm417
