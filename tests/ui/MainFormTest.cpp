// The main window on the offscreen platform, against pseudo-terminals linked
// as COM ports in a private ports folder. Boxes and dialogs are answered by
// TFakeDialogs; everything else is the real window.

#include "FakeDialogs.h"
#include "LineList.h"
#include "PartFileName.h"
#include "PortLinks.h"
#include "Pty.h"
#include "TransferProcessor.h"
#include "ViewLines.h"
#include "main.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

using namespace lm417;
using namespace lm417::test;

namespace {

// The transfer of the split example: two parts, ABC123 and (by the split's
// rule that the line after a marker is not copied) 7.0.
constexpr std::string_view TwoPartTransfer{"\x1c\r\nABC123\r\n1.5\r\n2.5\r\nEND\r\n\x1a\x1c\r\n"
                                           "XYZ\r\n7.0\r\n8.0\r\nEND\r\n\x1a\r\n"};

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TPortLinks> Links;
    std::unique_ptr<TPty> Instrument;
    std::unique_ptr<QTemporaryDir> Folder;
    TFakeDialogs Dialogs;
    std::unique_ptr<TMainForm> Form;

    void Start() {
        Form = std::make_unique<TMainForm>(Dialogs);
        Form->show();
        Form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    }
    QString Status() const { return Form->StatusPanel1.text(); }
    void Type(Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::sendKeyEvent(QTest::Click, &Form->RichEdit1, key, text, modifiers);
    }
    // The view has shown the instrument's bytes once they are its last line.
    void Receive(std::string_view bytes, const std::string& lastLine) {
        Instrument->Send(bytes);
        QTRY_VERIFY(test::LastShownLine(Form->RichEdit1) == lastLine);
    }

private slots:
    void init() {
        Links = std::make_unique<TPortLinks>();
        Instrument = std::make_unique<TPty>(TPty::TLine::Raw);
        Links->Link("COM1", Instrument->SlavePath());
        Folder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(Folder->path()));
        Dialogs = TFakeDialogs();
    }
    void cleanup() {
        Form.reset();
        Instrument.reset();
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        Folder.reset();
        Links.reset();
    }

    void StartsConnectedAndSendsOneCarriageReturn() {
        Start();
        QCOMPARE(Instrument->ReceiveUntil("\r"), std::string("\r"));
        QCOMPARE(Status(), QStringLiteral("Connected:    Baud=9600    Port=COM1"));
        QCOMPARE(Form->windowTitle(), QStringLiteral("LM-417 RS-232 Data Transfer V1.417"));
        QVERIFY(!Form->actConnect.isEnabled());
        QVERIFY(Form->actDisconnect.isEnabled());
        QVERIFY(Form->actCommSettings.isEnabled());
        QVERIFY(Dialogs.Messages.isEmpty());

        Form->actDisconnect.trigger();
        QCOMPARE(Status(), QStringLiteral("Disconnected:    Baud=9600    Port=COM1"));
        QVERIFY(Form->actConnect.isEnabled());
        QVERIFY(!Form->actDisconnect.isEnabled());

        QTest::keySequence(Form.get(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(Instrument->ReceiveUntil("\r"), std::string("\r"));
        QCOMPARE(Status(), QStringLiteral("Connected:    Baud=9600    Port=COM1"));
        QTest::keySequence(Form.get(), QKeySequence(Qt::CTRL | Qt::Key_D));
        QCOMPARE(Status(), QStringLiteral("Disconnected:    Baud=9600    Port=COM1"));
        QVERIFY(Dialogs.Errors.isEmpty());
    }

    // The port is missing: the box comes before the window shows, and the
    // window then offers Connect.
    void StartsDisconnectedWhenThePortWillNotOpen() {
        Links->Link("COM1", Links->Folder() + "/unplugged");
        Form = std::make_unique<TMainForm>(Dialogs);
        QCOMPARE(Dialogs.Messages.size(), 1);
        QVERIFY(Dialogs.Messages[0].startsWith(
            QStringLiteral("Error opening comm port. Port already in use?")));
        QVERIFY(!Dialogs.ShownWhileWindowVisible);
        QCOMPARE(Status(), QStringLiteral("Disconnected:    Baud=9600    Port=COM1"));
        QVERIFY(Form->actConnect.isEnabled());
        QVERIFY(!Form->actDisconnect.isEnabled());
    }

    // Also after the window was wide (maximised, then restored): it gets
    // narrow again, and the panel follows.
    void StatusPanelLeavesTheLastHundredPixels() {
        Start();
        for (const int width : {685, 1218, 685, 400, 160}) {
            Form->resize(width, 394);
            QTRY_COMPARE(Form->width(), std::max(width, Form->minimumWidth()));
            QTRY_COMPARE(Form->StatusPanel1.width(), Form->StatusBar1.width() - 100);
        }
    }

    // At its smallest the window still shows both menus and the whole status
    // line, also the longest a port of the dialog gives.
    void SmallestWindowShowsMenusAndStatusWhole() {
        Start();
        Form->actDisconnect.trigger();
        Dialogs.OnSettings = [](TCommSettingsForm& form) {
            form.SetPortName("COM8");
            form.SetBaudRate(115200);
            return mrOk;
        };
        Form->actCommSettings.trigger();
        QCOMPARE(Status(), QStringLiteral("Disconnected:    Baud=115200    Port=COM8"));
        Form->resize(1, 1);
        QTRY_COMPARE(Form->size(), Form->minimumSize());
        QTRY_COMPARE(Form->StatusPanel1.width(), Form->StatusBar1.width() - 100);
        const QFontMetrics metrics(Form->StatusPanel1.font());
        QVERIFY2(metrics.horizontalAdvance(Status()) <= Form->StatusPanel1.contentsRect().width(),
                 qPrintable(QStringLiteral("%1 px of text in %2 px")
                                .arg(metrics.horizontalAdvance(Status()))
                                .arg(Form->StatusPanel1.contentsRect().width())));
        QMenuBar& bar = *Form->menuBar();
        for (QMenu* menu : {&Form->File1, &Form->Communication1}) {
            const QRect place = bar.actionGeometry(menu->menuAction());
            QVERIFY2(place.isValid() && bar.rect().contains(place), qPrintable(menu->title()));
        }
        QVERIFY(Form->RichEdit1.viewport()->height() >=
                Form->RichEdit1.fontMetrics().lineSpacing() * 3);
    }

    // The newest line stays in sight through maximise, restore, resize and a
    // new font, while the user has not scrolled away; once scrolled away the
    // view stays there.
    void ViewKeepsTheNewestLineInSightThroughResizes() {
        Start();
        std::string lines;
        for (int i = 1; i <= 300; ++i)
            lines += "line " + std::to_string(i) +
                     " of a long listing that wraps in a narrow window\r\n";
        lines += "the newest line";
        Receive(lines, "the newest line");
        TTransferView& view = Form->RichEdit1;
        const auto endInSight = [&view] {
            QTextCursor end = view.textCursor();
            end.movePosition(QTextCursor::End);
            const QRect caret = view.cursorRect(end);
            return caret.top() >= 0 && caret.bottom() <= view.viewport()->height();
        };
        QTRY_VERIFY(endInSight());
        const QSize first = Form->size();
        Form->showMaximized();
        QTRY_VERIFY(Form->width() > first.width());
        QTRY_VERIFY(endInSight());
        Form->showNormal();
        QTRY_COMPARE(Form->size(), first);
        QTRY_VERIFY(endInSight());
        for (const QSize size : {QSize(1100, 700), QSize(420, 260), first}) {
            Form->resize(size);
            QTRY_COMPARE(Form->size(), size.expandedTo(Form->minimumSize()));
            QTRY_VERIFY2(endInSight(),
                         qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        }
        QFont bigger = view.font();
        if (bigger.pixelSize() > 0)
            bigger.setPixelSize(bigger.pixelSize() * 2);
        else
            bigger.setPointSizeF(bigger.pointSizeF() * 2);
        const int rowsBefore = view.viewport()->height() / view.fontMetrics().lineSpacing();
        view.setFont(bigger);
        QVERIFY(view.viewport()->height() / view.fontMetrics().lineSpacing() < rowsBefore);
        QTRY_VERIFY(endInSight());

        // The user drags the slider to the top.
        view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        Form->resize(900, 500);
        QTRY_COMPARE(Form->size(), QSize(900, 500));
        QTest::qWait(200);
        QVERIFY(!endInSight());
        QVERIFY(view.verticalScrollBar()->value() < view.verticalScrollBar()->maximum() / 2);
    }

    // Hovering Port Settings in its menu leaves the status line in place.
    void StatusLineStaysWhileAMenuItemIsHovered() {
        Start();
        Form->actCommSettings.showStatusText(&Form->Communication1);
        QVERIFY(Form->StatusBar1.currentMessage().isEmpty());
        QVERIFY(Form->StatusPanel1.isVisible());
        QCOMPARE(Form->actCommSettings.toolTip(), QStringLiteral("Set the Comm Port"));
    }

    // Text pasted from the view's menu would never reach the instrument, so
    // the menu has no Paste; copying stays.
    // Nor does it name keys beside its entries: Ctrl+C, Ctrl+Z and the like
    // send control characters to the instrument here.
    void ViewMenuHasNoPasteAndNamesNoKeys() {
        Start();
        Receive("abc\r\n", "abc");
        Form->RichEdit1.selectAll();
        const std::unique_ptr<QMenu> menu = Form->RichEdit1.ContextMenu(QPoint(10, 10));
        QStringList names;
        for (const QAction* action : menu->actions()) {
            names << action->objectName();
            QVERIFY2(!action->text().contains(QLatin1Char('\t')), qPrintable(action->text()));
            QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
        }
        QVERIFY(names.contains(QStringLiteral("edit-copy")));
        QVERIFY(names.contains(QStringLiteral("select-all")));
        QVERIFY(!names.contains(QStringLiteral("edit-paste")));

        // The menu a right click brings up, which the window system sends
        // to the view's viewport, and the one of the keyboard's menu key.
        Form->RichEdit1.setFocus();
        QTRY_VERIFY(Form->RichEdit1.hasFocus());
        for (QWidget* target :
             {Form->RichEdit1.viewport(), static_cast<QWidget*>(&Form->RichEdit1)}) {
            // Whichever menu comes up, shown modally or not, is read and closed.
            QStringList shown;
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
                QWidget* popup = QApplication::activePopupWidget();
                for (const QAction* action : popup->actions())
                    shown << action->text();
                popup->close();
            });
            QContextMenuEvent click(target == &Form->RichEdit1 ? QContextMenuEvent::Keyboard
                                                               : QContextMenuEvent::Mouse,
                                    QPoint(10, 10), target->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(target, &click);
            QTRY_VERIFY(!shown.isEmpty());
            for (const QString& text : shown) {
                QVERIFY2(!text.contains(QLatin1Char('\t')), qPrintable(text));
                QVERIFY2(!text.contains(QStringLiteral("Paste")), qPrintable(text));
            }
        }
    }

    // Alt with a letter that opens no menu sends nothing and types nothing:
    // the view shows only what went to the instrument.
    void AltWithALetterTypesNothing() {
        Start();
        QCOMPARE(Instrument->ReceiveUntil("\r"), std::string("\r"));
        Form->RichEdit1.setFocus();
        Type(Qt::Key_A, QStringLiteral("a"));
        Type(Qt::Key_Q, QStringLiteral("q"), Qt::AltModifier);
        Type(Qt::Key_Q, QStringLiteral("Q"), Qt::AltModifier | Qt::ShiftModifier);
        Type(Qt::Key_M, QStringLiteral("m"), Qt::MetaModifier);
        Type(Qt::Key_Z, QStringLiteral("z"));
        QCOMPARE(Instrument->ReceiveUntil("z"), std::string("az"));
        QCOMPARE(Form->RichEdit1.toPlainText(), QStringLiteral("az"));
        QVERIFY(Dialogs.Errors.isEmpty());
    }

    // Nor do the keys that paste put text into the view: Ctrl+V sends its
    // control character, as Ctrl with any letter does, and Shift+Insert
    // sends nothing.
    void PasteKeysPutNothingInTheView() {
        Start();
        QCOMPARE(Instrument->ReceiveUntil("\r"), std::string("\r"));
        QApplication::clipboard()->setText(QStringLiteral("PASTED"));
        Form->RichEdit1.setFocus();
        Type(Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
        Type(Qt::Key_Insert, QString(), Qt::ShiftModifier);
        QCOMPARE(Form->RichEdit1.toPlainText(), QString());
        Type(Qt::Key_Z, "z");
        QCOMPARE(Instrument->ReceiveUntil("z"), std::string("\x16z"));
    }

    // Dead keys and compose sequences come as the input method's commit:
    // sent as typed, the full stop kept back, beyond Latin-1 refused.
    void InputMethodCommits_data() {
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("errors");
        QTest::newRow("e acute") << "\u00e9" << QByteArray("\xe9") << "\u00e9" << 0;
        QTest::newRow("o circumflex and full stop")
            << "\u00f4." << QByteArray("\xf4") << "\u00f4." << 0;
        QTest::newRow("beyond Latin-1") << "\u0151" << QByteArray() << "" << 1;
    }
    void InputMethodCommits() {
        QFETCH(QString, commit);
        QFETCH(QByteArray, sent);
        QFETCH(QString, shown);
        QFETCH(int, errors);
        Start();
        QCOMPARE(Instrument->ReceiveUntil("\r"), std::string("\r"));
        Form->RichEdit1.setFocus();
        QInputMethodEvent event;
        event.setCommitString(commit);
        QCoreApplication::sendEvent(&Form->RichEdit1, &event);
        QCOMPARE(Form->RichEdit1.toPlainText(), shown);
        QCOMPARE(Dialogs.Errors.size(), errors);
        Type(Qt::Key_Z, "z");
        QCOMPARE(Instrument->ReceiveUntil("z"), sent.toStdString() + "z");
    }

    // Each key, then a sentinel 'z' whose arrival shows that everything the
    // key sent has come before it.
    void FormKeyPress_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("dataFirst");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("shown");
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("letter") << int(Qt::Key_A) << "a" << none << false << QByteArray("a")
                                << QStringList{"a"};
        QTest::newRow("full stop")
            << int(Qt::Key_Period) << "." << none << false << QByteArray() << QStringList{"."};
        QTest::newRow("Enter") << int(Qt::Key_Return) << "\r" << none << false << QByteArray("\r")
                               << QStringList{"", ""};
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << "\x02" << ctrl << false << QByteArray("\x02")
                                << QStringList{""};
        QTest::newRow("Esc") << int(Qt::Key_Escape) << "\x1b" << none << false << QByteArray("\x1b")
                             << QStringList{""};
        QTest::newRow("Latin-1 letter") << int(Qt::Key_Eacute) << "\u00e9" << none << false
                                        << QByteArray("\xe9") << QStringList{"\u00e9"};
        QTest::newRow("Tab before data")
            << int(Qt::Key_Tab) << "\t" << none << false << QByteArray() << QStringList{""};
        QTest::newRow("Tab after data") << int(Qt::Key_Tab) << "\t" << none << true
                                        << QByteArray("\t") << QStringList{"data\t"};
        QTest::newRow("Ctrl+O, Connect disabled")
            << int(Qt::Key_O) << "\x0f" << ctrl << false << QByteArray() << QStringList{""};
        QTest::newRow("Delete") << int(Qt::Key_Delete) << "\x7f" << none << false << QByteArray()
                                << QStringList{""};
        // The keys whose character differs from Qt's.
        const int shift = Qt::ShiftModifier;
        QTest::newRow("Shift+Tab after data") << int(Qt::Key_Backtab) << "" << shift << true
                                              << QByteArray("\t") << QStringList{"data"};
        QTest::newRow("Ctrl+Space")
            << int(Qt::Key_Space) << "" << ctrl << false << QByteArray(" ") << QStringList{""};
        QTest::newRow("Ctrl+Enter")
            << int(Qt::Key_Return) << "" << ctrl << false << QByteArray("\n") << QStringList{""};
        QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << "" << ctrl << false
                                        << QByteArray("\x7f") << QStringList{""};
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << "\r" << shift << false
                                     << QByteArray("\r") << QStringList{"", ""};
    }
    void FormKeyPress() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(bool, dataFirst);
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, shown);
        Start();
        QCOMPARE(Instrument->ReceiveUntil("\r"), std::string("\r"));
        if (dataFirst)
            Receive("data", "data");
        Form->RichEdit1.setFocus();
        Type(Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QStringList lines;
        for (const std::string& line : ShownLines(Form->RichEdit1))
            lines << QString::fromLatin1(line);
        QCOMPARE(lines, shown);

        Type(Qt::Key_Z, "z");
        QCOMPARE(Instrument->ReceiveUntil("z"), sent.toStdString() + "z");
        QVERIFY(Dialogs.Errors.isEmpty());
        QCOMPARE(Status(), QStringLiteral("Connected:    Baud=9600    Port=COM1"));
    }

    // A character that cannot be sent is not typed either, and says why once.
    void FormKeyPressFailures_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("disconnected") << false << "a"
                                      << "Not connected: the character was not sent.";
        QTest::newRow("beyond Latin-1") << true << "\u20ac"
                                        << "The character \u201c\u20ac\u201d was not sent: the "
                                           "instrument takes single-byte (Latin-1) characters "
                                           "only.";
    }
    void FormKeyPressFailures() {
        QFETCH(bool, connected);
        QFETCH(QString, text);
        QFETCH(QString, error);
        Start();
        QCOMPARE(Instrument->ReceiveUntil("\r"), std::string("\r"));
        if (!connected)
            Form->actDisconnect.trigger();
        Type(Qt::Key_unknown, text);
        QCOMPARE(Dialogs.Errors, QStringList{error});
        QVERIFY((ShownLines(Form->RichEdit1) == std::vector<std::string>{""}));
        if (connected) {
            Type(Qt::Key_Z, "z");
            QCOMPARE(Instrument->ReceiveUntil("z"), std::string("z"));
        }
    }

    // The file holds the view's lines byte for byte, each ended by CR LF;
    // the name offered is the transfer's, made fit for a file name, with .txt.
    void SaveWritesTheViewByteForByte() {
        Start();
        Form->Save1.trigger();
        QCOMPARE(Dialogs.ProposedNames, QStringList{QString()});
        QCOMPARE(Dialogs.SaveFolder, QDir::currentPath());

        std::string bytes{"NA/\xe9\x01x\r\n"};
        for (int b = 1; b < 256; ++b) {
            if (b != '\r' && b != '\n')
                bytes += static_cast<char>(b);
        }
        bytes += "\n\xa0 end\rlast";
        Receive(bytes, "last");
        TTransferProcessor referenceProcessor(nullptr);
        referenceProcessor.DataReceived(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        const TLineList& reference = referenceProcessor.TransferLines();
        QCOMPARE(ShownLines(Form->RichEdit1), ExpectedBlocks(reference));

        QTemporaryDir saveFolder;
        Dialogs.SaveAnswer = saveFolder.filePath(QStringLiteral("view.txt"));
        Form->Save1.trigger();
        QCOMPARE(Dialogs.ProposedNames.last(),
                 QString::fromStdString(*SafePartFileName(referenceProcessor.TransferName())) +
                     QStringLiteral(".txt"));
        QVERIFY(!Dialogs.ProposedNames.last().contains(QLatin1Char('/')));
        QCOMPARE(FileBytes(Dialogs.SaveAnswer), QByteArray::fromStdString(reference.Text()));
        QVERIFY(Dialogs.Errors.isEmpty());
    }

    // After a save, a transfer splits into the saved file's folder.
    void SaveMovesTheDownloadFolder() {
        Start();
        QTemporaryDir saveFolder;
        Dialogs.SaveAnswer = saveFolder.filePath(QStringLiteral("empty.txt"));
        Form->Save1.trigger();
        QCOMPARE(FileBytes(Dialogs.SaveAnswer), QByteArray());

        Receive(TwoPartTransfer, "Done.");
        QCOMPARE(FileBytes(saveFolder.filePath(QStringLiteral("ABC123"))),
                 QByteArray("ABC123\r\n1.5\r\n2.5\r\n"));
        QCOMPARE(FileBytes(saveFolder.filePath(QStringLiteral("7.0"))),
                 QByteArray("7.0\r\n8.0\r\n"));
        QVERIFY(!QFile::exists(QStringLiteral("ABC123")));
        Form->Save1.trigger();
        QCOMPARE(Dialogs.SaveFolder, saveFolder.path());
        QCOMPARE(Dialogs.ProposedNames.last(), QStringLiteral("7.0.txt"));
    }

    // The proposal is the file that will be written, with its .txt, which
    // keeps it clear of the part files; it never names a file that is there,
    // such as an earlier save of the view.
    void SaveProposesNoNameThatIsThere() {
        Start();
        Receive(TwoPartTransfer, "Done.");
        QVERIFY(QFile::exists(QStringLiteral("7.0")));
        Form->Save1.trigger();
        QCOMPARE(Dialogs.ProposedNames.last(), QStringLiteral("7.0.txt"));
        for (const char* name : {"7.0.txt", "7.0-2.txt"}) {
            QFile file(QString::fromLatin1(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Form->Save1.trigger();
        QCOMPARE(Dialogs.ProposedNames.last(), QStringLiteral("7.0-3.txt"));
    }

    // The real dialog, offscreen: the proposed part name gets the text
    // filter's extension, dot or not, and never replaces the part file; a
    // name that is there is replaced only after a question.
    void RealSaveDialogAddsTheExtensionAndAsksBeforeReplacing() {
        QFile part(QStringLiteral("7.0"));
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("7.0\r\n8.0\r\n");
        part.close();
        TQtDialogs dialogs;
        // Plays the user in whatever modal window shows next.
        const auto onNextModal = [](std::function<void(QWidget*)> act) {
            QTimer::singleShot(0, [act] {
                QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
                act(QApplication::activeModalWidget());
            });
        };
        const auto accept = [](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            QVERIFY(dialog != nullptr);
            static_cast<QDialog*>(dialog)->accept();
        };
        onNextModal(accept);
        QCOMPARE(dialogs.AskSaveFileName(nullptr, QDir::currentPath(), QStringLiteral("7.0")),
                 QDir::current().filePath(QStringLiteral("7.0.txt")));
        QCOMPARE(FileBytes(QStringLiteral("7.0")), QByteArray("7.0\r\n8.0\r\n"));

        // All Files adds nothing: the part's own name, which is asked about.
        // No shows the dialog again; Cancel there gives nothing.
        onNextModal([&](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            QVERIFY(dialog != nullptr);
            dialog->selectNameFilter(QStringLiteral("All Files (*)"));
            onNextModal([&](QWidget* box) {
                auto* question = qobject_cast<QMessageBox*>(box);
                QVERIFY(question != nullptr);
                QVERIFY(question->text().contains(QStringLiteral("already exists")));
                onNextModal([](QWidget* again) {
                    QVERIFY(qobject_cast<QFileDialog*>(again) != nullptr);
                    static_cast<QDialog*>(again)->reject();
                });
                question->button(QMessageBox::No)->click();
            });
            static_cast<QDialog*>(dialog)->accept();
        });
        QCOMPARE(dialogs.AskSaveFileName(nullptr, QDir::currentPath(), QStringLiteral("7.0")),
                 QString());
        QCOMPARE(FileBytes(QStringLiteral("7.0")), QByteArray("7.0\r\n8.0\r\n"));
    }

    // File > Open Download Folder shows the folder that the part files go
    // to, which the item's tooltip and the status line's name; after a save
    // elsewhere, that folder. A folder that is gone, or no file manager, is
    // said.
    void OpenDownloadFolder() {
        Start();
        const QString start = QDir::currentPath();
        QVERIFY(Form->File1.actions().contains(&Form->OpenFolder1));
        QCOMPARE(Form->OpenFolder1.text(), QStringLiteral("&Open Download Folder"));
        // The disk says whether the folder is there, off the window's thread.
        QTRY_COMPARE(Form->StatusPanel1.toolTip(),
                     QStringLiteral("Part files go to %1").arg(start));
        Form->OpenFolder1.trigger();
        QCOMPARE(Dialogs.OpenedFolders, QStringList{start});

        QTemporaryDir saveFolder;
        Dialogs.SaveAnswer = saveFolder.filePath(QStringLiteral("view.txt"));
        Form->Save1.trigger();
        QTRY_COMPARE(Form->OpenFolder1.toolTip(),
                     QStringLiteral("Part files go to %1").arg(saveFolder.path()));
        QCOMPARE(Form->StatusPanel1.toolTip(), Form->OpenFolder1.toolTip());
        Form->OpenFolder1.trigger();
        QCOMPARE(Dialogs.OpenedFolders.last(), saveFolder.path());
        QVERIFY(Dialogs.Errors.isEmpty());

        // What to install: xdg-utils where xdg-open is missing, else a file
        // manager for it to start.
        Dialogs.FileManagerAnswers = false;
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir bin;
        qputenv("PATH", QFile::encodeName(bin.path()));
        Form->OpenFolder1.trigger();
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nexit 3\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        Form->OpenFolder1.trigger();
        qputenv("PATH", path);
        const QString failed = QStringLiteral("No file manager could be started to show the "
                                              "download folder \u201c%1\u201d.\n")
                                   .arg(saveFolder.path());
        QCOMPARE(Dialogs.Errors,
                 (QStringList{failed + QStringLiteral("xdg-open, which starts it, is missing: "
                                                      "install it with sudo apt install "
                                                      "xdg-utils, then choose File > Open "
                                                      "Download Folder again."),
                              failed + QStringLiteral("xdg-open found no program that shows "
                                                      "folders: install a file manager, then "
                                                      "choose File > Open Download Folder "
                                                      "again.")}));
        QVERIFY(saveFolder.remove());
        Form->OpenFolder1.trigger();
        QCOMPARE(Dialogs.OpenedFolders.size(), 4);
        QVERIFY(Dialogs.Errors.last().startsWith(QStringLiteral("The download folder is gone")));
    }

    void SaveCancelledOrFailing() {
        Start();
        Receive("abc\r\n", "abc");
        Dialogs.SaveAnswer = QString();
        Form->Save1.trigger();
        QVERIFY(Dialogs.Errors.isEmpty());
        QCOMPARE(QDir::current().entryList(QDir::Files), QStringList());

        Dialogs.SaveAnswer = QDir::current().filePath(QStringLiteral("missing/view.txt"));
        Form->Save1.trigger();
        QCOMPARE(Dialogs.Errors.size(), 1);
        QVERIFY(Dialogs.Errors[0].startsWith(
            QStringLiteral("The view could not be saved as \u201c%1\u201d: ")
                .arg(Dialogs.SaveAnswer)));
        // The download folder stays where it was.
        Form->Save1.trigger();
        QCOMPARE(Dialogs.SaveFolder, QDir::currentPath());
    }

    // Save opens its dialog even when the folder the program started in has
    // been removed, and saving elsewhere gives part files a place again.
    void SaveWhenTheStartFolderIsGone() {
        QVERIFY(QDir::current().mkdir(QStringLiteral("gone")));
        QVERIFY(QDir::setCurrent(QStringLiteral("gone")));
        Start();
        QVERIFY(QDir(Folder->filePath(QStringLiteral("gone"))).removeRecursively());
        Form->Save1.trigger();
        QCOMPARE(Dialogs.SaveFolder, QDir::homePath());
        QVERIFY(Dialogs.Errors.isEmpty());

        QTemporaryDir elsewhere;
        Dialogs.SaveAnswer = elsewhere.filePath(QStringLiteral("view.txt"));
        Form->Save1.trigger();
        QVERIFY(QFile::exists(Dialogs.SaveAnswer));
        Receive(TwoPartTransfer, "Done.");
        QCOMPARE(FileBytes(elsewhere.filePath(QStringLiteral("7.0"))),
                 QByteArray("7.0\r\n8.0\r\n"));
        QVERIFY(Dialogs.Errors.isEmpty());
    }

    // A poll that ends between the SUB and the FS of a marker line does not
    // end the transfer; a lone SUB at the end does, once the line is quiet.
    void MarkerCutBetweenSubAndFs() {
        Start();
        // Long enough that a slow poll cannot pass for the end of the stream.
        Form->SetQuietTime(std::chrono::milliseconds(2000));
        const std::string_view transfer = TwoPartTransfer.substr(0, TwoPartTransfer.size() - 2);
        const std::size_t cut = transfer.find('\x1c', 1);
        Receive(transfer.substr(0, cut), "\x1a");
        QVERIFY(QDir::current().entryList(QDir::Files).isEmpty());
        Receive(transfer.substr(cut), "\x1a");
        QCOMPARE(test::LastShownLine(Form->RichEdit1), std::string("\x1a"));
        QTRY_COMPARE_WITH_TIMEOUT(test::LastShownLine(Form->RichEdit1), std::string("Done."), 5000);
        QCOMPARE(QDir::current().entryList(QDir::Files),
                 (QStringList{QStringLiteral("7.0"), QStringLiteral("ABC123")}));
        QCOMPARE(FileBytes(QStringLiteral("7.0")), QByteArray("7.0\r\n8.0\r\n"));
    }

    // A part that cannot be written is told once, however many chunks retry it.
    void PartFileFailureShownOnce() {
        QVERIFY(QDir::current().mkdir(QStringLiteral("ABC123")));
        Start();
        Receive(TwoPartTransfer, std::string("\x1a"));
        QTRY_COMPARE(Dialogs.Errors.size(), 1);
        QVERIFY(Dialogs.Errors[0].contains(QStringLiteral("ABC123")));
        Receive("more\r\n", "more");
        Receive("and more\r\n", "and more");
        QCoreApplication::processEvents();
        QCOMPARE(Dialogs.Errors.size(), 1);
        QCOMPARE(Status(), QStringLiteral("Connected:    Baud=9600    Port=COM1"));
    }

    void ReceiverEndsByHangUp() {
        Start();
        QCOMPARE(Instrument->ReceiveUntil("\r"), std::string("\r"));
        Instrument->HangUp(true);
        QTRY_COMPARE(Dialogs.Errors.size(), 1);
        QVERIFY(Dialogs.Errors[0].startsWith(QStringLiteral("Connection lost on COM1 (")));
        QCOMPARE(Status(), QStringLiteral("Waiting for the port:    Baud=9600    Port=COM1"));
        QVERIFY(Form->actConnect.isEnabled());
        QVERIFY(Form->actDisconnect.isEnabled());

        TPty replugged(TPty::TLine::Raw);
        Links->Link("COM1", replugged.SlavePath());
        Form->actConnect.trigger();
        QCOMPARE(replugged.ReceiveUntil("\r"), std::string("\r"));
        QCOMPARE(Status(), QStringLiteral("Connected:    Baud=9600    Port=COM1"));
        QCOMPARE(Dialogs.Errors.size(), 1);
    }

    // Only OK applies; the dialog comes filled from the port, with the
    // device behind each name as its tooltip.
    void PortSettingsWhileDisconnected() {
        Links->Link("COM1", Links->Folder() + "/unplugged");
        TPty second(TPty::TLine::Raw);
        Links->Link("COM2", second.SlavePath());
        Start();
        Dialogs.OnSettings = [&](TCommSettingsForm& form) {
            [&] {
                QCOMPARE(form.GetPortName(), std::string("COM1"));
                QCOMPARE(form.GetBaudRate(), 9600);
                QCOMPARE(form.PortBox.itemData(1, Qt::ToolTipRole).toString(),
                         QString::fromStdString(second.SlavePath()));
                QVERIFY(form.PortBox.itemData(0, Qt::ToolTipRole)
                            .toString()
                            .endsWith(QStringLiteral("(not present)")));
            }();
            form.SetPortName("COM2");
            form.SetBaudRate(115200);
            return mrCancel;
        };
        Form->actCommSettings.trigger();
        QCOMPARE(Status(), QStringLiteral("Disconnected:    Baud=9600    Port=COM1"));

        Dialogs.OnSettings = [](TCommSettingsForm& form) {
            form.SetPortName("COM2");
            form.SetBaudRate(115200);
            return mrOk;
        };
        QTest::keySequence(Form.get(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QCOMPARE(Dialogs.SettingsShown, 2);
        QCOMPARE(Status(), QStringLiteral("Disconnected:    Baud=115200    Port=COM2"));
        QVERIFY(Form->actConnect.isEnabled());
        // Nothing went to the new port: its first byte is the one Connect sends.
        Form->actConnect.trigger();
        QCOMPARE(second.ReceiveUntil("\r"), std::string("\r"));
        QCOMPARE(Status(), QStringLiteral("Connected:    Baud=115200    Port=COM2"));
    }

    void PortSettingsWhileConnected() {
        TPty second(TPty::TLine::Raw);
        Links->Link("COM2", second.SlavePath());
        Links->Link("COM3", Links->Folder() + "/unplugged");
        Start();
        QCOMPARE(Instrument->ReceiveUntil("\r"), std::string("\r"));

        Dialogs.OnSettings = [](TCommSettingsForm& form) {
            form.SetPortName("COM2");
            form.SetBaudRate(57600);
            return mrOk;
        };
        Form->actCommSettings.trigger();
        QCOMPARE(second.ReceiveUntil("\r\r"), std::string("\r\r"));
        QCOMPARE(Status(), QStringLiteral("Connected:    Baud=57600    Port=COM2"));
        QVERIFY(Dialogs.Messages.isEmpty());
        Type(Qt::Key_Z, "z");
        QCOMPARE(second.ReceiveUntil("z"), std::string("z"));

        // A reopen that fails says so once and leaves the program disconnected.
        Dialogs.OnSettings = [](TCommSettingsForm& form) {
            form.SetPortName("COM3");
            return mrOk;
        };
        Form->actCommSettings.trigger();
        QCOMPARE(Dialogs.Messages.size(), 1);
        QVERIFY(Dialogs.Messages[0].startsWith(QStringLiteral("Error opening comm port.")));
        QCOMPARE(Status(), QStringLiteral("Disconnected:    Baud=57600    Port=COM3"));
        QVERIFY(Form->actConnect.isEnabled());
        QVERIFY(Dialogs.Errors.isEmpty());
    }

    // Closing while the instrument keeps sending stops the receiver and
    // releases the port, so another program can open it at once.
    void ClosingWhileReceiving() {
        Start();
        Receive("first\r\n", "first");
        Instrument->Send(std::string(4000, 'x'));
        Form->Exit1.trigger();
        QVERIFY(!Form->isVisible());
        Form.reset();
        TCommPort port;
        port.SetPort("COM1");
        port.Open();
        QVERIFY(port.IsOpen());
    }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
