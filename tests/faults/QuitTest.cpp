// The user quits at awkward moments: while a chunk is handed to the window,
// and while the parts of a transfer are being written. The window must go
// without waiting forever, release the port, leave no part half written, and
// the program must end with exit code 0.

#include "Pty.h"
#include "QuitSignals.h"
#include "Simulator.h"
#include "WindowOnPty.h"

#include <QProcess>
#include <QTest>
#include <csignal>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <thread>

using namespace lm417;
using namespace lm417::test;

namespace {

constexpr int ManyParts = 600;

std::string PartName(int part) {
    // Not "P" + a temporary: GCC 12 warns wrongly about that (-Wrestrict).
    std::string name = "P";
    name += std::to_string(100000 + part).substr(1);
    return name;
}

std::string PartFile(int part) {
    return PartName(part) + "\r\ndata of part " + std::to_string(part) + "\r\n";
}

// Many small parts, so that writing them takes a while.
std::string ManyPartTransfer() {
    std::string transfer = "\x1c\r\n";
    for (int part = 0; part < ManyParts; ++part) {
        if (part > 0)
            transfer += "T\r\n";
        transfer +=
            PartFile(part) + "END\r\n" + (part + 1 < ManyParts ? "\x1a\x1c\r\n" : "\x1a\r\n");
    }
    return transfer;
}

std::size_t EntryCount(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// The built program, on the offscreen platform, in folder.
class TProgram {
public:
    explicit TProgram(const std::filesystem::path& folder) {
        Process.setProgram(QStringLiteral(LM417_PROGRAM_PATH));
        Process.setWorkingDirectory(QString::fromStdString(folder.string()));
        Process.setProcessChannelMode(QProcess::ForwardedChannels);
        // Gone with this test even when it is killed at its time limit.
        Process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        Process.start();
    }
    ~TProgram() {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    void Signal(int signal) { ::kill(static_cast<pid_t>(Process.processId()), signal); }
    // The exit code after a normal exit within the time, else -1.
    int Finish() {
        if (!Process.waitForFinished(20000) || Process.exitStatus() != QProcess::NormalExit)
            return -1;
        return Process.exitCode();
    }

private:
    QProcess Process;
};

} // namespace

class QuitTest : public QObject {
    Q_OBJECT

private slots:
    // The receiver has read a chunk and waits for the window to take it when
    // the user quits: the window's end serves the hand-off, drops the chunk
    // and releases the port.
    void QuitWithAHandOffInFlight() {
        TWindowOnPty rig;
        TPty line;
        rig.Links.Link("COM1", line.SlavePath());
        rig.Form = std::make_unique<TMainForm>(rig.Dialogs);
        rig.Form->show();
        QCOMPARE(line.Receive(1), std::string("\r"));
        line.Send("in flight\r\n");
        // Without serving events, wait until the receiver has taken the bytes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int queued = 1;
        while ((::ioctl(line.SlaveFd(), FIONREAD, &queued) != 0 || queued > 0) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCOMPARE(queued, 0);

        rig.Form->Exit1.trigger();
        QVERIFY(!rig.Form->isVisible());
        rig.Form.reset();
        QCoreApplication::processEvents();
        TCommPort port;
        port.SetPort("COM1");
        port.Open();
        QVERIFY(port.IsOpen());
    }

    // SIGTERM comes while the program writes the parts of a long transfer:
    // the parts are written to the end first, every one whole, and no
    // temporary file is left.
    void QuitWhilePartsAreBeingWritten() {
        TWindowOnPty rig;
        const std::filesystem::path file = rig.Download().parent_path() / "transfer";
        std::ofstream(file, std::ios::binary) << ManyPartTransfer();
        TSimulator sim({"--link", QString::fromStdString(rig.Links.Free("COM1")), "--send",
                        QString::fromStdString(file.string()), "--on-cr", "--baud", "0"});
        QVERIFY(sim.Ready());
        TProgram program(rig.Download());
        QVERIFY(QTest::qWaitFor([&] { return EntryCount(rig.Download()) > 0; }, 30000));
        program.Signal(SIGTERM);
        const std::size_t writtenAtSignal = EntryCount(rig.Download());
        QCOMPARE(program.Finish(), 0);
        qInfo("%zu of %d parts were written when the signal came", writtenAtSignal, ManyParts);
        QVERIFY2(writtenAtSignal < std::size_t(ManyParts),
                 "the parts were all written before the signal");
        QCOMPARE(EntryCount(rig.Download()), std::size_t(ManyParts));
        for (int part = 0; part < ManyParts; ++part)
            QCOMPARE(ReadFile(rig.Download() / PartName(part)), PartFile(part));
    }

    // Each quit signal, while the program receives as fast as the line goes.
    void QuitSignalsWhileReceiving_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void QuitSignalsWhileReceiving() {
        QFETCH(int, signal);
        TWindowOnPty rig;
        TSimulator sim({"--link", QString::fromStdString(rig.Links.Free("COM1")), "--stream",
                        "--on-cr", "--baud", "0"});
        QVERIFY(sim.Ready());
        TProgram program(rig.Download());
        QTRY_VERIFY_WITH_TIMEOUT(sim.Shown().contains(QStringLiteral("<CR>")), 20000);
        program.Signal(signal);
        QCOMPARE(program.Finish(), 0);
        QVERIFY(rig.Entries(rig.Download()).empty());
    }

    // Started under nohup: SIGHUP, ignored at start, stays ignored while the
    // other quit signals still close the window, and after the window.
    void SignalIgnoredAtStartStaysIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction before {};
        QCOMPARE(::sigaction(SIGHUP, &ignore, &before), 0);
        int quits = 0;
        {
            const TQuitSignals quitSignals([&quits] { ++quits; });
            // raise() runs a handler before it returns, so its byte is there
            // for the event loop to see now.
            ::raise(SIGHUP);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QCOMPARE(quits, 0);
            ::raise(SIGTERM);
            QTRY_COMPARE(quits, 1);
        }
        struct sigaction after {};
        ::sigaction(SIGHUP, nullptr, &after);
        ::sigaction(SIGHUP, &before, nullptr);
        QVERIFY(after.sa_handler == SIG_IGN);
    }
};

QTEST_MAIN(QuitTest)
#include "QuitTest.moc"
