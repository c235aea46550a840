// A download folder whose writes stall for seconds (a sleeping USB disk, a
// slow network home): the window goes on answering and the line goes on
// being read while the part files and the capture wait, and the files come
// out exact.

#include "CaptureEvents.h"
#include "ThreePartTransfer.h"
#include "UartPacer.h"
#include "WindowOnPty.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace lm417;
using namespace lm417::test;

namespace {

// Lines of a measurement stream, about `bytes` long in all.
std::vector<std::string> StreamLines(std::size_t bytes) {
    std::vector<std::string> lines;
    for (std::size_t size = 0, i = 0; size < bytes; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%06zu  %8.3f  %8.3f  reading", i, double(i) * 0.25,
                      double(i) * 1.5);
        lines.emplace_back(line);
        size += lines.back().size() + 2;
    }
    return lines;
}

// Capture on into a folder of its own, and from then on the disk's first job
// stalled for a while, as a sleeping disk holds the capture's first write.
// It must outlive the rig, whose disk thread runs the stall.
class TCaptureOnStalledDisk {
public:
    explicit TCaptureOnStalledDisk(std::chrono::seconds stall) : Stall(stall) {}

    // Starts the rig with Capture on; false when either fails.
    bool Start(TWindowOnPty& rig) {
        if (!Folder.isValid())
            return false;
        rig.Dialogs.CaptureAnswer = QString::fromStdString(File.string());
        if (!rig.Start())
            return false;
        rig.Form->Capture1.trigger();
        // Opened before the stall: the disk opens it off the window's thread.
        if (!QTest::qWaitFor(
                [&] { return rig.Form->Capture1.isChecked() && !rig.Form->DiskWork().Busy(); }))
            return false;
        rig.Form->DiskWork().SetBeforeJob([this] {
            if (Begun.exchange(true))
                return;
            std::this_thread::sleep_for(Stall);
            Ended = true;
        });
        return true;
    }

    QTemporaryDir Folder;
    const std::filesystem::path File = Folder.filePath(QStringLiteral("capture.txt")).toStdString();
    std::atomic<bool> Begun = false;
    std::atomic<bool> Ended = false;

private:
    std::chrono::seconds Stall;
};

// The event loop's longest silence while stalling() holds.
class TLoopWatch {
public:
    explicit TLoopWatch(std::function<bool()> stalling) : Stalling(std::move(stalling)) {
        SinceTick.start();
        Tick.setInterval(20);
        QObject::connect(&Tick, &QTimer::timeout, [this] {
            if (Stalling()) {
                ++TicksDuringStall;
                LongestGap = std::max(LongestGap, SinceTick.elapsed());
            }
            SinceTick.restart();
        });
        Tick.start();
    }

    std::function<bool()> Stalling;
    QElapsedTimer SinceTick;
    QTimer Tick;
    qint64 LongestGap = 0;
    int TicksDuringStall = 0;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

} // namespace

class SlowDiskTest : public QObject {
    Q_OBJECT

private slots:
    // Each of three part files takes 5 s to write while the instrument goes on
    // sending at 115,200 baud: no byte is refused, the event loop runs and a
    // menu opens during the stall, "Done." waits for the files, and every
    // file and every byte of the stream comes out exact.
    void WindowAndLineGoOnWhileEachPartFileStalls() {
        using namespace std::chrono_literals;
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        std::atomic<int> stallsBegun = 0;
        std::atomic<int> stallsEnded = 0;
        rig.Form->DiskWork().SetBeforeJob([&] {
            ++stallsBegun;
            std::this_thread::sleep_for(5s);
            ++stallsEnded;
        });

        // The stream lasts most of the three stalls; together with the
        // transfer it stays below what the view keeps, so all of it shows.
        const std::vector<std::string> stream =
            StreamLines(static_cast<std::size_t>(12 * TUartPacer::BytesPerSecond));
        std::string bytes(ThreePartTransfer);
        for (const auto& line : stream)
            bytes += line + "\r\n";

        // The event loop's longest silence while the disk stalls.
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longestGap = 0;
        int ticksDuringStall = 0;
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const bool stalling = stallsBegun > stallsEnded;
            if (stalling) {
                ++ticksDuringStall;
                longestGap = std::max(longestGap, sinceTick.elapsed());
            }
            sinceTick.restart();
        });
        tick.start();

        TUartPacer pacer(rig.Instrument->MasterFd(), bytes);
        // During the first stall the File menu opens, and "Done." has not come.
        QTRY_VERIFY_WITH_TIMEOUT(stallsBegun > 0, 10000);
        rig.Form->File1.popup(rig.Form->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.Form->File1.isVisible(), 4000);
        QVERIFY2(stallsEnded == 0, "the menu opened only after the stall");
        rig.Form->File1.hide();
        QVERIFY(!rig.WaitForLastLine("Done.", 500));
        // Beside the link's state, which stays in sight.
        QTRY_COMPARE_WITH_TIMEOUT(rig.Form->StatusPanel1.text(),
                                  QStringLiteral("Connected:    Baud=9600    Port=COM1    Writing "
                                                 "part files\u2026"),
                                  3000);

        // "Done." follows the stream's last line, unless a chunk came after it.
        const auto shownStream = [&] {
            std::vector<std::string> lines = rig.Lines();
            if (!lines.empty() && lines.back() == "Done.")
                lines.pop_back();
            return lines;
        };
        // Three part files, and the look at the download folder as the menu
        // opened, each waited for the disk.
        QTRY_VERIFY_WITH_TIMEOUT(pacer.Done() && stallsEnded == stallsBegun &&
                                     !rig.Form->DiskWork().Busy() && shownStream() == stream,
                                 60000);
        qInfo("longest event loop silence during the stalls: %lld ms (%d ticks of 20 ms "
              "during 15 s of stalls)",
              longestGap, ticksDuringStall);
        QCOMPARE(pacer.Refused(), std::size_t(0));
        QVERIFY(ticksDuringStall > 0);
        QCOMPARE(rig.Form->StatusPanel1.text(),
                 QStringLiteral("Connected:    Baud=9600    Port=COM1"));
        QCOMPARE(rig.FilesIn(rig.Download()), ThreePartFiles);
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }

    // With Capture on, the disk stalls for 8 s from the capture's first
    // append: the capture waits, but the window answers and the line is read
    // meanwhile; a transfer ending in a lone SUB, the line's quiet time and
    // a stream of 3 s come during the stall. Afterwards the capture holds exactly the bytes
    // sent and its events file the quiet time's end at the transfer's last
    // byte; the part files are written too.
    void CaptureWaitsForTheDiskWhileTheWindowGoesOn() {
        using namespace std::chrono_literals;
        TCaptureOnStalledDisk stall(8s);
        TWindowOnPty rig;
        QVERIFY(stall.Start(rig));
        const std::filesystem::path& capture = stall.File;
        const std::atomic<bool>& stallBegun = stall.Begun;
        const std::atomic<bool>& stallEnded = stall.Ended;
        TLoopWatch watch([&] { return stallBegun && !stallEnded; });

        // A transfer whose lone SUB only the quiet time ends, then, after the
        // quiet time, a measurement stream.
        const std::string first(ThreePartTransfer.substr(0, ThreePartTransfer.size() - 2));
        const std::vector<std::string> after =
            StreamLines(static_cast<std::size_t>(3 * TUartPacer::BytesPerSecond));
        const std::string second = Joined(after);

        std::size_t refused = 0;
        {
            TUartPacer pacer(rig.Instrument->MasterFd(), first);
            QTRY_VERIFY_WITH_TIMEOUT(stallBegun && pacer.Done(), 10000);
            refused += pacer.Refused();
        }
        // Silence well past the quiet time ends the transfer.
        QTest::qWait(1000);
        {
            TUartPacer pacer(rig.Instrument->MasterFd(), second);
            QTest::qWait(500);
            rig.Form->File1.popup(rig.Form->mapToGlobal(QPoint(10, 10)));
            QTRY_VERIFY_WITH_TIMEOUT(rig.Form->File1.isVisible(), 4000);
            QVERIFY2(!stallEnded, "the menu opened only after the stall");
            rig.Form->File1.hide();
            QTRY_VERIFY_WITH_TIMEOUT(pacer.Done(), 10000);
            refused += pacer.Refused();
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.Lines().size() >= after.size() && rig.Lines().back() == after.back(), 5000);
        // All of it came through the window while the capture still waited:
        // else the stall held up nothing of the capture, and proves nothing.
        QVERIFY2(!stallEnded, "the stall ended before the bytes were taken");
        QCOMPARE(std::filesystem::file_size(capture), std::uintmax_t(0));

        QTRY_VERIFY_WITH_TIMEOUT(stallEnded && !rig.Form->DiskWork().Busy(), 20000);
        qInfo("longest event loop silence during the capture's stall: %lld ms (%d ticks of 20 "
              "ms during 8 s of stall)",
              watch.LongestGap, watch.TicksDuringStall);
        QCOMPARE(refused, std::size_t(0));
        QVERIFY(watch.TicksDuringStall > 0);
        QVERIFY(rig.Form->Capture1.isChecked());
        QVERIFY(ReadFile(capture) == first + second);
        std::string error;
        const auto events = ParseCaptureEvents(ReadFile(CaptureEventsFile(capture)), error);
        QVERIFY2(events.has_value(), error.c_str());
        const std::vector<TCaptureEvent> quietAtTransferEnd{
            {TCaptureEvent::TKind::Quiet, std::uint64_t(first.size())}};
        QVERIFY(*events == quietAtTransferEnd);
        QCOMPARE(rig.FilesIn(rig.Download()), ThreePartFiles);
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }

    // Capture unchecked while the disk still holds the capture's appends: the
    // window goes on, and the capture closes once they are written; File >
    // Exit waits for them. Either way the capture holds every byte sent.
    void ClosingTheCaptureKeepsItsWrites_data() {
        QTest::addColumn<bool>("exit");
        QTest::newRow("Capture unchecked") << false;
        QTest::newRow("File > Exit") << true;
    }
    void ClosingTheCaptureKeepsItsWrites() {
        QFETCH(bool, exit);
        using namespace std::chrono_literals;
        TCaptureOnStalledDisk stall(5s);
        TWindowOnPty rig;
        QVERIFY(stall.Start(rig));
        const std::filesystem::path& capture = stall.File;
        const std::atomic<bool>& stallEnded = stall.Ended;
        // The view shows a line before its break comes: a last line without
        // one shows whole only once every byte sent has reached the window.
        const std::string sent =
            Joined(StreamLines(static_cast<std::size_t>(TUartPacer::BytesPerSecond))) + "end";
        TUartPacer pacer(rig.Instrument->MasterFd(), sent);
        QTRY_VERIFY_WITH_TIMEOUT(
            pacer.Done() && !rig.Lines().empty() && rig.Lines().back() == "end", 10000);
        QVERIFY2(!stallEnded, "the stall ended before the bytes were taken");
        (exit ? rig.Form->Exit1 : rig.Form->Capture1).trigger();
        QCOMPARE(stallEnded.load(), exit);
        QTRY_VERIFY_WITH_TIMEOUT(stallEnded && !rig.Form->DiskWork().Busy(), 20000);
        QVERIFY(exit ? !rig.Form->isVisible() : !rig.Form->Capture1.isChecked());
        QVERIFY(ReadFile(capture) == sent);
        QCOMPARE(pacer.Refused(), std::size_t(0));
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }
};

QTEST_MAIN(SlowDiskTest)
#include "SlowDiskTest.moc"
