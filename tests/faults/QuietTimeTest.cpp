// The quiet time after a lone SUB, with the real timer, the real receiver
// and a pseudo-terminal: a pause shorter than the quiet time inside a
// more-parts marker never ends the transfer, a gap longer than half a second
// always separates two transfers, and NUL bytes after the SUB hold nothing
// off. Pauses are measured where they are made. The pauses inside a marker
// stay well inside the quiet time, so that a loaded machine cannot stretch
// them past it; the borders (just under and just over the quiet time, bytes
// read late, a late timer) are tested from given times in
// tests/serial/QuietRuleTest.cpp.

#include "WindowOnPty.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace lm417;
using namespace lm417::test;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Files = std::map<std::string, std::string>;

// Sends `before`, pauses, sends `after` on a thread of its own while the
// window's event loop runs; returns the pause as made, from the end of the
// first write to the start of the second. Then lets the window settle: a
// Done. that came too early is followed by whatever the rest gives.
milliseconds SendWithPause(TWindowOnPty& rig, const std::string& before, milliseconds pause,
                           const std::string& after) {
    Clock::duration made{};
    std::atomic<bool> done = false;
    std::thread sender([&] {
        rig.Instrument->Send(before);
        const auto first = Clock::now();
        std::this_thread::sleep_for(pause);
        const auto second = Clock::now();
        rig.Instrument->Send(after);
        made = second - first;
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    sender.join();
    if (finished && rig.WaitForLastLine("Done.", 10000))
        QTest::qWait(1000);
    return std::chrono::duration_cast<milliseconds>(made);
}

// The files of the download folder, which is emptied for the next round, as
// is the window.
Files TakeFiles(TWindowOnPty& rig) {
    const Files files = TWindowOnPty::FilesIn(rig.Download());
    for (const auto& [name, bytes] : files)
        std::filesystem::remove_all(rig.Download() / name);
    rig.Form->Clear1.trigger();
    return files;
}

// Waits, without running the window, until the receiver has read what was
// sent: the terminal holds nothing, and a few of the receiver's passes later.
bool WaitUntilRead(const TPty& instrument) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    int waiting = 1;
    while (Clock::now() < until) {
        if (::ioctl(instrument.SlaveFd(), FIONREAD, &waiting) == 0 && waiting == 0)
            break;
        std::this_thread::sleep_for(milliseconds(5));
    }
    std::this_thread::sleep_for(milliseconds(300));
    return waiting == 0;
}

// How often the process's threads other than this one went to sleep and
// woke so far: a receiver that looks at the line every few milliseconds
// wakes a hundred times a second, one asleep on it not at all.
long long OtherThreadsWakeUps() {
    long long total = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:"))
                total += std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
}

} // namespace

class QuietTimeTest : public QObject {
    Q_OBJECT

private slots:
    // A pause of 0.10 or 0.15 s between the SUB and the FS of a more-parts
    // marker: one transfer of two parts.
    void PauseInsideAMarkerKeepsOneTransfer() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        int round = 0;
        for (const int pauseMs : {100, 150}) {
            const std::string a = "PA" + std::to_string(10 + round);
            const std::string b = "PB" + std::to_string(10 + round);
            ++round;
            const milliseconds made =
                SendWithPause(rig, "\x1c\r\n" + a + "\r\n1\r\nEND\r\n\x1a", milliseconds(pauseMs),
                              "\x1c\r\nTITLE\r\n" + b + "\r\n2\r\nEND\r\n\x1a\r\n");
            QVERIFY2(made < StreamQuietTime,
                     qPrintable(QStringLiteral("the machine stretched a pause of %1 ms to %2 ms")
                                    .arg(pauseMs)
                                    .arg(made.count())));
            QCOMPARE(TakeFiles(rig), (Files{{a, a + "\r\n1\r\n"}, {b, b + "\r\n2\r\n"}}));
        }
    }

    // A gap of 0.5 to 0.7 s after a transfer's lone SUB: the next transfer
    // is one of its own, split under its own names.
    void GapAfterATransferSeparatesTheNext() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        int round = 0;
        for (const int gapMs : {500, 520, 560, 600, 700}) {
            const std::string a = "GA" + std::to_string(10 + round);
            const std::string b = "GB" + std::to_string(10 + round);
            ++round;
            SendWithPause(rig, "\x1c\r\n" + a + "\r\n1\r\nEND\r\n\x1a", milliseconds(gapMs),
                          "\x1c\r\n" + b + "\r\n2\r\nEND\r\n\x1a\r\n");
            QCOMPARE(TakeFiles(rig), (Files{{a, a + "\r\n1\r\n"}, {b, b + "\r\n2\r\n"}}));
            QCOMPARE(rig.Dialogs.Errors.size(), 0);
        }
    }

    // NUL bytes every 50 ms for 1.5 s after the lone SUB, the next transfer
    // right behind them: the NUL bytes did not keep the first one open.
    void NulBytesDoNotHoldTheDecisionOff() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        std::atomic<bool> sent = false;
        std::thread sender([&] {
            rig.Instrument->Send("\x1c\r\nNA0001\r\n1\r\nEND\r\n\x1a");
            for (int i = 0; i < 30; ++i) {
                std::this_thread::sleep_for(milliseconds(50));
                rig.Instrument->Send(std::string(1, '\0'));
            }
            rig.Instrument->Send("\x1c\r\nNB0002\r\n2\r\nEND\r\n\x1a\r\n");
            sent = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return sent.load(); }, 10000));
        sender.join();
        // A part file shows under a temporary name until it is whole.
        QTRY_COMPARE_WITH_TIMEOUT(
            TWindowOnPty::FilesIn(rig.Download()),
            (Files{{"NA0001", "NA0001\r\n1\r\n"}, {"NB0002", "NB0002\r\n2\r\n"}}), 10000);
    }

    // A window busy from just after a lone SUB until the next transfer,
    // sent after the quiet time, has been read: the receiver went on looking
    // at the silent line while the SUB waited, so the gap still shows and
    // the next transfer is one of its own.
    void ABusyWindowStillSeesTheGapAfterALoneSub() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        rig.Instrument->Send("\x1c\r\nWA0001\r\n1\r\nEND\r\n\x1a");
        QVERIFY(rig.WaitForLastLine("\x1A"));
        // Busy: nothing of the window runs, its quiet timer included.
        std::this_thread::sleep_for(StreamQuietTime + milliseconds(200));
        rig.Instrument->Send("\x1c\r\nWB0002\r\n2\r\nEND\r\n\x1a\r\n");
        // Several passes long: the receiver has read it.
        std::this_thread::sleep_for(milliseconds(400));
        // A part file shows under a temporary name until it is whole.
        QTRY_COMPARE_WITH_TIMEOUT(
            TWindowOnPty::FilesIn(rig.Download()),
            (Files{{"WA0001", "WA0001\r\n1\r\n"}, {"WB0002", "WB0002\r\n2\r\n"}}), 10000);
    }
    // A window busy from before a lone SUB arrives until the next transfer,
    // sent after the quiet time, has been read too (a download folder that
    // stalls holds the window so): both chunks wait for the window, and the
    // gap between them, which the receiver saw, still makes the next
    // transfer one of its own rather than a further part of the first.
    void AWindowBusyBeforeALoneSubStillSeesTheGap() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        rig.Instrument->Send("\x1c\r\nWC0003\r\n3\r\nEND\r\n\x1a");
        // Busy from here: nothing of the window runs until the end.
        QVERIFY2(WaitUntilRead(*rig.Instrument), "the receiver did not read the first transfer");
        std::this_thread::sleep_for(StreamQuietTime + milliseconds(200));
        rig.Instrument->Send("\x1c\r\nWD0004\r\n4\r\nEND\r\n\x1a\r\n");
        QVERIFY2(WaitUntilRead(*rig.Instrument), "the receiver did not read the second transfer");
        QTRY_COMPARE_WITH_TIMEOUT(
            TWindowOnPty::FilesIn(rig.Download()),
            (Files{{"WC0003", "WC0003\r\n3\r\n"}, {"WD0004", "WD0004\r\n4\r\n"}}), 10000);
    }

    // A view that ends in a lone SUB is cleared: Clear decides the SUB, and
    // the receiver, which looked at the silent line while the SUB waited, goes
    // back to sleep rather than looking on until the next byte, which may
    // come days later.
    void AClearWhileASubWaitsLetsTheReceiverSleep() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        rig.Instrument->Send("READY\r\n\x1a");
        QVERIFY(rig.WaitForLastLine("\x1A"));
        rig.Form->Clear1.trigger();
        // The window has nothing left to do; the receiver's looks would wake it
        // about every 10 ms.
        QTest::qWait(200);
        const long long before = OtherThreadsWakeUps();
        std::this_thread::sleep_for(milliseconds(1000));
        const long long woke = OtherThreadsWakeUps() - before;
        QVERIFY2(woke < 20, qPrintable(QStringLiteral("%1 wake-ups in a second").arg(woke)));
        // Asleep, it still wakes for the next byte.
        rig.Instrument->Send("NEXT\r\n");
        QVERIFY(rig.WaitForLastLine("NEXT"));
    }
};

QTEST_MAIN(QuietTimeTest)
#include "QuietTimeTest.moc"
