// The capture against the real window: it keeps where the window's quiet
// time ended a transfer, so that lm417-split gives every transfer the part
// files the window gave it; no part file replaces it; it is captured only
// into a regular file, opened without waiting; and a capture file that is
// deleted or replaced while capturing is told once.

#include "HexText.h"
#include "WindowOnPty.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fstream>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>

using namespace lm417;
using namespace lm417::test;

namespace {

using Files = std::map<std::string, std::string>;

struct TSplitResult {
    int Exit = -1;
    QString Err;
};

TSplitResult RunSplit(const QStringList& args) {
    QProcess split;
    split.setStandardOutputFile(QProcess::nullDevice());
    split.start(QStringLiteral(LM417_SPLIT_PATH), args);
    if (!split.waitForFinished(60000))
        return {};
    return {split.exitCode(), QString::fromUtf8(split.readAllStandardError())};
}

// A transfer of parts named by their first lines; the last part ends in a
// lone SUB, as the instrument ends it.
std::string Transfer(const std::vector<std::string>& firstLines, const std::string& value) {
    std::string bytes = "\x1c\r\n";
    for (std::size_t i = 0; i < firstLines.size(); ++i) {
        if (i > 0)
            bytes += "TITLE\r\n";
        bytes += firstLines[i] + "\r\n" + value + "\t" + std::to_string(i) + "\r\nEND\r\n";
        bytes += i + 1 < firstLines.size() ? "\x1a\x1c\r\n" : "\x1a";
    }
    return bytes;
}

// The download folder and the view, for a failure's message.
QString Listing(const TWindowOnPty& rig) {
    QString text = QStringLiteral("files:");
    for (const auto& name : TWindowOnPty::Entries(rig.Download()))
        text += QStringLiteral(" [%1]").arg(QString::fromStdString(name));
    text += QStringLiteral("\nview:");
    for (const auto& line : rig.Lines())
        text +=
            QStringLiteral(" [%1]").arg(QString::fromLatin1(line.data(), qsizetype(line.size())));
    return text;
}

QString Path(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Starts the rig and File > Capture to File into capture; false when either fails.
bool StartCapturing(TWindowOnPty& rig, const std::filesystem::path& capture,
                    std::size_t backlogLimit = BacklogLimit) {
    rig.Dialogs.CaptureAnswer = Path(capture);
    if (!rig.Start(backlogLimit))
        return false;
    rig.Form->Capture1.trigger();
    // The disk opens the file off the window's thread.
    return QTest::qWaitFor(
        [&] { return rig.Form->Capture1.isChecked() && !rig.Form->DiskWork().Busy(); }, 10000);
}

std::filesystem::path InFolder(const QTemporaryDir& folder, const char* name) {
    return folder.filePath(QString::fromLatin1(name)).toStdString();
}

// Sends bytes while this thread, the window's, serves no hand-off, until the
// receiver has taken them all from the driver: it keeps what its bound lets
// it keep for the window, and the rest is lost. False when the driver still
// held bytes after 10 s.
bool SendWhileTheWindowIsBusy(TWindowOnPty& rig, const std::string& bytes) {
    rig.Instrument->Send(bytes);
    int empty = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (empty < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int counted = 1;
        empty = ::ioctl(rig.Instrument->SlaveFd(), FIONREAD, &counted) == 0 && counted == 0
                    ? empty + 1
                    : 0;
    }
    return empty == 3;
}

// Readings of at least size bytes, as a part's data lines.
std::string Readings(std::size_t size) {
    std::string readings;
    for (int n = 0; readings.size() < size; ++n)
        readings += "2." + std::to_string(1000 + n) + "\r\n";
    return readings;
}

// Ends the capture and waits for the disk to close it.
bool StopCapturing(TWindowOnPty& rig) {
    rig.Form->Capture1.trigger();
    return !rig.Form->Capture1.isChecked() &&
           QTest::qWaitFor([&] { return !rig.Form->DiskWork().Busy(); }, 10000);
}

// The rest of the transfer whose part GAP01B lost bytes to the bound
// (ending tail): GAP01A and GAP01C are saved, and GAP01B, under no name, is
// named in the box after the loss's.
void SendTheRestAfterTheGap(TWindowOnPty& rig, const std::string& tail) {
    rig.Instrument->Send(tail);
    QTRY_VERIFY2_WITH_TIMEOUT(std::filesystem::exists(rig.Download() / "GAP01C"),
                              qPrintable(Listing(rig)), 10000);
    QVERIFY(rig.WaitForLastLine("Done."));
    QCOMPARE(TWindowOnPty::FilesIn(rig.Download()),
             (Files{{"GAP01A", "GAP01A\r\n1.0\r\n"}, {"GAP01C", "GAP01C\r\n3.0\r\n"}}));
    QTRY_COMPARE(rig.Dialogs.Errors.size(), 2);
    QVERIFY2(rig.Dialogs.Errors[1].startsWith(QStringLiteral(
                 "The part \u201cGAP01B\u201d of the multi-file transfer just received was "
                 "not saved under any name")),
             qPrintable(rig.Dialogs.Errors[1]));
}

} // namespace

class CaptureTest : public QObject {
    Q_OBJECT

private slots:
    // Transfers ended by the quiet line, each sent as soon as the window has
    // split the one before, then two sent in one go, which the window reads
    // as one: the capture, split with its events file, gives the window's
    // part files; without it, the tool says where it joined two.
    void SplitsTheCaptureAsTheWindowSplitIt() {
        TWindowOnPty rig;
        QTemporaryDir elsewhere;
        const std::filesystem::path capture = InFolder(elsewhere, "c.bin");
        QVERIFY(StartCapturing(rig, capture));

        struct TStep {
            std::string Bytes;
            std::string Shows; // a part file this step's split writes
        };
        const std::vector<TStep> steps{
            {Transfer({"SAME01", "MEASUREMENT 1", "MEASUREMENT 2"}, "1.0"), "MEASUR-2"},
            {Transfer({"SAME01", "TWO002"}, "2.0"), "TWO002"},
            {Transfer({"THREE3"}, "3.0"), "THREE3"},
            {Transfer({"FOUR04"}, "4.0"), "FOUR04"},
            // Back to back within one poll: the window reads SUB FS as a
            // more-parts marker, and the next part is named by its data line.
            {Transfer({"FIVE05"}, "5.0") + Transfer({"SIX006"}, "6.0"), "6.0_0"},
        };
        std::string sent;
        for (const auto& step : steps) {
            rig.Instrument->Send(step.Bytes);
            sent += step.Bytes;
            QTRY_VERIFY2_WITH_TIMEOUT(std::filesystem::exists(rig.Download() / step.Shows),
                                      qPrintable(Listing(rig)), 10000);
            QVERIFY(rig.WaitForLastLine("Done."));
        }
        QVERIFY(!rig.Form->QuietTimer.isActive());
        rig.Form->Capture1.trigger();
        QVERIFY(!rig.Form->Capture1.isChecked());
        // The capture closes on the disk's thread.
        QTRY_VERIFY(!rig.Form->DiskWork().Busy());
        QVERIFY(rig.Dialogs.Errors.isEmpty());
        const Files window = TWindowOnPty::FilesIn(rig.Download());
        QCOMPARE(window.at("SAME01"), std::string("SAME01\r\n2.0\t0\r\n"));
        QVERIFY(window.contains("FIVE05"));

        // Not one byte changed: the capture is what the port delivered.
        QCOMPARE(ReadFile(capture), sent);
        const QString parts = elsewhere.filePath(QStringLiteral("parts"));
        const TSplitResult split = RunSplit({QStringLiteral("--into"), parts, Path(capture)});
        QCOMPARE(split.Exit, 0);
        QCOMPARE(split.Err, QString());
        QCOMPARE(TWindowOnPty::FilesIn(parts.toStdString()), window);

        const QString joined = elsewhere.filePath(QStringLiteral("joined"));
        const TSplitResult without = RunSplit(
            {QStringLiteral("--no-events"), QStringLiteral("--into"), joined, Path(capture)});
        QCOMPARE(without.Exit, 0);
        QVERIFY2(without.Err.contains(QStringLiteral(
                     "a lone SUB directly followed by FS was read as a more-parts marker")),
                 qPrintable(without.Err));
        QVERIFY(TWindowOnPty::FilesIn(joined.toStdString()) != window);
    }

    // Capture to File on the same file in a later session, the append
    // question answered Yes: the second window started with an empty buffer
    // and view, after the first had ended whatever it held. Session 1 ends
    // either with a prompt after its transfer, or quits inside the quiet
    // time after its transfer's last SUB; the tool splits the capture of
    // both sessions into the files both windows wrote.
    void AnAppendedCaptureSplitsAsTheWindowsDid() {
        for (const bool quitInsideQuietTime : {false, true}) {
            QTemporaryDir elsewhere;
            const std::filesystem::path capture = InFolder(elsewhere, "c.bin");
            Files window;
            std::string sent;
            {
                TWindowOnPty rig;
                QVERIFY(StartCapturing(rig, capture));
                // A quiet time that cannot pass before the quit, however slow the machine.
                if (quitInsideQuietTime)
                    rig.Form->SetQuietTime(std::chrono::minutes(10));
                const std::string transfer = Transfer({"S1A001", "S1B001"}, "1.0");
                rig.Instrument->Send(transfer);
                sent += transfer;
                if (quitInsideQuietTime) {
                    // Quit as soon as the window holds the last SUB, before
                    // the quiet time decides it.
                    QTRY_COMPARE(ReadFile(capture).size(), sent.size());
                    QVERIFY(rig.Form->QuietTimer.isActive());
                    QVERIFY(!std::filesystem::exists(rig.Download() / "S1B001"));
                } else {
                    QTRY_VERIFY2(std::filesystem::exists(rig.Download() / "S1B001"),
                                 qPrintable(Listing(rig)));
                    QVERIFY(rig.WaitForLastLine("Done."));
                    rig.Instrument->Send("> ");
                    sent += "> ";
                    QVERIFY(rig.WaitForLastLine("> "));
                }
                rig.Form->Exit1.trigger();
                rig.Form.reset();
                QVERIFY(rig.Dialogs.Errors.isEmpty());
                window = TWindowOnPty::FilesIn(rig.Download());
                QCOMPARE(window.at("S1B001"), std::string("S1B001\r\n1.0\t1\r\n"));
            }
            const std::size_t firstSession = sent.size();
            {
                TWindowOnPty rig;
                rig.Dialogs.YesAnswer = true;
                QVERIFY(StartCapturing(rig, capture));
                const std::string transfer = Transfer({"S2A002", "S2B002"}, "2.0");
                rig.Instrument->Send(transfer);
                sent += transfer;
                QTRY_VERIFY2_WITH_TIMEOUT(std::filesystem::exists(rig.Download() / "S2B002"),
                                          qPrintable(Listing(rig)), 10000);
                QVERIFY(rig.WaitForLastLine("Done."));
                rig.Form->Capture1.trigger();
                QTRY_VERIFY(!rig.Form->DiskWork().Busy());
                QVERIFY(rig.Dialogs.Errors.isEmpty());
                window.merge(TWindowOnPty::FilesIn(rig.Download()));
            }
            QCOMPARE(window.size(), std::size_t(4));
            QCOMPARE(ReadFile(capture), sent);
            QVERIFY2(ReadFile(capture.string() + ".events")
                             .find("\nsession " + std::to_string(firstSession) + "\n") !=
                         std::string::npos,
                     ReadFile(capture.string() + ".events").c_str());

            const QString parts = elsewhere.filePath(QStringLiteral("parts"));
            const TSplitResult split = RunSplit({QStringLiteral("--into"), parts, Path(capture)});
            QCOMPARE(split.Err, QString());
            QCOMPARE(split.Exit, 0);
            QCOMPARE(TWindowOnPty::FilesIn(parts.toStdString()), window);
        }
    }

    // Capture switched on while the window already holds bytes: a prompt
    // ahead of the transfer keeps the window from splitting it, and the
    // first part of a transfer makes the capture's rest a part of it. The
    // events file keeps what the window held, so the tool does as the
    // window did: it says why the transfer was not split, or writes the part
    // that came before the capture.
    void ACaptureStartedBehindHeldBytesSplitsAsTheWindowDid() {
        struct TCase {
            const char* Label;
            std::string Held;
            std::string HeldLastLine;
            std::string Rest;
            int Exit;
        };
        const std::string transfer = Transfer({"ONE001", "TWO002"}, "1.0");
        const std::size_t secondPart = transfer.find("TITLE");
        const std::vector<TCase> cases{
            {"prompt", "READY\r\n", "READY", transfer, 3},
            {"first part", transfer.substr(0, secondPart), "\x1a\x1c", transfer.substr(secondPart),
             0},
        };
        for (const TCase& c : cases) {
            TWindowOnPty rig;
            QTemporaryDir elsewhere;
            const std::filesystem::path capture = InFolder(elsewhere, "c.bin");
            rig.Dialogs.CaptureAnswer = Path(capture);
            QVERIFY(rig.Start());
            rig.Instrument->Send(c.Held);
            QVERIFY2(rig.WaitForLastLine(c.HeldLastLine), c.Label);
            rig.Form->Capture1.trigger();
            QVERIFY(rig.Form->Capture1.isChecked());
            rig.Instrument->Send(c.Rest);
            QTRY_COMPARE(ReadFile(capture), c.Rest);
            if (c.Exit == 0) {
                QTRY_VERIFY2(std::filesystem::exists(rig.Download() / "TWO002"),
                             qPrintable(Listing(rig)));
                QVERIFY(rig.Dialogs.Errors.isEmpty());
            } else {
                QTRY_VERIFY2(rig.Dialogs.Errors.size() == 1, qPrintable(Listing(rig)));
                QVERIFY(rig.Dialogs.Errors[0].startsWith(
                    QStringLiteral("A multi-file transfer was received but not split")));
            }
            rig.Form->Capture1.trigger();
            QTRY_VERIFY(!rig.Form->DiskWork().Busy());
            const Files window = TWindowOnPty::FilesIn(rig.Download());

            const QString parts = elsewhere.filePath(QStringLiteral("parts"));
            const TSplitResult split = RunSplit({QStringLiteral("--into"), parts, Path(capture)});
            QVERIFY2(split.Exit == c.Exit, qPrintable(split.Err));
            const std::filesystem::path partsPath = parts.toStdString();
            QCOMPARE(std::filesystem::exists(partsPath) ? TWindowOnPty::FilesIn(partsPath)
                                                        : Files{},
                     window);
            if (c.Exit == 0)
                QCOMPARE(split.Err, QString());
            else
                QVERIFY2(split.Err.contains(
                             QStringLiteral("the window held them before the capture started")),
                         qPrintable(split.Err));
        }
    }

    // A part named like the capture file, or its events file, in the
    // download folder takes the next free name, during the capture and after.
    void APartNeverReplacesTheCapture() {
        TWindowOnPty rig;
        const std::filesystem::path capture = rig.Download() / "c.bin";
        QVERIFY(StartCapturing(rig, capture));

        const std::string first = Transfer({"c.bin", "c.bin"}, "1.0");
        rig.Instrument->Send(first);
        QTRY_VERIFY(std::filesystem::exists(rig.Download() / "c.bin-3"));
        QCOMPARE(ReadFile(capture), first);
        QCOMPARE(ReadFile(rig.Download() / "c.bin-2"), std::string("c.bin\r\n1.0\t0\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "c.bin-3"), std::string("c.bin\r\n1.0\t1\r\n"));

        rig.Form->Capture1.trigger();
        QVERIFY(!rig.Form->Capture1.isChecked());
        rig.Instrument->Send(Transfer({"c.bin"}, "2.0"));
        QTRY_VERIFY2(ReadFile(rig.Download() / "c.bin-2") == "c.bin\r\n2.0\t0\r\n",
                     qPrintable(Listing(rig)));
        QCOMPARE(ReadFile(capture), first);
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }

    // Deleted, or replaced by another file: said once, the capture stops,
    // nothing is written into what now has its name, receiving goes on.
    void ACaptureDeletedOrReplacedIsToldOnce() {
        for (const bool replace : {false, true}) {
            TWindowOnPty rig;
            QTemporaryDir elsewhere;
            const std::filesystem::path capture = InFolder(elsewhere, "c.bin");
            QVERIFY(StartCapturing(rig, capture));
            rig.Instrument->Send("first\r\n");
            QVERIFY(rig.WaitForLastLine("first"));
            // The disk thread writes the capture, a moment after the view shows it.
            QTRY_COMPARE(ReadFile(capture), std::string("first\r\n"));

            std::filesystem::remove(capture);
            if (replace)
                std::ofstream(capture, std::ios::binary) << "someone else's";
            rig.Instrument->Send("second\r\n");
            QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
            QCOMPARE(rig.Dialogs.Errors[0],
                     QStringLiteral("The capture file \u201c%1\u201d could not be written: it was "
                                    "deleted, moved or replaced while capturing.\nThe capture has "
                                    "stopped; receiving goes on.")
                         .arg(Path(capture)));
            QTRY_VERIFY(!rig.Form->Capture1.isChecked());
            rig.Instrument->Send("third");
            QVERIFY(rig.WaitForLastLine("third"));
            QCOMPARE(rig.Dialogs.Errors.size(), 1);
            QCOMPARE(std::filesystem::exists(capture), replace);
            if (replace)
                QCOMPARE(ReadFile(capture), std::string("someone else's"));
        }
    }

    // A named pipe without a reader would stop the window, a device might be
    // a port: neither is opened for writing, and the box says what it is.
    void OnlyARegularFileIsCapturedTo() {
        QTemporaryDir elsewhere;
        const QString pipe = elsewhere.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString folder = elsewhere.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(folder));
        const std::vector<std::pair<QString, QString>> cases{
            {pipe, QStringLiteral("it is a named pipe, not a regular file")},
            {QStringLiteral("/dev/null"), QStringLiteral("it is a device, not a regular file")},
            {folder, QStringLiteral("it is a folder, not a regular file")},
        };
        TWindowOnPty rig;
        rig.Dialogs.YesAnswer = true;
        QVERIFY(rig.Start());
        for (const auto& [file, reason] : cases) {
            rig.Dialogs.Errors.clear();
            rig.Dialogs.CaptureAnswer = file;
            rig.Form->Capture1.trigger();
            // The disk looks at the file off the window's thread; the file
            // exists, so appending to it is asked first.
            QTRY_COMPARE(rig.Dialogs.Errors,
                         QStringList{QStringLiteral("The capture file \u201c%1\u201d could not "
                                                    "be opened: %2.")
                                         .arg(file, reason)});
            QTRY_VERIFY(!rig.Form->Capture1.isChecked());
        }
        QVERIFY(!QFileInfo::exists(pipe + QStringLiteral(".events")));
        rig.Instrument->Send("still here");
        QVERIFY(rig.WaitForLastLine("still here"));
    }

    // The window's thread is held while more than the receiver keeps for it
    // comes: the bytes past its bound are lost, a gap in the middle of a
    // part. That part is not saved as if whole: a box names it, the parts
    // around it are saved, and the events file keeps the gap, so that
    // lm417-split gives the same part files and says the same.
    void BytesLostAtTheReceiversBoundAreAGapForTheSplit() {
        constexpr std::size_t limit = 4096;
        TWindowOnPty rig;
        QTemporaryDir elsewhere;
        const std::filesystem::path capture = InFolder(elsewhere, "c.bin");
        QVERIFY(StartCapturing(rig, capture, limit));
        const std::string head =
            "\x1c\r\nGAP01A\r\n1.0\r\nEND\r\n\x1a\x1c\r\nTITLE\r\nGAP01B\r\n2.0\r\n";
        rig.Instrument->Send(head);
        QVERIFY(rig.WaitForLastLine("2.0"));

        // Readings of part B, three times what the receiver keeps.
        const std::string flood = Readings(3 * limit);
        QVERIFY2(SendWhileTheWindowIsBusy(rig, flood),
                 "the receiver did not take the flood from the driver in 10 s");
        const std::string kept = flood.substr(0, limit);
        // The hand-off of what it kept, then the box about the rest.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.Dialogs.Errors.isEmpty(), 10000);
        const std::string tail = "END\r\n\x1a\x1c\r\nTITLE\r\nGAP01C\r\n3.0\r\nEND\r\n\x1a";
        SendTheRestAfterTheGap(rig, tail);
        if (QTest::currentTestFailed())
            return;
        const Files window = TWindowOnPty::FilesIn(rig.Download());
        QVERIFY2(rig.Dialogs.Errors[0].startsWith(QStringLiteral("%1 bytes received on the port "
                                                                 "COM1 were lost")
                                                      .arg(flood.size() - limit)),
                 qPrintable(rig.Dialogs.Errors[0]));
        QVERIFY(StopCapturing(rig));

        // The capture holds what the window received; its events, the gap
        // and the quiet time that ended the transfer.
        QCOMPARE(ReadFile(capture), head + kept + tail);
        QCOMPARE(ReadFile(capture.string() + ".events"),
                 std::string(CaptureEventsSignature) + "\ngap " +
                     std::to_string(head.size() + limit) + " " +
                     std::to_string(flood.size() - limit) + "\nquiet " +
                     std::to_string(head.size() + limit + tail.size()) + "\n");
        const QString parts = elsewhere.filePath(QStringLiteral("parts"));
        const TSplitResult split = RunSplit({QStringLiteral("--into"), parts, Path(capture)});
        QCOMPARE(split.Exit, 4);
        QVERIFY2(split.Err.contains(QStringLiteral("the part GAP01B was not saved under any name")),
                 qPrintable(split.Err));
        QCOMPARE(TWindowOnPty::FilesIn(parts.toStdString()), window);
    }

    // The same loss before the capture starts, while the part it fell in is
    // still in the window: the events file's held line says where the bytes
    // went missing among those the window held, and lm417-split leaves that
    // part unsaved, as the window did, and says so.
    void BytesLostBeforeTheCaptureStartedAreInItsHeldLine() {
        constexpr std::size_t limit = 4096;
        TWindowOnPty rig;
        QVERIFY(rig.Start(limit));
        const std::string head =
            "\x1c\r\nGAP01A\r\n1.0\r\nEND\r\n\x1a\x1c\r\nTITLE\r\nGAP01B\r\n2.0\r\n";
        rig.Instrument->Send(head);
        QVERIFY(rig.WaitForLastLine("2.0"));
        const std::string flood = Readings(3 * limit);
        QVERIFY2(SendWhileTheWindowIsBusy(rig, flood),
                 "the receiver did not take the flood from the driver in 10 s");
        QTRY_VERIFY_WITH_TIMEOUT(!rig.Dialogs.Errors.isEmpty(), 10000);
        const std::string after = "2.9\r\n";
        rig.Instrument->Send(after);
        QVERIFY(rig.WaitForLastLine("2.9"));

        QTemporaryDir elsewhere;
        const std::filesystem::path capture = InFolder(elsewhere, "c.bin");
        rig.Dialogs.CaptureAnswer = Path(capture);
        rig.Form->Capture1.trigger();
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.Form->Capture1.isChecked() && !rig.Form->DiskWork().Busy(); }, 10000));
        const std::string tail = "END\r\n\x1a\x1c\r\nTITLE\r\nGAP01C\r\n3.0\r\nEND\r\n\x1a";
        SendTheRestAfterTheGap(rig, tail);
        if (QTest::currentTestFailed())
            return;
        const Files window = TWindowOnPty::FilesIn(rig.Download());
        QVERIFY(StopCapturing(rig));

        const QString parts = elsewhere.filePath(QStringLiteral("parts"));
        const TSplitResult split = RunSplit({QStringLiteral("--into"), parts, Path(capture)});
        QCOMPARE(TWindowOnPty::FilesIn(parts.toStdString()), window);
        QCOMPARE(split.Exit, 4);
        QVERIFY2(split.Err.contains(QStringLiteral("%1 bytes sent by the instrument before the "
                                                   "capture started never reached the window")
                                        .arg(flood.size() - limit)),
                 qPrintable(split.Err));
        QVERIFY2(split.Err.contains(QStringLiteral("the part GAP01B was not saved under any name")),
                 qPrintable(split.Err));
        // Its events file says where, among what the window held.
        const std::string held = head + flood.substr(0, limit) + after;
        QCOMPARE(ReadFile(capture), tail);
        QCOMPARE(ReadFile(capture.string() + ".events"),
                 std::string(CaptureEventsSignature) + "\nheld 0 " + HexText(held) + " " +
                     std::to_string(head.size() + limit) + ":" +
                     std::to_string(flood.size() - limit) + "\nquiet " +
                     std::to_string(tail.size()) + "\n");
    }

    // The lost bytes held a transfer's first line: the rest of that transfer
    // stands unsplit, and so does a whole transfer after it, until File >
    // Clear. The box says so, not that other bytes stood ahead, and so does
    // lm417-split from the capture.
    void ATransferWhoseStartWasLostIsToldSo() {
        constexpr std::size_t limit = 4096;
        TWindowOnPty rig;
        QTemporaryDir elsewhere;
        const std::filesystem::path capture = InFolder(elsewhere, "c.bin");
        QVERIFY(StartCapturing(rig, capture, limit));
        rig.Instrument->Send(Transfer({"ONE001"}, "1.0"));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(rig.Download() / "ONE001"), 10000);
        QVERIFY(rig.WaitForLastLine("Done."));

        // Readings past the bound, then a transfer's first part: lost.
        const std::string flood =
            Readings(3 * limit) + "\x1c\r\nGAP02A\r\n1.0\r\nEND\r\n\x1a\x1c\r\n";
        QVERIFY2(SendWhileTheWindowIsBusy(rig, flood),
                 "the receiver did not take the flood from the driver in 10 s");
        QTRY_VERIFY_WITH_TIMEOUT(!rig.Dialogs.Errors.isEmpty(), 10000);
        rig.Instrument->Send("TITLE\r\nGAP02B\r\n2.0\r\nEND\r\n\x1a\x1c\r\n"
                             "TITLE\r\nGAP02C\r\n3.0\r\nEND\r\n\x1a");
        QTRY_COMPARE_WITH_TIMEOUT(rig.Dialogs.Errors.size(), 2, 10000);
        QVERIFY2(rig.Dialogs.Errors[0].startsWith(QStringLiteral("%1 bytes received on the port "
                                                                 "COM1 were lost")
                                                      .arg(flood.size() - limit)),
                 qPrintable(rig.Dialogs.Errors[0]));
        QCOMPARE(rig.Dialogs.Errors[1],
                 QStringLiteral("Received bytes that the program had no room for held the start "
                                "of a multi-file transfer, so the rest of it, which stands in the "
                                "view, was not split into part files, and no transfer received "
                                "after it is split either.\nFile > Save keeps what the view "
                                "shows; choose File > Clear before the next transfer is sent, so "
                                "that it is split."));
        // A whole transfer behind it stays unsplit (and is not told again:
        // the count of boxes is checked at the end).
        rig.Instrument->Send(Transfer({"THREE3"}, "3.0") + "READY\r\n");
        QVERIFY(rig.WaitForLastLine("READY"));
        QCOMPARE(TWindowOnPty::Entries(rig.Download()), (std::set<std::string>{"ONE001"}));
        // Clear lets the next one split.
        rig.Form->Clear1.trigger();
        rig.Instrument->Send(Transfer({"FOUR04"}, "4.0"));
        QTRY_VERIFY2_WITH_TIMEOUT(std::filesystem::exists(rig.Download() / "FOUR04"),
                                  qPrintable(Listing(rig)), 10000);
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(rig.Dialogs.Errors.size(), 2);
        QVERIFY(StopCapturing(rig));

        const QString parts = elsewhere.filePath(QStringLiteral("parts"));
        const TSplitResult split = RunSplit({QStringLiteral("--into"), parts, Path(capture)});
        QCOMPARE(split.Exit, 4);
        QVERIFY2(split.Err.contains(QStringLiteral(
                     "was not split into part files: bytes the window lost before it, as the "
                     "events file says, held the start of a multi-file transfer")),
                 qPrintable(split.Err));
        QVERIFY2(!split.Err.contains(QStringLiteral("other bytes stood ahead")),
                 qPrintable(split.Err));
        QCOMPARE(TWindowOnPty::FilesIn(parts.toStdString()), TWindowOnPty::FilesIn(rig.Download()));
    }

    // An events file that cannot be kept is told once; the capture goes on.
    void AnEventsFileThatCannotBeWrittenIsTold() {
        TWindowOnPty rig;
        QTemporaryDir elsewhere;
        const std::filesystem::path capture = InFolder(elsewhere, "c.bin");
        std::filesystem::create_directory(capture.string() + ".events");
        QVERIFY(StartCapturing(rig, capture));
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY2(rig.Dialogs.Errors[0].startsWith(
                     QStringLiteral("The capture's events file \u201c%1.events\u201d could not be "
                                    "written: it is a folder, not a regular file.\nThe capture "
                                    "goes on")
                         .arg(Path(capture))),
                 qPrintable(rig.Dialogs.Errors[0]));
        const std::string transfer = Transfer({"ONE001"}, "1.0");
        rig.Instrument->Send(transfer);
        QTRY_VERIFY(std::filesystem::exists(rig.Download() / "ONE001"));
        QCOMPARE(ReadFile(capture), transfer);
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
    }
};

QTEST_MAIN(CaptureTest)
#include "CaptureTest.moc"
