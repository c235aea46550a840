#include "FixedPitchRows.h"

#include <QPainter>
#include <cmath>

namespace lm417 {

namespace {

constexpr char16_t Tab = u'\t';
constexpr char16_t Blank = u' ';
constexpr char16_t SoftHyphen = 0xAD;

bool DrawnHere(char16_t code) {
    return (code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF && code != SoftHyphen);
}

} // namespace

void TFixedPitchRows::SetFont(const QFont& font) {
    Font = QRawFont::fromFont(font);
    Glyphs.fill(0);
    Advance = 0;
    if (!Font.isValid())
        return;
    QString characters;
    for (char16_t code = 0; code < 256; ++code) {
        if (DrawnHere(code))
            characters += QChar(code);
    }
    const QList<quint32> indexes = Font.glyphIndexesForString(characters);
    const QList<QPointF> advances = Font.advancesForGlyphIndexes(indexes);
    for (qsizetype i = 0; i < characters.size(); ++i) {
        // One width for all, as the view's font guarantees; a character
        // drawn otherwise stays with the layout.
        if (Advance == 0)
            Advance = advances[i].x();
        if (indexes[i] != 0 && advances[i].x() == Advance)
            Glyphs[characters[i].unicode()] = indexes[i];
    }
}

bool TFixedPitchRows::Add(const QTextLine& row, const QString& text, const QPointF& origin,
                          qreal tabStop) {
    if (Advance <= 0 || tabStop <= 0)
        return false;
    const int start = row.textStart();
    const int end = start + row.textLength();
    const qsizetype mark = RunGlyphs.size();
    const qreal baseline = origin.y() + row.y() + row.ascent();
    // Columns from the row's start; the text's width ends after its last
    // character that is not a blank.
    qreal x = 0;
    qreal inked = 0;
    qsizetype tabs = 0;
    for (int at = start; at < end; ++at) {
        const char16_t code = text[at].unicode();
        if (code == Tab) {
            x = (std::floor(x / tabStop) + 1) * tabStop;
            ++tabs;
            continue;
        }
        const quint32 glyph = code < Glyphs.size() ? Glyphs[code] : 0;
        if (glyph == 0)
            break;
        RunGlyphs.append(glyph);
        RunPositions.append(QPointF(origin.x() + row.x() + x, baseline));
        x += Advance;
        if (code != Blank)
            inked = x;
    }
    // A character left to the layout, or tabs that the layout ends
    // elsewhere: the row goes to the layout whole.
    if (RunGlyphs.size() - mark != end - start - tabs ||
        std::abs(inked - row.naturalTextWidth()) > 0.01) {
        RunGlyphs.resize(mark);
        RunPositions.resize(mark);
        return false;
    }
    return true;
}

void TFixedPitchRows::Draw(QPainter& painter) {
    if (RunGlyphs.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(Font);
    run.setGlyphIndexes(RunGlyphs);
    run.setPositions(RunPositions);
    painter.drawGlyphRun(QPointF(0, 0), run);
    RunGlyphs.clear();
    RunPositions.clear();
}

} // namespace lm417
