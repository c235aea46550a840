/*
 * Runs the simulator under QProcess and collects its stdout in Output. The constructor blocks
 * until the ready line shows, the process ends or 10 s pass; it does not throw, so a test checks
 * Ready() first.
 */
#include "Simulator.h"

#include <QDeadlineTimer>
#include <csignal>
#include <sys/prctl.h>

namespace lm417::test {

TSimulator::TSimulator(const QStringList& arguments) {
    Process.setProgram(QStringLiteral(LM417_SIM_PATH));
    Process.setArguments(arguments);
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test killed at its time limit takes the simulator with it, which would
    // otherwise hold the test runner's pipe open.
    Process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    Process.start();
    const QDeadlineTimer deadline(10000);
    while (!IsReady && Process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        Process.waitForReadyRead(100);
        Output += QString::fromLatin1(Process.readAllStandardOutput());
        // Searches all the output so far, since the marker may be split between two reads.
        IsReady = Output.contains(QStringLiteral("ready: "));
    }
}

TSimulator::~TSimulator() {
    if (Process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
    // SIGTERM gets 5 s to work before the process is killed.
    if (!Process.waitForFinished(5000))
        Process.kill();
    Process.waitForFinished(1000);
}

// Takes what QProcess has buffered, without waiting, and returns all that follows the ready line:
// "ready: COM1\nabc" gives "abc".
QString TSimulator::Shown() {
    Output += QString::fromLatin1(Process.readAllStandardOutput());
    const qsizetype ready = Output.indexOf(QStringLiteral("ready: "));
    const qsizetype after = Output.indexOf(QLatin1Char('\n'), ready);
    return after < 0 ? QString() : Output.mid(after + 1);
}

} // namespace lm417::test
