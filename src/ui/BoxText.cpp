/*
 * Copies the text once from left to right: blanks as they are, and a name between quotes or a word
 * with a slash or hyphen through AppendName, which puts in the characters that hold breaks off.
 */
#include "BoxText.h"

namespace lm417 {
namespace {

constexpr QChar WordJoiner(0x2060);
constexpr QChar NoBreakSpace(0x00A0);
constexpr QChar OpenQuote(0x201C);
constexpr QChar CloseQuote(0x201D);

// Holds off the breaks the layout allows after a slash or a hyphen, and at
// blanks within a quoted name.
void AppendName(QString& out, QStringView name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        out += c == QLatin1Char(' ') ? NoBreakSpace : c;
        // The last character has nothing of its name behind it and gets no joiner: "/tmp/" gains
        // one after its first slash only, so five characters become six.
        if ((c == QLatin1Char('/') || c == QLatin1Char('-')) && i + 1 < name.size())
            out += WordJoiner;
    }
}

} // namespace

QString UnbrokenNames(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 4);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == OpenQuote) {
            const qsizetype close = text.indexOf(CloseQuote, i + 1);
            if (close >= 0 && !text.sliced(i, close - i).contains(QLatin1Char('\n'))) {
                // Both quotes go along, so a slash just before the closing one is followed by a
                // joiner too.
                AppendName(out, QStringView(text).sliced(i, close + 1 - i));
                i = close + 1;
                continue;
            }
        }
        if (text[i].isSpace()) {
            out += text[i++];
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace() && text[end] != OpenQuote)
            ++end;
        const QStringView word = QStringView(text).sliced(i, end - i);
        if (word.contains(QLatin1Char('/')) || word.contains(QLatin1Char('-')))
            AppendName(out, word);
        else
            out += word;
        i = end;
    }
    return out;
}

} // namespace lm417
