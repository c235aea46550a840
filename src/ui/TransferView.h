#pragma once
// TTransferView: the main window's text view, RichEdit1. The transfer
// processing reloads it from the whole receive buffer on every chunk, up to
// 160 KiB ten times a second, so a plain reload would keep the user-interface
// thread busy. On every pass but those after it changed the view itself (a
// split, Clear, a lost transfer) the processor tells what it cut from the
// front and appended (Reload); the view then edits just those two places,
// keeping the text it last loaded to know where its lines' breaks were.
// Anything else, and Load, is a full reload; the view shows the same lines
// either way.
//
// The text view lays out and wraps a whole block whenever it changes, so a
// line of 160 KiB that loses its front and grows at its end on every pass
// would be laid out whole each time. A line longer than PieceLength is
// therefore shown as several blocks, its pieces, each ending after a blank
// where there is one and wrapped at the view's width like any line; where
// one piece ends, its last row ends early. A pass then lays out only the
// pieces at the two ends. The pieces are the view's alone: the lines it
// reads back, saves and searches are the whole lines.
//
// The view follows the newest line: every pass scrolls to the end, and a
// resize or a font change keeps the end in sight where it was.
//
// Within a pass the layout's reports are held, so the view takes in the
// document's new size once; its scroll bar (TRepaintOnChangeScrollBar) is
// redrawn only when the slider moves, which it rarely does while the view
// follows the data at the bottom.
//
// The view keeps a copy of its lines as bytes, so the processor's searches and
// reads need no conversion. When the user types into the view, that copy is
// marked stale and rebuilt from the document before it is used again, and
// the next Load is a full reload.
//
// Bytes are Latin-1 both ways (Latin1.h): each byte is one character, and
// each character of a line reads back as the byte it came from.
//
// The view's own actions: its context menu has no Paste, and names no keys
// beside its entries, since here Ctrl+C and the like go to the instrument;
// Save writes its lines to a file. User-interface thread only.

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

    void BeginUpdate() override;
    void EndUpdate() override;
    void ApplyViewSettings() override;

    void Load(std::string_view bytes) override;
    void Reload(std::string_view bytes, std::size_t unchangedPrefix,
                std::size_t droppedFront) override;
    int IndexOf(std::string_view line, int from = 0) const override;
    std::string Line(int index) const override;
    int Count() const override;
    void Add(std::string_view line) override;
    void DeleteFirst() override;

    void CaretToStart() override;
    void CaretToEndAndScroll() override;

    // True when the document's block goes on with the line of the block
    // before it, as a piece of a long line.
    bool BlockContinuesLine(int blockNumber) const;

    // The context menu at a point of the viewport: Qt's own, without Paste
    // and without the keys it names.
    std::unique_ptr<QMenu> ContextMenu(const QPoint& at);
    // Writes every line followed by CR LF, as received. The file replaces an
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
    // A right click on the viewport and the keyboard's menu key both come here.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum class TCaret { Stay, Start, End };

    void FullReload(const std::vector<std::string_view>& lines);
    // Removes `gone` lines at the front, cuts the new first line to
    // firstSize bytes, grows the last line to tail's first and appends the
    // rest of tail.
    void ApplyInPlace(std::size_t gone, std::size_t firstSize,
                      const std::vector<std::string_view>& tail);
    // Appends text to the line whose last piece holds `lastPiece` characters,
    // with a paragraph break wherever a piece ends; lastPiece follows.
    void AppendPieces(QString& out, std::size_t& lastPiece, std::string_view text);
    // Keeps the pieces' marks in step with an edit the user typed.
    void UserEdited(int position, int charsAdded);
    void ReleaseLayout();
    void MoveCaretToStart();
    void MoveCaretToEnd();
    bool ShowsEnd() const;
    // Scrolls to the end now and once more when the new layout has settled.
    void KeepEndInSight();
    // Rebuilds the copy from the document after the user typed into it; a
    // character beyond Latin-1, which only typing brings in, reads as '?'.
    void SyncLines() const;

    // One mark per document block: true when it continues the line before.
    std::deque<bool> BlockContinues{false};
    // The document's lines as bytes, valid unless LinesStale.
    mutable std::deque<std::string> Lines;
    mutable bool LinesStale = false;
    // The text last loaded; the document shows exactly it while ShowsLoaded.
    std::string Loaded;
    bool ShowsLoaded = false;
    bool OwnEdit = false;
    int UpdateDepth = 0;
    // Inside the update bracket the caret moves once, at its end.
    TCaret PendingCaret = TCaret::Stay;
    // A scroll to the end waits for the layout after a resize: the resizes
    // of a maximise that come before it must not end the following.
    bool EndInSightPending = false;
};

} // namespace lm417
