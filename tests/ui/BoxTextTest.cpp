// Boxes show names whole: the real box, offscreen, laid out at its label's
// width and at narrow ones, breaks lines only outside the names that fit on
// one, and copies the text as given.

#include "BoxText.h"

#include "UserDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

using namespace lm417;

namespace {

// The rows the text takes at the width, as the layout breaks it, with the
// marks that keep names whole taken out again.
QStringList Rows(const QString& shown, const QFont& font, int width) {
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setPlainText(shown);
    document.setTextWidth(width);
    (void)document.size();
    QStringList rows;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout& layout = *block.layout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            QString row =
                block.text().mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
            row.remove(QChar(0x2060));
            row.replace(QChar(0x00A0), QLatin1Char(' '));
            rows << row.trimmed();
        }
    }
    return rows;
}

} // namespace

class BoxTextTest : public QObject {
    Q_OBJECT

private slots:
    // Each name lies whole in one row at every width it fits in, which the
    // plain text does not get.
    void NamesStayWholeWhereTheyFit() {
        const struct {
            QString Text;
            QStringList Names;
        } cases[] = {
            {QStringLiteral("The part file \u201c/tmp/newC/lm417-transfer/ABC123\u201d could not "
                            "be written: No space left on device."),
             {QStringLiteral("\u201c/tmp/newC/lm417-transfer/ABC123\u201d")}},
            {QStringLiteral("Error opening comm port. Port already in use?\nCOM1 at /dev/pts/2, "
                            "where the link /home/lab/.config/lm417-transfer/ports/COM1 points, "
                            "is in use by another program."),
             {QStringLiteral("/dev/pts/2,"),
              QStringLiteral("/home/lab/.config/lm417-transfer/ports/COM1")}},
            // A package's name to install.
            {QStringLiteral("xdg-open, which starts it, is missing: install it with sudo apt "
                            "install xdg-utils, then choose File > Open Download Folder again."),
             {QStringLiteral("xdg-utils,")}},
            // Blanks within a quoted name hold too.
            {QStringLiteral("The capture file \u201c/home/lab/My Data/run-2 of May.bin\u201d "
                            "could not be opened: Permission denied."),
             {QStringLiteral("\u201c/home/lab/My Data/run-2 of May.bin\u201d")}},
        };
        const QFont font = QApplication::font("QMessageBox");
        const QFontMetrics metrics(font);
        for (const auto& c : cases) {
            bool plainBroke = false;
            for (const QString& name : c.Names) {
                const int nameWidth = metrics.horizontalAdvance(name) + 2;
                for (const int width : {nameWidth, nameWidth + 17, nameWidth + 60, 2 * nameWidth}) {
                    const QStringList rows = Rows(UnbrokenNames(c.Text), font, width);
                    bool whole = false;
                    for (const QString& row : rows)
                        whole = whole || row.contains(name);
                    QVERIFY2(whole,
                             qPrintable(name + QStringLiteral(" at ") + QString::number(width) +
                                        QStringLiteral(" px: ") + rows.join(u'|')));
                    bool plainWhole = false;
                    for (const QString& row : Rows(c.Text, font, width))
                        plainWhole = plainWhole || row.contains(name);
                    plainBroke = plainBroke || !plainWhole;
                }
            }
            // The case shows a fault: without the marks a name breaks.
            QVERIFY2(plainBroke, qPrintable(c.Text));
            QCOMPARE(Rows(UnbrokenNames(c.Text), font, 100000).join(u'\n'), c.Text);
        }
    }

    // The real box shows the text with names whole and Ctrl+C copies it as given.
    void RealBoxCopiesTheTextAsGiven() {
        const QString text = QStringLiteral("The download folder \u201c/tmp/new-C/x y\u201d is "
                                            "gone.\nChoose another folder for it.");
        QString shown;
        QTimer::singleShot(0, [&shown] {
            QWidget* const box = QApplication::activeModalWidget();
            QVERIFY(box);
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            shown = label->text();
            QTest::keySequence(box, QKeySequence::Copy);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        TQtDialogs dialogs;
        dialogs.ShowError(nullptr, text);
        QCOMPARE(shown, UnbrokenNames(text));
        QVERIFY(shown != text);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }
};

QTEST_MAIN(BoxTextTest)
#include "BoxTextTest.moc"
