// Where the window cannot keep every byte of a transfer, it says so once and
// shows the way back: a transfer larger than the window (capture, then split
// the capture whole), a transfer behind stray bytes (Clear), a transfer cut
// off by a lost connection (Clear before it is sent again). The capture
// itself holds every byte exactly as the port gave it.

#include "Simulator.h"
#include "WindowOnPty.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

using namespace lm417;
using namespace lm417::test;

namespace {

using Files = std::map<std::string, std::string>;

// A multi-file transfer larger than the window keeps, ending in a lone SUB,
// and the part files it must give.
std::string LargeTransfer(Files& files) {
    std::string stream = "\x1c\r\n";
    constexpr int Parts = 12;
    for (int part = 0; part < Parts; ++part) {
        const std::string name = "BIG" + std::to_string(100 + part);
        std::string file = name + "\r\n";
        for (int line = 0; line < 600; ++line)
            file += std::to_string(line) + "\t21.50\t-0.003\t1013.2\r\n";
        files[name] = file;
        if (part > 0)
            stream += "TITLE\r\n";
        stream += file + "END\r\n" + (part + 1 < Parts ? "\x1a\x1c\r\n" : "\x1a");
    }
    return stream;
}

constexpr std::string_view SmallTransfer{"\x1c\r\nSMALL1\r\n1.0\r\nEND\r\n\x1a\x1c\r\n"
                                         "TITLE\r\nSMALL2\r\n2.0\r\nEND\r\n\x1a\r\n"};
const Files SmallFiles{{"SMALL1", "SMALL1\r\n1.0\r\n"}, {"SMALL2", "SMALL2\r\n2.0\r\n"}};

// Closes this process's descriptor of file behind its holder's back, so
// that the holder's own close fails, as a close that reports a lost write
// does on some file systems. True when one was found.
bool CloseBehindItsBack(const std::filesystem::path& file) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) == file)
            return ::close(std::stoi(entry.path().filename().string())) == 0;
    }
    return false;
}

// Standard error goes into a file while Take runs the code. Made before a
// descriptor is closed behind its holder's back, so that none of its own
// descriptors can take that number.
class TStandardError {
public:
    TStandardError() : Saved(::dup(STDERR_FILENO)) { Into.open(); }
    ~TStandardError() { ::close(Saved); }
    TStandardError(const TStandardError&) = delete;
    TStandardError& operator=(const TStandardError&) = delete;

    template <typename Code> std::string Take(Code&& code) {
        std::fflush(stderr);
        ::dup2(Into.handle(), STDERR_FILENO);
        code();
        std::fflush(stderr);
        ::dup2(Saved, STDERR_FILENO);
        return ReadFile(Into.fileName().toStdString());
    }

private:
    QTemporaryFile Into;
    int Saved;
};

// Files of this process may not grow beyond a size while it lives; a write
// past it fails with EFBIG rather than a signal.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &Old);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit Old{};
    void (*OldHandler)(int) = nullptr;
};

} // namespace

class NeverSilentTest : public QObject {
    Q_OBJECT

private slots:
    void TransferLargerThanTheWindow() {
        TWindowOnPty rig;
        QTemporaryDir elsewhere;
        const QString capture = elsewhere.filePath(QStringLiteral("capture.bin"));
        rig.Dialogs.CaptureAnswer = capture;
        QVERIFY(rig.Start());
        rig.Form->Capture1.trigger();
        QVERIFY(rig.Form->Capture1.isChecked());

        // The simulator takes COM1 and sends the transfer on the carriage
        // return of the next connect, as fast as the line takes it.
        Files expected;
        const std::string transfer = LargeTransfer(expected);
        QVERIFY(transfer.size() > TrimThreshold);
        const std::string sendFile = elsewhere.filePath(QStringLiteral("send")).toStdString();
        std::ofstream(sendFile, std::ios::binary) << transfer;
        rig.Form->actDisconnect.trigger();
        TSimulator sim({"--link", QString::fromStdString(rig.Links.Free("COM1")), "--send",
                        QString::fromStdString(sendFile), "--on-cr", "--baud", "0"});
        QVERIFY(sim.Ready());
        rig.Form->actConnect.trigger();
        QVERIFY(rig.WaitForLastLine("Done.", 60000));

        // Told once, at the end, with every byte that no part file holds:
        // the part whose start the window dropped is not saved under one of
        // its data lines, and the box names the first part saved after it.
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        const QString warning = rig.Dialogs.Errors[0];
        QVERIFY2(warning.contains(QStringLiteral(" bytes of the multi-file transfer just received "
                                                 "were lost before they could be split")),
                 qPrintable(warning));
        QVERIFY(warning.contains(QStringLiteral("File > Capture to File\u2026")));
        QVERIFY(warning.contains(QStringLiteral("lm417-split --whole")));
        const Files saved = TWindowOnPty::FilesIn(rig.Download());
        QVERIFY(!saved.empty() && saved.size() < expected.size());
        const std::string first = saved.begin()->first;
        Files kept;
        for (auto it = expected.find(first); it != expected.end(); ++it)
            kept.insert(*it);
        QCOMPARE(saved, kept);
        const std::size_t lost =
            transfer.rfind('\x1a', transfer.find("TITLE\r\n" + first + "\r\n")) + 1;
        QVERIFY2(warning.startsWith(QLocale().toString(static_cast<qulonglong>(lost)) +
                                    QStringLiteral(" bytes")),
                 qPrintable(warning));
        QVERIFY2(warning.contains(QStringLiteral("its parts before \u201C%1\u201D were not saved")
                                      .arg(QString::fromStdString(first))),
                 qPrintable(warning));

        // The capture holds the transfer exactly; split whole, it gives every part.
        QCOMPARE(ReadFile(capture.toStdString()), transfer);
        const QString parts = elsewhere.filePath(QStringLiteral("parts"));
        QProcess split;
        split.setStandardOutputFile(QProcess::nullDevice());
        split.start(QStringLiteral(LM417_SPLIT_PATH),
                    {QStringLiteral("--whole"), QStringLiteral("--into"), parts, capture});
        QVERIFY(split.waitForFinished(60000));
        QCOMPARE(split.exitCode(), 0);
        QCOMPARE(TWindowOnPty::FilesIn(parts.toStdString()), expected);
    }

    // One stray line break ahead of a transfer: it is shown, not split, and
    // the user is told once; after Clear the next transfer splits.
    void TransferBehindAStrayByte() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        rig.Instrument->Send("\r\n");
        rig.Instrument->Send(SmallTransfer);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Dialogs.Errors[0].startsWith(
            QStringLiteral("A multi-file transfer was received but not split")));
        QVERIFY(rig.Dialogs.Errors[0].contains(QStringLiteral("File > Clear")));
        QVERIFY(TWindowOnPty::FilesIn(rig.Download()).empty());

        rig.Form->Clear1.trigger();
        QVERIFY(rig.Lines().empty() || rig.Lines() == std::vector<std::string>{""});
        QCOMPARE(rig.Form->StatusPanel1.text(),
                 QStringLiteral("Connected:    Baud=9600    Port=COM1"));
        rig.Instrument->Send(SmallTransfer);
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(TWindowOnPty::FilesIn(rig.Download()), SmallFiles);
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
    }

    // The not-split notice however the transfer behind other bytes ends:
    // in a lone SUB that only the quiet line decides, or, after Clear in the
    // middle of a transfer, the rest of it.
    void UnsplitTransferEndingInALoneSubOrClearedInTheMiddle_data() {
        QTest::addColumn<bool>("clearInTheMiddle");
        QTest::newRow("lone SUB behind a stray break") << false;
        QTest::newRow("Clear in the middle") << true;
    }
    void UnsplitTransferEndingInALoneSubOrClearedInTheMiddle() {
        QFETCH(bool, clearInTheMiddle);
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        std::string transfer(SmallTransfer);
        transfer.resize(transfer.size() - 2);
        if (clearInTheMiddle) {
            rig.Instrument->Send(transfer.substr(0, 20));
            QVERIFY(rig.WaitForLastLine("END"));
            rig.Form->Clear1.trigger();
            rig.Instrument->Send(transfer.substr(20));
        } else {
            rig.Instrument->Send("\r\n" + transfer);
        }
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Dialogs.Errors[0].startsWith(
            QStringLiteral("A multi-file transfer was received but not split")));
        QVERIFY(TWindowOnPty::FilesIn(rig.Download()).empty());
    }

    // The line is lost in the middle of a transfer: the box says what of the
    // transfer was written and which part was cut off; the transfer sent
    // again from its start gives clean parts, without a Clear.
    void TransferCutOffByALostConnection() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        rig.Instrument->Send(SmallTransfer.substr(0, 40));
        QVERIFY(rig.WaitForLastLine("SMALL2"));
        rig.Instrument->HangUp(true);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Dialogs.Errors[0].startsWith(QStringLiteral("Connection lost on COM1 (")));
        QVERIFY2(rig.Dialogs.Errors[0].contains(QStringLiteral(
                     "The multi-file transfer in progress was cut off by the loss: its part "
                     "\u201cSMALL1\u201d was written; the part \u201cSMALL2\u201d was cut off "
                     "and not saved under any name, and any later parts did not come.")),
                 qPrintable(rig.Dialogs.Errors[0]));
        QCOMPARE(TWindowOnPty::FilesIn(rig.Download()), (Files{{"SMALL1", "SMALL1\r\n1.0\r\n"}}));
        QVERIFY(rig.Dialogs.Errors[0].contains(
            QStringLiteral("The program reconnects by itself when the port is back")));

        TPty replugged(TPty::TLine::Raw);
        rig.Links.Link("COM1", replugged.SlavePath());
        rig.Form->actConnect.trigger();
        QCOMPARE(replugged.ReceiveUntil("\r"), std::string("\r"));
        replugged.Send(SmallTransfer);
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(TWindowOnPty::FilesIn(rig.Download()), SmallFiles);
    }

    // Every byte value, NUL included, lands in the capture as it came, also
    // across a reconnect; an existing file is appended to only after asking.
    void CaptureKeepsEveryByte() {
        TWindowOnPty rig;
        QTemporaryDir elsewhere;
        const std::string capture = elsewhere.filePath(QStringLiteral("c.bin")).toStdString();
        std::ofstream(capture, std::ios::binary) << "older";
        rig.Dialogs.CaptureAnswer = QString::fromStdString(capture);
        QVERIFY(rig.Start());

        rig.Dialogs.YesAnswer = false;
        rig.Form->Capture1.trigger();
        // The disk says whether the file exists, off the window's thread.
        QTRY_COMPARE(rig.Dialogs.Questions.size(), 1);
        QVERIFY(!rig.Form->Capture1.isChecked());
        QVERIFY(rig.Dialogs.Questions[0].contains(QStringLiteral("Append")));
        rig.Dialogs.YesAnswer = true;
        rig.Form->Capture1.trigger();
        QTRY_VERIFY(rig.Dialogs.Questions.size() == 2 && rig.Form->Capture1.isChecked() &&
                    !rig.Form->DiskWork().Busy());

        std::string bytes;
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>(b);
        rig.Instrument->Send(bytes + "\r\nMARK1");
        QVERIFY(rig.WaitForLastLine("MARK1"));
        rig.Form->actDisconnect.trigger();
        rig.Form->actConnect.trigger();
        QCOMPARE(rig.Instrument->ReceiveUntil("\r"), std::string("\r"));
        rig.Instrument->Send(std::string(3, '\0') + "\r\nMARK2");
        QVERIFY(rig.WaitForLastLine("MARK2"));

        rig.Form->Capture1.trigger();
        QVERIFY(!rig.Form->Capture1.isChecked());
        rig.Instrument->Send("\r\nNOT CAPTURED");
        QVERIFY(rig.WaitForLastLine("NOT CAPTURED"));
        QTRY_VERIFY(!rig.Form->DiskWork().Busy());
        QCOMPARE(ReadFile(capture),
                 "older" + bytes + "\r\nMARK1" + std::string(3, '\0') + "\r\nMARK2");
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }

    // A capture that cannot be written says so once with the reason, stops,
    // and receiving goes on. A file size limit makes the disk refuse it.
    void CaptureWriteFailure() {
        TWindowOnPty rig;
        QTemporaryDir elsewhere;
        const QString capture = elsewhere.filePath(QStringLiteral("c.bin"));
        rig.Dialogs.CaptureAnswer = capture;
        QVERIFY(rig.Start());
        rig.Form->Capture1.trigger();
        QVERIFY(rig.Form->Capture1.isChecked());
        // Opened before the limit: only the capture's write is to fail.
        QTRY_VERIFY(!rig.Form->DiskWork().Busy());
        {
            const TFileSizeLimit limit(4);
            rig.Instrument->Send("first\r\n");
            QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        }
        QCOMPARE(rig.Dialogs.Errors[0],
                 QStringLiteral("The capture file \u201c%1\u201d could not be written: %2.\nThe "
                                "capture has stopped; receiving goes on.")
                     .arg(capture, QString::fromLocal8Bit(std::strerror(EFBIG))));
        QTRY_VERIFY(!rig.Form->Capture1.isChecked());
        rig.Instrument->Send("second");
        QVERIFY(rig.WaitForLastLine("second"));
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
    }

    // The capture's close fails at the end of the program: a box says so
    // while the window is still there, standard error when it is gone.
    void CaptureCloseFailureAtExit_data() {
        QTest::addColumn<bool>("windowClosed");
        QTest::newRow("window closed") << true;
        QTest::newRow("window destroyed") << false;
    }
    void CaptureCloseFailureAtExit() {
        QFETCH(bool, windowClosed);
        TWindowOnPty rig;
        QTemporaryDir elsewhere;
        const std::string capture = elsewhere.filePath(QStringLiteral("c.bin")).toStdString();
        rig.Dialogs.CaptureAnswer = QString::fromStdString(capture);
        QVERIFY(rig.Start());
        rig.Form->Capture1.trigger();
        QVERIFY(rig.Form->Capture1.isChecked());
        rig.Instrument->Send("captured\r\n");
        QVERIFY(rig.WaitForLastLine("captured"));
        // The disk thread writes the capture, a moment after the view shows
        // it: only its close is to fail.
        QTRY_COMPARE(ReadFile(capture), std::string("captured\r\n"));
        TStandardError errors;
        QVERIFY(CloseBehindItsBack(capture));

        const QString expected = QStringLiteral("The capture file \u201c%1\u201d could not be "
                                                "closed: Bad file descriptor.\nIts last bytes "
                                                "may be missing.")
                                     .arg(QString::fromStdString(capture));
        if (windowClosed) {
            rig.Form->Exit1.trigger();
            QCOMPARE(rig.Dialogs.Errors, QStringList{expected});
            QCOMPARE(errors.Take([&] { rig.Form.reset(); }), std::string());
        } else {
            const std::string said = errors.Take([&] { rig.Form.reset(); });
            QCOMPARE(QString::fromStdString(said),
                     QStringLiteral("lm417-transfer: ") + expected + QLatin1Char('\n'));
            QVERIFY(rig.Dialogs.Errors.isEmpty());
        }
        QCOMPARE(ReadFile(capture), std::string("captured\r\n"));
    }

    void FileMenuReadsInOrder() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        QStringList texts;
        for (const QAction* action : rig.Form->File1.actions())
            texts << action->text();
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("&Save"), QStringLiteral("&Open Download Folder"),
                              QStringLiteral("Capture to &File\u2026"), QStringLiteral("C&lear"),
                              QStringLiteral("E&xit")}));
        QVERIFY(rig.Form->Capture1.isCheckable());
        QVERIFY(rig.Form->Clear1.shortcut().isEmpty());
        QVERIFY(rig.Form->Capture1.shortcut().isEmpty());
    }
};

QTEST_MAIN(NeverSilentTest)
#include "NeverSilentTest.moc"
