#include "TransferView.h"

#include "Latin1.h"
#include "LineJoin.h"
#include "RepaintOnChangeScrollBar.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace lm417 {

namespace {

constexpr int ViewFontPixels = 13;
constexpr int TabStopPoints = 60;
constexpr double PointsPerInch = 72.0;
// How much of text the last piece, holding `lastPiece` characters, takes
// before it ends: after the last blank of the text that falls within the piece's second
// half, so that a word is not cut between two rows, else where it is full.
// npos when it takes all.
std::size_t PieceTakes(std::size_t lastPiece, std::string_view text) {
    constexpr std::size_t Full = TTransferView::PieceLength;
    if (lastPiece + text.size() <= Full)
        return std::string_view::npos;
    // Typing can make a piece longer than a full one.
    if (lastPiece >= Full)
        return 0;
    const std::size_t room = Full - lastPiece;
    const std::size_t blank = text.substr(0, room).find_last_of(" \t");
    if (blank != std::string_view::npos && lastPiece + blank >= Full / 2)
        return blank + 1;
    return room;
}

// Every character the view can show takes one width: what the columns of
// the instrument's tables need. Measured, not taken from the font's flag,
// which is false for some fonts whose glyphs all have one width.
bool HasOneWidth(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QLatin1Char('W'));
    if (width <= 0)
        return false;
    for (int code = 0x20; code <= 0xFF; ++code) {
        if ((code < 0x7F || code >= 0xA0) &&
            metrics.horizontalAdvance(QChar(static_cast<char16_t>(code))) != width)
            return false;
    }
    return true;
}

QFont Styled(QFont font) {
    font.setPixelSize(ViewFontPixels);
    font.setBold(true);
    // A fixed-pitch font of single-byte text needs no shaping; skipping it
    // roughly halves the cost of laying out and drawing the lines.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Courier New where the machine has it, else the desktop's fixed font when
// its glyphs really have one width, else the first family that has.
QFont ViewFont() {
    const QStringList families = QFontDatabase::families();
    std::vector<QFont> candidates;
    if (families.contains(QStringLiteral("Courier New")))
        candidates.emplace_back(QStringLiteral("Courier New"));
    candidates.push_back(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const QString& family : families)
        candidates.emplace_back(family);
    for (const QFont& candidate : candidates) {
        QFont font = Styled(candidate);
        if (HasOneWidth(font))
            return font;
    }
    return Styled(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

// Marks the view's own edits, so that only the user's typing counts as an edit.
class TOwnEdit {
public:
    explicit TOwnEdit(bool& flag) : Flag(flag) { Flag = true; }
    ~TOwnEdit() { Flag = false; }
    TOwnEdit(const TOwnEdit&) = delete;
    TOwnEdit& operator=(const TOwnEdit&) = delete;

private:
    bool& Flag;
};

} // namespace

TTransferView::TTransferView(QWidget* parent) : QPlainTextEdit(parent) {
    // The view takes the scroll bar over, as its parent.
    setVerticalScrollBar(std::make_unique<TRepaintOnChangeScrollBar>(Qt::Vertical).release());
    // A scroll of the user's own, by the bar or the wheel, ends the following.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { EndInSightPending = false; });
    // Every pass replaces the text: an undo history would only grow.
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFont(ViewFont());
    // Until the first data arrives, Tab moves the focus.
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int /*charsRemoved*/, int charsAdded) {
                if (!OwnEdit) {
                    UserEdited(position, charsAdded);
                    Edited = true;
                }
            });
}

bool TTransferView::BlockContinuesLine(int blockNumber) const {
    return BlockContinues.at(static_cast<std::size_t>(blockNumber));
}

// The blocks before the edit and after it are the same as before; those it
// made start at its position's block, which keeps its mark, and every further
// one begins after a line break the user typed.
void TTransferView::UserEdited(int position, int charsAdded) {
    const QTextDocument* const doc = document();
    const int first = doc->findBlock(position).blockNumber();
    const int last =
        doc->findBlock(std::min(position + charsAdded, doc->characterCount() - 1)).blockNumber();
    const std::size_t after = static_cast<std::size_t>(doc->blockCount() - 1 - last);
    const auto from = BlockContinues.begin() + first + 1;
    BlockContinues.erase(from, BlockContinues.end() - static_cast<std::ptrdiff_t>(after));
    BlockContinues.insert(BlockContinues.begin() + first + 1,
                          static_cast<std::size_t>(last - first), false);
}

QMimeData* TTransferView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        if (block.position() > start &&
            !BlockContinues[static_cast<std::size_t>(block.blockNumber())])
            text += QLatin1Char('\n');
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        text += block.text().mid(from, to - from);
    }
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    // The caller owns what this returns.
    return mime.release();
}

bool TTransferView::canInsertFromMimeData(const QMimeData* /*source*/) const {
    return false;
}

void TTransferView::insertFromMimeData(const QMimeData* /*source*/) {}

void TTransferView::AppendPieces(QString& out, std::size_t& lastPiece, std::string_view text) {
    for (std::size_t take; (take = PieceTakes(lastPiece, text)) != std::string_view::npos;) {
        out += FromLatin1(text.substr(0, take));
        out += QLatin1Char('\n');
        BlockContinues.push_back(true);
        text.remove_prefix(take);
        lastPiece = 0;
    }
    out += FromLatin1(text);
    lastPiece += text.size();
}

void TTransferView::Show(const TLineList& lines, const TLineChange& change) {
    // The layout tells the view of every edit; a pass makes two or more, and
    // the scroll bar would take each new size, often back to where it was,
    // and be repainted for it. Held within a pass, the view hears of the
    // size once.
    document()->documentLayout()->blockSignals(true);
    if (change.Reloaded || Edited || !ApplyInPlace(change.Gone, change.FirstCut, lines))
        FullReload(lines);
    ReleaseLayout();
    MoveCaretToEnd();
}

void TTransferView::ReleaseLayout() {
    QAbstractTextDocumentLayout* const layout = document()->documentLayout();
    layout->blockSignals(false);
    // What the held signals would have told: the new size, and that the
    // view must be redrawn.
    emit layout->documentSizeChanged(layout->documentSize());
    emit layout->update();
}

void TTransferView::ApplyViewSettings() {
    setTabChangesFocus(false);
    setTabStopDistance(TabStopPoints * logicalDpiX() / PointsPerInch);
}

void TTransferView::FullReload(const TLineList& lines) {
    const int count = lines.Count();
    std::size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += lines.Line(i).size() + 1;
    QString text;
    text.reserve(static_cast<qsizetype>(size + size / PieceLength));
    BlockContinues.assign(1, false);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += QLatin1Char('\n');
            BlockContinues.push_back(false);
        }
        std::size_t lastPiece = 0;
        AppendPieces(text, lastPiece, lines.Line(i));
    }
    {
        const TOwnEdit own(OwnEdit);
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        cursor.endEditBlock();
    }
    ShownCount = static_cast<std::size_t>(count);
    LastLength = count > 0 ? lines.Line(count - 1).size() : 0;
    Edited = false;
}

// Two edits, one at each end: the layout then redoes only the pieces at those
// places. Each runs in an edit block, where moving a cursor costs no layout.
bool TTransferView::ApplyInPlace(std::size_t gone, std::size_t firstCut, const TLineList& lines) {
    const std::size_t count = static_cast<std::size_t>(lines.Count());
    // At least one line shown stays, and the lines hold it and those before.
    if (gone >= ShownCount || count < ShownCount - gone)
        return false;
    const std::size_t kept = ShownCount - gone;
    const std::size_t lastLength =
        kept == 1 ? LastLength - std::min(LastLength, firstCut) : LastLength;
    const std::string_view last = lines.Line(static_cast<int>(kept - 1));
    if (last.size() < lastLength)
        return false;
    const TOwnEdit own(OwnEdit);
    QTextDocument* const doc = document();
    QTextCursor cursor(doc);
    if (gone > 0 || firstCut > 0) {
        // The first piece of line `gone`, then the piece the cut ends in; a
        // piece cut whole goes with its break, unless it is the line's last.
        QTextBlock block = doc->firstBlock();
        std::size_t number = 0;
        for (std::size_t line = 0; line < gone;) {
            block = block.next();
            if (!BlockContinues[++number])
                ++line;
        }
        std::size_t left = firstCut;
        while (left > 0 && number + 1 < BlockContinues.size() && BlockContinues[number + 1] &&
               static_cast<std::size_t>(block.length() - 1) <= left) {
            left -= static_cast<std::size_t>(block.length() - 1);
            block = block.next();
            ++number;
        }
        cursor.beginEditBlock();
        cursor.setPosition(block.position() + static_cast<int>(left), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
        BlockContinues.erase(BlockContinues.begin(),
                             BlockContinues.begin() + static_cast<std::ptrdiff_t>(number));
        BlockContinues.front() = false;
    }
    QString text;
    std::size_t lastPiece = static_cast<std::size_t>(doc->lastBlock().length() - 1);
    AppendPieces(text, lastPiece, last.substr(lastLength));
    for (std::size_t i = kept; i < count; ++i) {
        text += QLatin1Char('\n');
        BlockContinues.push_back(false);
        lastPiece = 0;
        AppendPieces(text, lastPiece, lines.Line(static_cast<int>(i)));
    }
    if (!text.isEmpty()) {
        cursor.beginEditBlock();
        // Set, not moved: a move places the cursor in its row, which lays
        // the last block out only for the insert to undo.
        cursor.setPosition(doc->characterCount() - 1);
        cursor.insertText(text);
        cursor.endEditBlock();
    }
    ShownCount = count;
    LastLength = lines.Line(static_cast<int>(count - 1)).size();
    return true;
}

void TTransferView::MoveCaretToEnd() {
    // To the end first, and without the text edit's pixel scroll: both the
    // scroll and finding the caret's place walk the blocks from the top row
    // shown, laying out each, and from the old top row that walk would lay
    // out the new lines that scroll past unseen. The whole view is drawn
    // anew after a pass in any case.
    QScrollBar& bar = *verticalScrollBar();
    viewport()->setUpdatesEnabled(false);
    bar.setValue(bar.maximum());
    viewport()->setUpdatesEnabled(true);
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
    // Scrolling to the caret can stop a row short of the end, depending on
    // how the last row meets the bottom edge; at the very end, the slider
    // stays where it is from pass to pass.
    bar.setValue(bar.maximum());
}

bool TTransferView::ShowsEnd() const {
    const QScrollBar& bar = *verticalScrollBar();
    return bar.value() >= bar.maximum();
}

void TTransferView::KeepEndInSight() {
    QScrollBar& bar = *verticalScrollBar();
    bar.setValue(bar.maximum());
    if (std::exchange(EndInSightPending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        // The user scrolled away meanwhile.
        if (!std::exchange(EndInSightPending, false))
            return;
        QScrollBar& settled = *verticalScrollBar();
        settled.setValue(settled.maximum());
    });
}

void TTransferView::resizeEvent(QResizeEvent* event) {
    const bool followed = EndInSightPending || ShowsEnd();
    QPlainTextEdit::resizeEvent(event);
    if (followed)
        KeepEndInSight();
}

void TTransferView::changeEvent(QEvent* event) {
    const bool followed = event->type() == QEvent::FontChange && (EndInSightPending || ShowsEnd());
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Rows.SetFont(font());
    if (followed)
        KeepEndInSight();
}

// The text edit's own drawing, but for the rows' text: a selection, an
// overwrite caret, a placeholder or an input method's text being composed
// leave it all to the text edit.
void TTransferView::paintEvent(QPaintEvent* event) {
    const QTextCursor caret = textCursor();
    const QTextLayout* const caretBlock = caret.block().layout();
    if (caret.hasSelection() || overwriteMode() || !extraSelections().isEmpty() ||
        backgroundVisible() || centerOnScroll() ||
        (!placeholderText().isEmpty() && document()->isEmpty()) || caretBlock == nullptr ||
        !caretBlock->preeditAreaText().isEmpty() || !caretBlock->formats().isEmpty()) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    QPointF offset = contentOffset();
    QRect area = event->rect();
    const QRect viewportRect = viewport()->rect();
    const QTextDocument& doc = *document();
    const qreal documentWidth = doc.documentLayout()->documentSize().width();
    painter.setBrushOrigin(offset);
    // The right margin stays clear, as the text edit keeps it.
    const int right = static_cast<int>(
        std::floor(offset.x() + std::max(static_cast<qreal>(viewportRect.width()), documentWidth) -
                   doc.documentMargin()));
    area.setRight(std::min(area.right(), right));
    painter.setClipRect(area);
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    painter.setPen(context.palette.text().color());
    const bool caretShown =
        !isReadOnly() || textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard);
    const qreal tabStop = doc.defaultTextOption().tabStopDistance();
    // The caret goes over the text, as the text edit draws it.
    QTextLayout* caretLayout = nullptr;
    QPointF caretOffset;
    int caretAt = 0;
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF bounds = blockBoundingRect(block).translated(offset);
        if (block.isVisible() && bounds.bottom() >= area.top() && bounds.top() <= area.bottom()) {
            QTextLayout* const layout = block.layout();
            const QString text = block.text();
            const QPointF origin = offset + layout->position();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine row = layout->lineAt(i);
                const qreal top = origin.y() + row.y();
                if (top > area.bottom() || top + row.height() < area.top())
                    continue;
                if (!Rows.Add(row, text, origin, tabStop))
                    row.draw(&painter, origin);
            }
            const int position = block.position();
            if (caretShown && context.cursorPosition >= position &&
                context.cursorPosition < position + block.length()) {
                caretLayout = layout;
                caretOffset = offset;
                caretAt = context.cursorPosition - position;
            }
        }
        offset.ry() += bounds.height();
        if (offset.y() > viewportRect.height())
            break;
    }
    Rows.Draw(painter);
    if (caretLayout != nullptr)
        caretLayout->drawCursor(&painter, caretOffset, caretAt, cursorWidth());
}

std::unique_ptr<QMenu> TTransferView::ContextMenu(const QPoint& at) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(at));
    for (QAction* action : menu->actions()) {
        // Pasted text would show in the view but never reach the instrument.
        if (action->objectName() == QLatin1String("edit-paste")) {
            menu->removeAction(action);
            continue;
        }
        // The keys that Qt names beside its entries (Ctrl+C, Ctrl+Z, ...)
        // send control characters to the instrument here.
        action->setText(action->text().section(QLatin1Char('\t'), 0, 0));
        action->setShortcut(QKeySequence());
    }
    return menu;
}

void TTransferView::contextMenuEvent(QContextMenuEvent* event) {
    ContextMenu(event->pos())->exec(event->globalPos());
}

bool TTransferView::WriteFile(const QString& fileName, QString& reason) const {
    QSaveFile file(fileName);
    // A folder that only lets an existing file be rewritten still gets the save.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
        return false;
    }
    // The lines as the document shows them, the pieces of each joined.
    std::string text;
    const QTextDocument* const doc = document();
    // A document always holds one block; an empty one alone means no lines.
    if (doc->blockCount() > 1 || !doc->firstBlock().text().isEmpty()) {
        for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next()) {
            if (block.blockNumber() > 0 &&
                !BlockContinues[static_cast<std::size_t>(block.blockNumber())])
                text.append(LineBreak);
            text += ToLatin1(block.text());
        }
        text.append(LineBreak);
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace lm417
