// Quitting right after the instrument's last byte, and clearing inside the
// quiet time, keep what arrived: the bytes handed over are captured and
// split, a lone SUB at the end ends its transfer (and the capture's events
// file says so before the capture closes), every part file is on the disk
// before the window is gone, and a part that still cannot be written is
// named, never dropped in silence.

#include "CaptureEvents.h"
#include "QuitSignals.h"
#include "ThreePartTransfer.h"
#include "WindowOnPty.h"

#include <QTest>
#include <csignal>

using namespace lm417;
using namespace lm417::test;

namespace {

using Files = std::map<std::string, std::string>;

constexpr int ManyParts = 150;

std::string PartName(int part) {
    std::string name = "Q";
    name += std::to_string(100000 + part).substr(1);
    return name;
}

std::string PartFile(int part) {
    return PartName(part) + "\r\nvalue " + std::to_string(part * 7) + "\r\n";
}

// The instrument's way: the last part ends in a lone SUB, nothing after it.
std::string ManyPartTransfer() {
    std::string transfer = "\x1c\r\n";
    for (int part = 0; part < ManyParts; ++part) {
        if (part > 0)
            transfer += "T\r\n";
        transfer += PartFile(part) + "END\r\n" + (part + 1 < ManyParts ? "\x1a\x1c\r\n" : "\x1a");
    }
    return transfer;
}

Files ManyPartFiles() {
    Files files;
    for (int part = 0; part < ManyParts; ++part)
        files[PartName(part)] = PartFile(part);
    return files;
}

std::vector<TCaptureEvent> EventsOf(const std::filesystem::path& capture) {
    std::string error;
    return ParseCaptureEvents(ReadFile(CaptureEventsFile(capture)), error)
        .value_or(std::vector<TCaptureEvent>{});
}

bool StartCapturing(TWindowOnPty& rig, const std::filesystem::path& capture) {
    rig.Dialogs.CaptureAnswer = QString::fromStdString(capture.string());
    if (!rig.Start())
        return false;
    rig.Form->Capture1.trigger();
    // The disk opens the file off the window's thread.
    return QTest::qWaitFor(
        [&] { return rig.Form->Capture1.isChecked() && !rig.Form->DiskWork().Busy(); }, 10000);
}

// How the user quits.
enum class TQuit { Exit, Signal };

} // namespace

class QuitTakesAllTest : public QObject {
    Q_OBJECT

private slots:
    // File > Exit or a quit signal the moment the window has shown the last
    // byte, the lone SUB still in its quiet time, with Capture on: in every round every part file
    // is written and exact, the capture holds every byte, and its events file ends the transfer at
    // its last byte.
    void QuitRightAfterTheLastByte_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("lateMs");
        for (int round = 0; round < 2; ++round) {
            const int late = round * 40;
            QTest::addRow("File > Exit, %d ms late", late) << int(TQuit::Exit) << 0 << late;
            for (const int signal : {SIGTERM, SIGINT, SIGHUP})
                QTest::addRow("signal %d, %d ms late", signal, late)
                    << int(TQuit::Signal) << signal << late;
        }
    }
    void QuitRightAfterTheLastByte() {
        QFETCH(int, way);
        QFETCH(int, signal);
        QFETCH(int, lateMs);
        TWindowOnPty rig;
        const std::filesystem::path capture = rig.Download().parent_path() / "capture.bin";
        QVERIFY(StartCapturing(rig, capture));
        const TQuitSignals quitSignals([&rig] { rig.Form->CloseOnSignal(); });

        const std::string transfer = ManyPartTransfer();
        rig.Instrument->Send(transfer);
        QVERIFY(rig.WaitForLastLine("\x1a", 20000));
        if (lateMs > 0)
            QTest::qWait(lateMs);
        if (way == int(TQuit::Exit))
            rig.Form->Exit1.trigger();
        else
            ::raise(signal);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.Form->isVisible(), 20000);

        QCOMPARE(rig.Form->ExitCode(), 0);
        QCOMPARE(ReadFile(capture).size(), transfer.size());
        QVERIFY(ReadFile(capture) == transfer);
        const std::vector<TCaptureEvent> events = EventsOf(capture);
        QVERIFY(!events.empty());
        QCOMPARE(events.back(), (TCaptureEvent{TCaptureEvent::TKind::Quiet, transfer.size()}));
        Files files = rig.FilesIn(rig.Download());
        files.erase("capture.bin");
        files.erase("capture.bin.events");
        QCOMPARE(files.size(), std::size_t(ManyParts));
        QVERIFY(files == ManyPartFiles());
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }

    // A part waits for its file (a folder of its name is in the way, and its
    // box was answered Cancel) when the user quits: a box names it and the
    // part behind it. Retry writes both, once the way is clear; Cancel quits
    // without them; a signal, with nobody to ask, names them on standard
    // error and ends with status 1.
    void QuitWithAPartWaiting_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("retry");
        QTest::newRow("Exit, Retry") << int(TQuit::Exit) << true;
        QTest::newRow("Exit, Cancel") << int(TQuit::Exit) << false;
        QTest::newRow("SIGTERM") << int(TQuit::Signal) << false;
    }
    void QuitWithAPartWaiting() {
        QFETCH(int, way);
        QFETCH(bool, retry);
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        const std::filesystem::path inTheWay = rig.Download() / "BLOCK2";
        std::filesystem::create_directory(inTheWay);
        rig.Instrument->Send(ThreePartTransfer);
        QTRY_COMPARE_WITH_TIMEOUT(rig.Dialogs.RetryBoxes, 1, 10000);
        QCOMPARE(ReadFile(rig.Download() / "FIRST1"), std::string("FIRST1\r\na\r\n"));

        QString question;
        rig.Dialogs.OnRetryBox = [&] {
            question = rig.Dialogs.Errors.back();
            if (retry)
                std::filesystem::remove(inTheWay);
            return retry;
        };
        const TQuitSignals quitSignals([&rig] { rig.Form->CloseOnSignal(); });
        if (way == int(TQuit::Exit))
            rig.Form->Exit1.trigger();
        else
            ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.Form->isVisible(), 10000);

        const std::filesystem::path last = rig.Download() / "LAST03";
        if (way == int(TQuit::Signal)) {
            // Nobody was asked.
            QCOMPARE(rig.Dialogs.RetryBoxes, 1);
            QCOMPARE(rig.Form->ExitCode(), 1);
            QVERIFY(!std::filesystem::exists(last));
            return;
        }
        QCOMPARE(rig.Dialogs.RetryBoxes, 2);
        QCOMPARE(question,
                 QStringLiteral("The parts \u201cBLOCK2\u201d, \u201cLAST03\u201d have not been "
                                "written: the file of \u201cBLOCK2\u201d could not be created, and "
                                "the parts after it wait for it.\nRetry tries again now. Cancel "
                                "quits without them, and their lines are lost."));
        QCOMPARE(rig.Form->ExitCode(), 0);
        if (retry) {
            QCOMPARE(ReadFile(inTheWay), std::string("BLOCK2\r\nb1\r\nb2\r\n"));
            QCOMPARE(ReadFile(last), std::string("LAST03\r\nc\r\n"));
        } else {
            QVERIFY(std::filesystem::is_directory(inTheWay));
            QVERIFY(!std::filesystem::exists(last));
        }
    }

    // File > Clear while the transfer's lone SUB is still inside its quiet
    // time: the transfer has fully arrived, so it is split first, and the
    // capture's events file records that before the clear.
    void ClearInsideTheQuietTime() {
        TWindowOnPty rig;
        const std::filesystem::path capture = rig.Download().parent_path() / "capture.bin";
        QVERIFY(StartCapturing(rig, capture));
        // Only Clear can decide here.
        rig.Form->SetQuietTime(std::chrono::seconds(60));
        std::string transfer(ThreePartTransfer);
        transfer.resize(transfer.size() - 2);
        rig.Instrument->Send(transfer);
        QVERIFY(rig.WaitForLastLine("\x1a"));
        rig.Form->Clear1.trigger();
        QTRY_VERIFY(!rig.Form->DiskWork().Busy());

        Files files = rig.FilesIn(rig.Download());
        files.erase("capture.bin");
        files.erase("capture.bin.events");
        QCOMPARE(files, ThreePartFiles);
        const std::vector<TCaptureEvent> events{{TCaptureEvent::TKind::Quiet, transfer.size()},
                                                {TCaptureEvent::TKind::Clear, transfer.size()}};
        QVERIFY(EventsOf(capture) == events);
        QVERIFY(rig.Lines().empty() || rig.Lines() == std::vector<std::string>{""});
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }
};

QTEST_MAIN(QuitTakesAllTest)
#include "QuitTakesAllTest.moc"
