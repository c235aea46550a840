#pragma once
// How a box shows its text: the names in it (a path or other word with a
// slash, a word with a hyphen such as a package's name, and a name between
// typographic quotes) are not broken across lines where
// they fit on one, as the text layout would otherwise break them after a
// slash or a hyphen ("/tmp/" at the end of one line and the rest on the
// next). The layout is told so with invisible word joiners and non-breaking
// blanks in the shown text only; the box copies the text as given.

#include <QString>

namespace lm417 {

// The text to show: the same characters, with breaks inside names held off.
QString UnbrokenNames(const QString& text);

} // namespace lm417
