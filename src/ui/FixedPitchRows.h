#pragma once
// TFixedPitchRows: draws rows of the text view's layout as one run of glyphs.
// The view's font gives every character it shows one width, so where a
// row's glyphs stand follows from where the row starts and where its tabs
// end; nothing of the text needs to be shaped again to draw it, which is most
// of what drawing a row through its layout costs.
//
// SetFont - takes the glyphs and their width from the view's font
// Add     - adds one laid-out row at a point; false when the row holds a
//           character this does not draw as the layout would
// Draw    - draws every row added since the last Draw, in the painter's pen
//
// The characters drawn here are those from blank to tilde and from no-break
// space to ÿ, but the soft hyphen, each found in the font itself; a tab
// ends at the next stop from the row's start. Any other character (a control
// byte, a glyph taken from a fallback font), or a row whose width the layout
// tells otherwise, leaves the row to the layout. User-interface thread only.

#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QTextLine>
#include <QVector>
#include <array>
#include <cstdint>

namespace lm417 {

class TFixedPitchRows {
public:
    void SetFont(const QFont& font);
    // `row` is a line of a layout of `text` whose origin is at `origin`,
    // with tab stops `tabStop` apart.
    bool Add(const QTextLine& row, const QString& text, const QPointF& origin, qreal tabStop);
    void Draw(QPainter& painter);

private:
    QRawFont Font;
    // The glyph of each Latin-1 character, 0 where the row goes to the layout.
    std::array<quint32, 256> Glyphs{};
    qreal Advance = 0;
    QVector<quint32> RunGlyphs;
    QVector<QPointF> RunPositions;
};

} // namespace lm417
