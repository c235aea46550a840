// The program with the simulated instrument: the real binary once, as a user
// starts it, and the window in process for what only keys can show.

#include "FakeDialogs.h"
#include "SampleData.h"
#include "Simulator.h"
#include "ViewLines.h"
#include "main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>

using namespace lm417;
using namespace lm417::test;

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every part of the sample transfer has arrived in folder as its own file.
bool AllPartsIn(const QDir& folder) {
    for (std::size_t i = 0; i < sample::SamplePartNames.size(); ++i) {
        const QString name =
            QString::fromLatin1(sample::SamplePartNames[i].data(),
                                static_cast<qsizetype>(sample::SamplePartNames[i].size()));
        if (FileBytes(folder.filePath(name)) !=
            QByteArray::fromStdString(sample::SamplePartFile(i)))
            return false;
    }
    return true;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir Config;
    QTemporaryDir Work;

private slots:
    void init() {
        QVERIFY(Config.isValid() && Work.isValid());
        qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
    }

    // Starts, sends its carriage return, receives the sample transfer split
    // into files in its folder, and ends cleanly when told to stop.
    void RealProgramWithSimulator() {
        TSimulator simulator({"--port", "COM1", "--on-cr", "--baud", "0"});
        QVERIFY(simulator.Ready());

        QProcess program;
        program.setProgram(QStringLiteral(LM417_PROGRAM_PATH));
        program.setWorkingDirectory(Work.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start();
        QVERIFY(program.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(simulator.Shown().startsWith(QStringLiteral("<CR>")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(AllPartsIn(QDir(Work.path())), 10000);

        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(simulator.Shown(), QStringLiteral("<CR>\n"));
    }

    // Typed characters reach the instrument as they are typed, the full stop
    // excepted; Enter's carriage return asks for the transfer once more, and
    // that second transfer is split as the first was.
    void TypedCharactersReachTheInstrument() {
        TSimulator simulator({"--port", "COM1", "--on-cr", "--baud", "0"});
        QVERIFY(simulator.Ready());
        QVERIFY(QDir::setCurrent(Work.path()));
        TFakeDialogs dialogs;
        {
            TMainForm form(dialogs);
            form.show();
            QTRY_VERIFY_WITH_TIMEOUT(AllPartsIn(QDir(Work.path())), 10000);
            QTRY_VERIFY(std::ranges::count(test::ShownLines(form.RichEdit1), "Done.") > 0);
            for (const auto name : sample::SamplePartNames)
                QVERIFY(QFile::remove(QDir(Work.path()).filePath(QString::fromLatin1(name))));

            QTest::keyClicks(&form.RichEdit1, QStringLiteral("Go.1"));
            QTest::keyClick(&form.RichEdit1, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(simulator.Shown(), QStringLiteral("<CR>\nGo1<CR>\n"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(AllPartsIn(QDir(Work.path())), 10000);
            QTRY_VERIFY(test::ShownLines(form.RichEdit1) == std::vector<std::string>{"Done."});
            QVERIFY(dialogs.Messages.isEmpty());
            QVERIFY(dialogs.Errors.isEmpty());
        }
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
