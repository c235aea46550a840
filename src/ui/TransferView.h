#pragma once
// TTransferView: the main window's text view, RichEdit1. It shows the
// transfer processing's lines (TLineList) and holds no copy of them: after
// every pass it is told what changed (lines cut at the front, the last line
// grown, lines added at the end, or everything anew) and edits just those
// places of its document.
//
// Show              - shows the lines' change; the caret goes to the end
// ApplyViewSettings - data came: tabs are text from now on
// ContextMenu       - Qt's own, without Paste and without the keys it names
// WriteFile         - the lines as shown, each followed by CR LF
//
// The user may type into the view; what they type lasts until the next
// pass, which shows the lines anew, as received. The processing never reads
// the view, so typed text never counts as received data.
//
// The text view lays out and wraps a whole block whenever it changes, so a
// line of 160 KiB that loses its front and grows at its end on every pass
// would be laid out whole each time. A line longer than PieceLength is
// therefore shown as several blocks, its pieces, each ending after a blank
// where there is one and wrapped at the view's width like any line; where
// one piece ends, its last row ends early. A pass then lays out only the
// pieces at the two ends. The pieces are the view's alone: a save and a copy
// take the whole lines.
//
// The rows in sight are drawn as one run of glyphs (TFixedPitchRows), since
// every character of the view's font has one width; the text edit draws
// what that cannot (a selection, control bytes, an input method's text).
//
// The view follows the newest line: every pass scrolls to the end, and a
// resize or a font change keeps the end in sight where it was. A pass
// scrolls before it places the caret, and without the text edit's pixel
// scroll, so that no line scrolling past unseen is laid out. Within a pass
// the layout's reports are held, so the view takes in the document's new size
// once; its scroll bar (TRepaintOnChangeScrollBar) is redrawn only when the
// slider moves, which it rarely does while the view follows the data at the
// bottom.
//
// Bytes are Latin-1 both ways (Latin1.h): each byte is one character, and
// each character of a line reads back as the byte it came from. Its context
// menu has no Paste, and names no keys beside its entries, since here Ctrl+C
// and the like go to the instrument. User-interface thread only.

#include "FixedPitchRows.h"
#include "LineView.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lm417 {

class TTransferView final : public QPlainTextEdit, public ILineView {
public:
    // The longest piece: about twelve rows of the window at its first size.
    static constexpr std::size_t PieceLength = 1024;

    explicit TTransferView(QWidget* parent = nullptr);

    void ApplyViewSettings() override;
    void Show(const TLineList& lines, const TLineChange& change) override;

    // True when the document's block goes on with the line of the block
    // before it, as a piece of a long line.
    bool BlockContinuesLine(int blockNumber) const;

    // The context menu at a point of the viewport: Qt's own, without Paste
    // and without the keys it names.
    std::unique_ptr<QMenu> ContextMenu(const QPoint& at);
    // Writes every line as shown followed by CR LF. The file replaces an
    // older one only once it is complete; false with the reason when not.
    bool WriteFile(const QString& fileName, QString& reason) const;

protected:
    // A copy or a drag takes the selected text with the breaks of its lines,
    // not those between the pieces of a long line.
    QMimeData* createMimeDataFromSelection() const override;
    // Text put in by a paste, a middle click or a drop would show in the view
    // but never reach the instrument: the view takes none.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    // A new width or font wraps the lines anew, which moves the end out of
    // sight; a view that showed the end before shows it after, unless the
    // user had scrolled away from it.
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Draws the rows in sight, each as a run of glyphs where it can.
    void paintEvent(QPaintEvent* event) override;
    // A right click on the viewport and the keyboard's menu key both come here.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FullReload(const TLineList& lines);
    // Removes `gone` lines at the front, cuts `firstCut` bytes off the new
    // first line, grows the last line shown to its length in lines and
    // appends the lines after it; false when the document does not hold
    // what the change starts from.
    bool ApplyInPlace(std::size_t gone, std::size_t firstCut, const TLineList& lines);
    // Appends text to the line whose last piece holds `lastPiece` characters,
    // with a paragraph break wherever a piece ends; lastPiece follows.
    void AppendPieces(QString& out, std::size_t& lastPiece, std::string_view text);
    // Keeps the pieces' marks in step with an edit the user typed.
    void UserEdited(int position, int charsAdded);
    void ReleaseLayout();
    void MoveCaretToEnd();
    bool ShowsEnd() const;
    // Scrolls to the end now and once more when the new layout has settled.
    void KeepEndInSight();

    TFixedPitchRows Rows;
    // One mark per document block: true when it continues the line before.
    std::deque<bool> BlockContinues{false};
    // The lines shown and the length of the last one, while not Edited.
    std::size_t ShownCount = 0;
    std::size_t LastLength = 0;
    // The user typed into the view since the last pass.
    bool Edited = false;
    bool OwnEdit = false;
    // A scroll to the end waits for the layout after a resize: the resizes
    // of a maximise that come before it must not end the following.
    bool EndInSightPending = false;
};

} // namespace lm417
