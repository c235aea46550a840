// A second program starts while the window holds the port: it is told that
// the port is in use, and the first holder goes on receiving and sending as
// if nothing had happened. The second program is this test's own executable,
// started again in the role of a second copy of the program.

#include "FakeDialogs.h"
#include "WindowOnPty.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <string_view>

using namespace lm417;
using namespace lm417::test;

namespace {

constexpr std::string_view SecondProgramArgument = "--second-program";

// The second program: the real window with its boxes recorded; it prints
// what it was told and its status line, then ends.
int RunSecondProgram() {
    TFakeDialogs dialogs;
    TMainForm form(dialogs);
    for (const QString& message : dialogs.Messages)
        std::printf("message: %s\n", qPrintable(message));
    std::printf("status: %s\n", qPrintable(form.StatusPanel1.text()));
    return 0;
}

} // namespace

class PortHolderTest : public QObject {
    Q_OBJECT

private slots:
    void SecondProgramIsToldThePortIsInUse() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QCoreApplication::applicationFilePath(),
                     {QString::fromLatin1(SecondProgramArgument)});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        const QStringList said =
            QString::fromLocal8Bit(second.readAllStandardOutput()).split(QLatin1Char('\n'));
        QVERIFY2(said.size() >= 3, qPrintable(said.join(QLatin1Char('\n'))));
        QCOMPARE(said[0], QStringLiteral("message: Error opening comm port. Port already in use?"));
        // The port is reached through its link, which the box names, and
        // the box says what to do.
        QVERIFY2(said[1].startsWith(QStringLiteral("COM1 at ")) &&
                     said[1].contains(QStringLiteral(", where the link ")) &&
                     said[1].endsWith(QStringLiteral(" points, is in use by another program. "
                                                     "Close that program, then choose "
                                                     "Communication > Connect.")),
                 qPrintable(said[1]));
        QVERIFY(said.contains(QStringLiteral("status: Disconnected:    Baud=9600    Port=COM1")));

        // The first holder still receives and sends, and heard of nothing.
        rig.Instrument->Send("still here\r\n");
        QVERIFY(rig.WaitForLastLine("still here"));
        rig.Form->RichEdit1.setFocus();
        QTest::keyClick(&rig.Form->RichEdit1, Qt::Key_Z);
        QCOMPARE(rig.Instrument->ReceiveUntil("z"), std::string("z"));
        QCOMPARE(rig.Form->StatusPanel1.text(),
                 QStringLiteral("Connected:    Baud=9600    Port=COM1"));
        QVERIFY(rig.Dialogs.Messages.isEmpty());
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }
};

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc > 1 && argv[1] == SecondProgramArgument)
        return RunSecondProgram();
    PortHolderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PortHolderTest.moc"
