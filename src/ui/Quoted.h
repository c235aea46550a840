#pragma once
// How a box names a file, a folder or a key: between typographic quotes, so
// that blanks at either end of the name show. Part names are received bytes:
// each shows as its Latin-1 character.

#include "Latin1.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace lm417 {

inline QString Quoted(const QString& text) {
    return QStringLiteral("\u201c%1\u201d").arg(text);
}

inline QStringList QuotedNames(const std::vector<std::string>& names) {
    QStringList quoted;
    for (const std::string& name : names)
        quoted << Quoted(FromLatin1(name));
    return quoted;
}

} // namespace lm417
