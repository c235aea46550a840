// The box of a run of lost connections: the real message box on screen takes
// each new text while it shows, and a run told in one box starts again once
// the user has closed it.

#include "LossBox.h"

#include "ErrorBoxQueue.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace lm417;

namespace {

TLoss LossOf(const QString& cut = {}) {
    return {QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0"),
            QStringLiteral("Input/output error"),
            QStringLiteral("The program reconnects by itself when the port is back; "
                           "Communication > Disconnect stops it waiting."),
            cut};
}

QMessageBox* ShownBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

} // namespace

class LossBoxTest : public QObject {
    Q_OBJECT

private slots:
    void TheBoxOnScreenFollowsTheRun() {
        QWidget parent;
        parent.show();
        TQtDialogs dialogs;
        TErrorBoxQueue boxes(parent, dialogs, [] {});
        TLossBox run(boxes);
        QStringList seen;
        int boxesShown = 0;
        // Plays the user: looks at the box on screen as the run goes on, and
        // closes it at the end.
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QMessageBox* box = ShownBox();
            if (box == nullptr || (!seen.isEmpty() && seen.back() == box->text()))
                return;
            seen << box->text();
            if (box->property("counted").isNull()) {
                box->setProperty("counted", true);
                ++boxesShown;
            }
            switch (seen.size()) {
            case 1:
                run.Back();
                break;
            case 2:
                run.Lost(LossOf(QStringLiteral("The part \u201cK03B\u201d was cut.")));
                break;
            case 3:
                run.Back();
                break;
            default:
                box->accept();
            }
        });
        user.start();
        run.Lost(LossOf());
        QTRY_COMPARE(seen.size(), 4);
        QTRY_VERIFY(ShownBox() == nullptr);
        QCOMPARE(boxesShown, 1);
        QCOMPARE(seen[0], QStringLiteral("Connection lost on COM1 (/dev/ttyUSB0): Input/output "
                                         "error.\nThe program reconnects by itself when the port "
                                         "is back; Communication > Disconnect stops it waiting."));
        QVERIFY2(seen[1].startsWith(seen[0].section(QLatin1Char('\n'), 0, 0) +
                                    QStringLiteral("\nConnected again at ")),
                 qPrintable(seen[1]));
        QVERIFY2(seen[2].startsWith(QStringLiteral("The connection was lost 2 times; the last "
                                                   "time, at ")),
                 qPrintable(seen[2]));
        QVERIFY2(seen[2].contains(QStringLiteral(
                     ", on COM1 (/dev/ttyUSB0): Input/output error.\nThe program reconnects by "
                     "itself when the port is back; Communication > Disconnect stops it "
                     "waiting.\nAt ")),
                 qPrintable(seen[2]));
        QVERIFY2(seen[2].endsWith(QStringLiteral(": The part \u201cK03B\u201d was cut.")),
                 qPrintable(seen[2]));
        QVERIFY2(seen[3].contains(QStringLiteral("error.\nConnected again at ")),
                 qPrintable(seen[3]));

        // Closed: the next loss is a run of its own, in a box of its own.
        user.stop();
        QString second;
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QMessageBox* box = ShownBox()) {
                second = box->text();
                box->accept();
            }
        });
        closer.start();
        run.Lost(LossOf());
        QTRY_COMPARE(second, seen[0]);
    }
};

QTEST_MAIN(LossBoxTest)
#include "LossBoxTest.moc"
