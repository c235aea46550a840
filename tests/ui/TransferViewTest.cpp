// The view against the lines it shows: whatever change it is told, its
// document must end up as showing the lines anew would leave it.

#include "TransferView.h"

#include "LineList.h"
#include "TransferProcessor.h"
#include "ViewLines.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

using namespace lm417;
using lm417::test::ExpectedBlocks;
using lm417::test::ShownLines;

namespace {

// Bytes rich in line breaks and transfer marks, with every other value too;
// with `longLines`, breaks and marks are a hundred times rarer, so many lines
// run past a thousand bytes and are shown in pieces.
std::string RandomStream(std::mt19937& random, std::size_t size, bool longLines = false) {
    static constexpr char Marks[] = {'\r', '\n', '\x1a', '\x1c', '\x02', '\x38', '\x0b', '\x08'};
    std::uniform_int_distribution<int> kind(0, longLines ? 9999 : 99);
    std::uniform_int_distribution<int> mark(0, sizeof Marks - 1);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> text(' ', '~');
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const int k = kind(random);
        if (k < 10)
            bytes += Marks[mark(random)];
        else if (k < 13)
            bytes += "\r\n";
        else if (k < 15)
            bytes += "\x1a\x1c\r\n";
        else if (k < 20)
            bytes += static_cast<char>(any(random));
        else
            bytes += static_cast<char>(text(random));
    }
    return bytes;
}

// Counts the paint events a widget gets.
class TPaintCounter final : public QObject {
public:
    explicit TPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The view showing lines of its own, told of each change as after a pass.
struct TShown {
    void Load(std::string_view bytes) {
        List.Load(bytes);
        Tell();
    }
    void Reload(std::string_view bytes, std::size_t unchangedPrefix, std::size_t droppedFront) {
        List.Reload(bytes, unchangedPrefix, droppedFront);
        Tell();
    }
    void Tell() { View.Show(List, List.TakeChange()); }

    TTransferView View;
    TLineList List;
};

} // namespace

class TransferViewTest : public QObject {
    Q_OBJECT

private slots:
    // A processor shown in the real view, fed random chunks past the trim
    // threshold: after every chunk the view shows the processor's lines, as
    // they would show loaded anew, though it was told only what changed.
    void ViewEqualsFullReloadOnRandomStreams_data() {
        QTest::addColumn<bool>("longLines");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("short lines") << false << false;
        QTest::newRow("long lines") << true << false;
        QTest::newRow("one line longer than the buffer") << true << true;
    }
    void ViewEqualsFullReloadOnRandomStreams() {
        QFETCH(bool, longLines);
        QFETCH(bool, oneLine);
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::mt19937 random(seed);
            QTemporaryDir viewFolder;
            TTransferView view;
            TTransferProcessor viewSide(&view);
            viewSide.SetDownloadFolder(viewFolder.path().toStdString());
            int inPlace = 0;

            std::string stream = RandomStream(random, TrimThreshold + 80000, longLines);
            if (oneLine)
                std::ranges::replace_if(
                    stream, [](char c) { return c == '\r' || c == '\n'; }, '.');
            std::uniform_int_distribution<std::size_t> chunkSize(1, 4000);
            std::size_t largest = 0;
            for (std::size_t at = 0, pass = 0; at < stream.size(); ++pass) {
                const std::string_view chunk =
                    std::string_view(stream).substr(at, chunkSize(random));
                at += chunk.size();
                const int blocks = view.document()->blockCount();
                const QTextBlock first = view.document()->firstBlock();
                viewSide.DataReceived(Bytes(chunk));
                const TLineList& list = viewSide.TransferLines();
                // The document kept its first block: the change was applied
                // in place, not by a reload.
                inPlace += blocks > 1 && view.document()->firstBlock() == first;
                if (ShownLines(view) != ExpectedBlocks(list)) {
                    QFAIL(qPrintable(QStringLiteral("seed %1, pass %2: the view differs from a "
                                                    "full reload")
                                         .arg(seed)
                                         .arg(pass)));
                }
                largest = std::max(largest, viewSide.TransferBuffer().size());
            }
            // The front of the text was cut, not only its end grown.
            QVERIFY(largest > TrimmedSize);
            QCOMPARE_GT(inPlace, 0);
        }
    }

    // A text loaded after another shows what it would show loaded alone,
    // whatever it kept of the first; told only of the change where the second
    // is the first with its front cut and bytes appended.
    void LoadAfterLoad_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("grows by lines")
            << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\nc\r\nd");
        QTest::newRow("last line grows") << QByteArray("a\r\nb") << QByteArray("a\r\nbcd\r\ne");
        QTest::newRow("front lines go")
            << QByteArray("a\r\nb\r\nc\r\n") << QByteArray("c\r\nd\r\n");
        QTest::newRow("front cut mid-line")
            << QByteArray("abc\r\ndef\r\nghi") << QByteArray("ef\r\nghij\r\nk");
        QTest::newRow("cut between CR and LF")
            << QByteArray("ab\r\ncd\r\nef") << QByteArray("\ncd\r\nefg");
        QTest::newRow("CR completed by LF") << QByteArray("ab\rcd\r") << QByteArray("ab\rcd\r\nx");
        QTest::newRow("middle changed") << QByteArray("a\nb\nc\n") << QByteArray("a\nX\nc\nd\n");
        QTest::newRow("last line shrinks") << QByteArray("a\nbcd") << QByteArray("a\nbc");
        QTest::newRow("repeated lines")
            << QByteArray("x\nx\nx\nx\n") << QByteArray("x\nx\nx\nx\nx\n");
        QTest::newRow("to empty") << QByteArray("a\nb\n") << QByteArray("");
        QTest::newRow("from empty") << QByteArray("") << QByteArray("a\nb\n");
        QTest::newRow("one empty line") << QByteArray("a\nb\n") << QByteArray("\r\n");
    }
    void LoadAfterLoad() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        const std::string first = before.toStdString();
        const std::string second = after.toStdString();
        TLineList list;
        list.Load(second);
        for (std::size_t dropped = 0; dropped <= first.size(); ++dropped) {
            TShown shown;
            shown.Load(first);
            const std::string_view kept = std::string_view(first).substr(dropped);
            if (second.starts_with(kept))
                shown.Reload(second, kept.size(), dropped);
            else
                shown.Load(second);
            QVERIFY(ShownLines(shown.View) == ExpectedBlocks(list));
        }
    }

    // What the user typed shows, and a save writes it, until the next pass,
    // which shows the lines as received, though it only told what it added.
    void TypingLastsUntilTheNextPass() {
        TShown shown;
        TTransferView& view = shown.View;
        shown.Load("abc\r\ndef\r\n");
        view.moveCursor(QTextCursor::End);
        QTest::keyClicks(&view, "xy");
        QVERIFY((ShownLines(view) == std::vector<std::string>{"abc", "defxy"}));
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("saved.txt"));
        QString reason;
        QVERIFY2(view.WriteFile(file, reason), qPrintable(reason));
        std::ifstream in(file.toStdString(), std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}),
                 std::string("abc\r\ndefxy\r\n"));
        shown.Reload("abc\r\ndef\r\nghi\r\n", 10, 0);
        QVERIFY((ShownLines(view) == std::vector<std::string>{"abc", "def", "ghi"}));
    }

    // A line longer than a piece shows in pieces of at most PieceLength: a
    // piece ends after the last blank within its second half, else where it
    // is full. The view reads such a line back as one.
    void LongLinesShowInPieces() {
        constexpr auto Full = static_cast<int>(TTransferView::PieceLength);
        std::string words;
        while (words.size() < 5000)
            words += "abcdefghi ";
        const std::string solid(5000, 'x');
        // The only blank falls in the first half of the first piece.
        const std::string early = std::string(100, 'y') + ' ' + std::string(1500, 'z');
        TShown shown;
        TTransferView& view = shown.View;
        shown.Load("first\r\n" + words + "\r\n" + solid + "\r\n" + early + "\r\nlast");
        QVERIFY(
            (ShownLines(view) == std::vector<std::string>{"first", words, solid, early, "last"}));
        std::vector<std::vector<int>> pieces;
        for (QTextBlock block = view.document()->firstBlock(); block.isValid();
             block = block.next()) {
            if (!view.BlockContinuesLine(block.blockNumber()))
                pieces.emplace_back();
            pieces.back().push_back(block.length() - 1);
        }
        // Words of nine letters and a blank: each full piece ends after the
        // blank at 1,020.
        QVERIFY((pieces == std::vector<std::vector<int>>{{5},
                                                         {1020, 1020, 1020, 1020, 920},
                                                         {Full, Full, Full, Full, 5000 - 4 * Full},
                                                         {Full, 1601 - Full},
                                                         {4}}));
    }

    // What the user types into a long line, by the keys, reads back as the
    // lines it makes: a break typed within a piece ends the line there and
    // the rest of the line stays one; removing the break between two pieces
    // changes no line; removing a line's break joins two lines.
    void TypingIntoALongLine() {
        const std::string solid(3000, 'x');
        struct TCase {
            const char* Name;
            int Block;
            int Offset;
            int AnchorBlock; // -1: no selection
            int AnchorOffset;
            Qt::Key Key;
            std::vector<std::string> Expected;
        };
        const std::vector<TCase> cases = {
            {"letter at the end", 3, 952, -1, 0, Qt::Key_Q, {"a", solid + "q", "b"}},
            {"break within a piece",
             2,
             10,
             -1,
             0,
             Qt::Key_Return,
             {"a", solid.substr(0, 1034), solid.substr(1034), "b"}},
            {"backspace between pieces", 3, 0, -1, 0, Qt::Key_Backspace, {"a", solid, "b"}},
            {"delete between pieces", 1, 1024, -1, 0, Qt::Key_Delete, {"a", solid, "b"}},
            {"backspace joins lines", 1, 0, -1, 0, Qt::Key_Backspace, {"a" + solid, "b"}},
            {"delete joins lines", 3, 952, -1, 0, Qt::Key_Delete, {"a", solid + "b"}},
            {"letter over pieces",
             2,
             4,
             1,
             1020,
             Qt::Key_Q,
             {"a", solid.substr(0, 1020) + "q" + solid.substr(1028), "b"}},
        };
        for (const TCase& c : cases) {
            TShown shown;
            TTransferView& view = shown.View;
            shown.Load("a\r\n" + solid + "\r\nb");
            QCOMPARE(view.document()->blockCount(), 5);
            QTextCursor cursor(view.document());
            const QTextDocument& doc = *view.document();
            if (c.AnchorBlock >= 0)
                cursor.setPosition(doc.findBlockByNumber(c.AnchorBlock).position() +
                                   c.AnchorOffset);
            cursor.setPosition(doc.findBlockByNumber(c.Block).position() + c.Offset,
                               c.AnchorBlock >= 0 ? QTextCursor::KeepAnchor
                                                  : QTextCursor::MoveAnchor);
            view.setTextCursor(cursor);
            QTest::keyClick(&view, c.Key);
            QVERIFY2(ShownLines(view) == c.Expected, c.Name);
        }
    }

    // Copied text breaks where the lines break, not between pieces.
    void CopyJoinsPieces() {
        const std::string solid(3000, 'x');
        TShown shown;
        TTransferView& view = shown.View;
        shown.Load("ab\r\n" + solid + "\r\ncd");
        QCOMPARE(view.document()->blockCount(), 5);
        const QString expected = QString::fromStdString("b\n" + solid + "\nc");
        QTextCursor cursor(view.document());
        cursor.setPosition(1);
        cursor.setPosition(view.document()->lastBlock().position() + 1, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        view.copy();
        QCOMPARE(QApplication::clipboard()->text(), expected);
        // From within the second piece to its end, the break after it
        // included.
        cursor.setPosition(view.document()->findBlockByNumber(2).position() + 1000);
        cursor.setPosition(view.document()->findBlockByNumber(3).position(),
                           QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        view.copy();
        QCOMPARE(QApplication::clipboard()->text(), QString(24, QLatin1Char('x')));
    }

    // Passes at a full buffer move the scroll bar's range by some lines but
    // leave its slider at the bottom, and it is not redrawn for them; it is
    // while the text still grows, and when the slider moves.
    void ScrollBarRedrawsOnlyWhenItsSliderMoves() {
        TTransferView view;
        view.resize(685, 330);
        view.show();
        TTransferProcessor processor(&view);
        std::string readings;
        for (int n = 0; readings.size() < TrimThreshold + 40000; ++n)
            readings += std::to_string(n) + "\t12.5\tmV\r\n";
        const auto feed = [&](std::size_t from, std::size_t size) {
            processor.DataReceived(Bytes(std::string_view(readings).substr(from, size)));
            QApplication::processEvents();
        };
        QScrollBar& bar = *view.verticalScrollBar();
        TPaintCounter paints(bar);
        std::size_t at = 0;
        for (; at < 4000; at += 200)
            feed(at, 200);
        QCOMPARE_GT(paints.Count, 5);

        feed(at, TrimThreshold);
        at += TrimThreshold;
        const int range = bar.maximum();
        paints.Count = 0;
        for (; at + 1000 <= readings.size(); at += 1000)
            feed(at, 1000);
        QCOMPARE_NE(bar.maximum(), range);
        QCOMPARE(bar.value(), bar.maximum());
        QCOMPARE(paints.Count, 0);

        bar.setValue(0);
        QTRY_COMPARE_GT(paints.Count, 0);
    }

    // Every byte but CR and LF shows as itself and reads back unchanged,
    // 0xA0 included (which a plain-text export would turn into a space).
    void EveryByteValueRoundTrips() {
        std::string line;
        for (int b = 1; b < 256; ++b) {
            if (b != '\r' && b != '\n')
                line += static_cast<char>(b);
        }
        line += '\0';
        TShown shown;
        TTransferView& view = shown.View;
        shown.Load(line + "\r\n" + line);
        QVERIFY((ShownLines(view) == std::vector<std::string>{line, line}));
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("saved.txt"));
        QString reason;
        QVERIFY2(view.WriteFile(file, reason), qPrintable(reason));
        std::ifstream in(file.toStdString(), std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}),
                 line + "\r\n" + line + "\r\n");
    }

    // The view's own menu, on a right click and on the keyboard's menu key,
    // in whatever window shows the view: no Paste, whose text would never
    // reach the instrument, and no keys beside the entries, since Ctrl+C
    // and the like go to the instrument.
    void OwnMenuHasNoPasteAndNamesNoKeys() {
        TShown text;
        TTransferView& view = text.View;
        text.Load("abc\r\n");
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.selectAll();
        for (QWidget* target : {view.viewport(), static_cast<QWidget*>(&view)}) {
            QStringList shown;
            QStringList names;
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
                QWidget* popup = QApplication::activePopupWidget();
                for (const QAction* action : popup->actions()) {
                    if (!action->isSeparator())
                        shown << action->text() + action->shortcut().toString();
                    names << action->objectName();
                }
                popup->close();
            });
            QContextMenuEvent click(target == &view ? QContextMenuEvent::Keyboard
                                                    : QContextMenuEvent::Mouse,
                                    QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(target, &click);
            QTRY_VERIFY(!shown.isEmpty());
            QVERIFY2(names.contains(QStringLiteral("edit-copy")), qPrintable(names.join(u'|')));
            QVERIFY(!names.contains(QStringLiteral("edit-paste")));
            for (const QString& entry : shown) {
                QVERIFY2(!entry.contains(QLatin1Char('\t')) &&
                             !entry.contains(QStringLiteral("Ctrl")),
                         qPrintable(entry));
                QVERIFY2(!entry.contains(QStringLiteral("Paste")), qPrintable(entry));
            }
        }
    }

    // The rows drawn as runs of glyphs look exactly as the text edit's own
    // drawing of them: tabs, wrapped rows, pieces of a long line, every byte
    // value (control bytes are left to the layout), the caret at the end and
    // within a row, at the end of the text and scrolled to the middle, and
    // on a right-to-left desktop. An extra selection that selects nothing
    // changes no pixel of the text edit's drawing, but makes the view leave
    // all of it to the text edit.
    void RowsLookAsTheTextEditDrawsThem() {
        QApplication::setCursorFlashTime(0);
        std::string bytes;
        for (int n = 0; n < 300; ++n) {
            bytes += std::to_string(1000000 + n) + "\t12:" + std::to_string(n % 60) + "\t" +
                     std::to_string(20 + n % 7) + ".5\t6.51\t" + std::to_string(380 + n) + "\r\n";
            if (n % 40 == 7) {
                for (int b = 1; b < 256; ++b) {
                    if (b != '\r' && b != '\n')
                        bytes += static_cast<char>(b);
                }
                bytes += "\r\n";
            }
            if (n % 50 == 20)
                bytes += std::string(3000, 'w') + " end of a long line\r\n";
        }
        bytes += "last\tline";
        TShown shown;
        TTransferView& view = shown.View;
        view.ApplyViewSettings();
        view.resize(685, 330);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        view.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        shown.Load(bytes);
        QApplication::processEvents();
        const auto compare = [&view](const char* where) {
            view.setExtraSelections({});
            const QImage rows = view.viewport()->grab().toImage();
            QTextEdit::ExtraSelection nothing;
            nothing.cursor = QTextCursor(view.document());
            view.setExtraSelections({nothing});
            const QImage own = view.viewport()->grab().toImage();
            view.setExtraSelections({});
            QCOMPARE(rows.size(), own.size());
            int differing = 0;
            for (int y = 0; y < own.height(); ++y) {
                for (int x = 0; x < own.width(); ++x)
                    differing += rows.pixel(x, y) != own.pixel(x, y) ? 1 : 0;
            }
            QVERIFY2(differing == 0,
                     qPrintable(QStringLiteral("%1: %2 pixels differ").arg(where).arg(differing)));
            // Text was drawn: the view holds more than its background.
            int inked = 0;
            for (int y = 0; y < own.height(); ++y) {
                for (int x = 0; x < own.width(); ++x)
                    inked += own.pixel(x, y) != own.pixel(0, 0) ? 1 : 0;
            }
            QVERIFY2(inked > 1000, where);
        };
        compare("at the end");
        QVERIFY(view.viewport()->rect().contains(view.cursorRect()));
        QScrollBar& bar = *view.verticalScrollBar();
        for (const int at : {bar.maximum() / 2, bar.maximum() / 7, 0}) {
            bar.setValue(at);
            QApplication::processEvents();
            compare("scrolled");
        }
        // The caret within a row of tabs, in sight.
        QTextCursor within(view.document()->findBlockByNumber(3));
        within.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 9);
        view.setTextCursor(within);
        view.ensureCursorVisible();
        QApplication::processEvents();
        compare("caret within a row");
        // A right-to-left desktop: the instrument's Latin-1 rows still run
        // from the left.
        view.setLayoutDirection(Qt::RightToLeft);
        QApplication::processEvents();
        compare("right to left");
        QApplication::setCursorFlashTime(1000);
    }

    // Passes at a full buffer, each bringing more lines than the view
    // shows: after each, the view shows what a plain text edit holding the
    // same text shows scrolled to its end, the newest line in the bottom row.
    void FollowsTheNewestLineAtAFullBuffer() {
        TTransferView view;
        view.ApplyViewSettings();
        view.resize(685, 330);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TTransferProcessor processor(&view);
        QPlainTextEdit plain;
        plain.setFont(view.font());
        plain.setTabStopDistance(view.tabStopDistance());
        plain.resize(view.size());
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        std::string readings;
        for (int n = 0; readings.size() < TrimThreshold + 30000; ++n)
            readings += std::to_string(1000000 + n) + "\t" + std::to_string(n % 60) + "\t21.5\t" +
                        std::to_string(380 + n % 211) + "\r\n";
        std::size_t at = 0;
        const auto feed = [&](std::size_t size) {
            processor.DataReceived(Bytes(std::string_view(readings).substr(at, size)));
            at += size;
            QApplication::processEvents();
        };
        feed(TrimThreshold);
        const int rowHeight = QFontMetrics(view.font()).lineSpacing();
        for (int pass = 0; pass < 12; ++pass) {
            feed(1150);
            QString text;
            for (QTextBlock block = view.document()->firstBlock(); block.isValid();
                 block = block.next())
                text += block.text() + (block.next().isValid() ? QStringLiteral("\n") : QString());
            plain.setPlainText(text);
            plain.verticalScrollBar()->setValue(plain.verticalScrollBar()->maximum());
            QApplication::processEvents();
            // The newest line stands in the bottom row.
            QTextCursor end(view.document());
            end.movePosition(QTextCursor::End);
            const QRect newest = view.cursorRect(end);
            QVERIFY2(newest.bottom() < view.viewport()->height() &&
                         newest.bottom() >= view.viewport()->height() - 2 * rowHeight,
                     qPrintable(QStringLiteral("pass %1: the newest line ends at %2 of %3")
                                    .arg(pass)
                                    .arg(newest.bottom())
                                    .arg(view.viewport()->height())));
            const QImage shown = view.viewport()->grab().toImage();
            const QImage expected = plain.viewport()->grab().toImage();
            QVERIFY2(shown == expected,
                     qPrintable(QStringLiteral("pass %1: the view differs from a plain text "
                                               "edit scrolled to its end")
                                    .arg(pass)));
        }
    }

    // Lines added and taken at the front, as a split does, show as told.
    void LinesAddedAndTakenShowAsTold() {
        TShown shown;
        shown.List.Add("Done.");
        shown.Tell();
        QVERIFY((ShownLines(shown.View) == std::vector<std::string>{"Done."}));
        shown.Load("FS\r\nABC123\r\n\x1a\x1c\r\nxyz");
        shown.List.DeleteFirst();
        shown.List.DeleteFirst();
        shown.List.Add("Done.");
        shown.Tell();
        QVERIFY((ShownLines(shown.View) == std::vector<std::string>{"\x1a\x1c", "xyz", "Done."}));
        shown.List.DeleteFirst();
        shown.List.DeleteFirst();
        shown.List.DeleteFirst();
        shown.Tell();
        QVERIFY((ShownLines(shown.View) == std::vector<std::string>{""}));
        QCOMPARE(shown.View.document()->characterCount(), 1);
    }

    // Tab moves the focus until the first reload applies the settings; then
    // tabs are text, with stops 60 points apart.
    void SettingsFontAndCaret() {
        // Run once more for each common monospace family made the desktop's
        // one (tests/ui/CMakeLists.txt): the family must really be it.
        const QString desktopMonospace = qEnvironmentVariable("LM417_DESKTOP_MONOSPACE");
        if (!desktopMonospace.isEmpty()) {
            if (!QFontDatabase::families().contains(desktopMonospace))
                QSKIP(qPrintable(desktopMonospace + QStringLiteral(" is not installed")));
            QCOMPARE(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family(),
                     desktopMonospace);
        }
        TShown shown;
        TTransferView& view = shown.View;
        QVERIFY(view.tabChangesFocus());
        QVERIFY(view.font().bold());
        QCOMPARE(view.font().pixelSize(), 13);
        // The instrument's columns line up only if every character it can
        // send is as wide as every other, whatever the desktop's fonts.
        const QFontMetrics metrics(view.font());
        const int width = metrics.horizontalAdvance(QLatin1Char('i'));
        qInfo("view font: %s, %d px a character", qPrintable(QFontInfo(view.font()).family()),
              width);
        QVERIFY(width > 0);
        for (int code = 0x20; code <= 0xFF; ++code) {
            if (code >= 0x7F && code < 0xA0)
                continue;
            const QChar character(static_cast<char16_t>(code));
            QVERIFY2(metrics.horizontalAdvance(character) == width,
                     qPrintable(QStringLiteral("%1 is %2 px wide, i is %3 px")
                                    .arg(character)
                                    .arg(metrics.horizontalAdvance(character))
                                    .arg(width)));
        }
        view.ApplyViewSettings();
        QVERIFY(!view.tabChangesFocus());
        QCOMPARE(view.tabStopDistance(), 60.0 * view.logicalDpiX() / 72.0);

        view.resize(300, 120);
        view.show();
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        view.moveCursor(QTextCursor::Start);
        shown.Load(text + "last");
        // Every line but the last ends in one break, CR LF no longer.
        QCOMPARE(view.textCursor().position(), static_cast<int>(text.size() - 200 + 4));
        QVERIFY(view.textCursor().atEnd());
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
        QVERIFY(view.viewport()->rect().contains(view.cursorRect()));
    }
};

QTEST_MAIN(TransferViewTest)
#include "TransferViewTest.moc"
