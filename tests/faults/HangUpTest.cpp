// The instrument goes away (a USB adapter pulled out) in the middle of a
// multi-file transfer, and comes back.

#include "UartPacer.h"
#include "WindowOnPty.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <chrono>
#include <cstdio>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

using namespace lm417;
using namespace lm417::test;

namespace {

// Ends in a lone SUB without a line break, so the buffer is empty afterwards
// and the next transfer starts with FS.
constexpr std::string_view FirstTransfer{"\x1c\r\nKEEP01\r\nold 1\r\nEND\r\n\x1a\x1c\r\n"
                                         "TITLE 2\r\nKEEP02\r\nold 2\r\nEND\r\n\x1a"};
// A second transfer that replaces KEEP01, cut off inside its second part.
constexpr std::string_view SecondTransferHead{"\x1c\r\nKEEP01\r\nnew 1\r\nEND\r\n\x1a\x1c\r\n"
                                              "TITLE 2\r\nNEXT02\r\nnew 2\r\n"};
constexpr std::string_view SecondTransferTail{"END\r\n\x1a"};
// Some 70 bytes of readings, and the lines the view shows of them.
constexpr std::string_view Readings{"T1 23.41 C\r\nT2 23.43 C\r\nT3 23.47 C\r\n"
                                    "P1 1013.2 hPa\r\nP2 1013.4 hPa\r\n"};
const std::vector<std::string> ReadingLines{"T1 23.41 C", "T2 23.43 C", "T3 23.47 C",
                                            "P1 1013.2 hPa", "P2 1013.4 hPa"};

// A stream of `seconds` at 115,200 baud: numbered readings, or one multi-file
// transfer of many short parts (part n named P0000n, holding its name and a
// reading). markerEnds: where each part's marker (SUB FS) ends.
std::string Stream(bool transfer, double seconds, std::vector<std::size_t>& markerEnds) {
    const auto size = static_cast<std::size_t>(seconds * TUartPacer::BytesPerSecond);
    std::string stream = transfer ? "\x1c\r\n" : "";
    char line[64];
    for (int n = 0; stream.size() < size; ++n) {
        if (!transfer) {
            std::snprintf(line, sizeof line, "R%06d 23.%02d C\r\n", n, n % 100);
            stream += line;
            continue;
        }
        if (n > 0) {
            std::snprintf(line, sizeof line, "TITLE %d\r\n", n);
            stream += line;
        }
        std::snprintf(line, sizeof line, "P%05d\r\n%d.5\r\nEND\r\n\x1a\x1c", n, n);
        stream += line;
        markerEnds.push_back(stream.size());
        stream += "\r\n";
    }
    return stream;
}

std::string PartName(std::size_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "P%05zu", n);
    return name;
}

std::string PartText(std::size_t n) {
    return PartName(n) + "\r\n" + std::to_string(n) + ".5\r\n";
}

} // namespace

class HangUpTest : public QObject {
    Q_OBJECT

private slots:
    void HangUpInTheMiddleOfAMultiFileTransfer() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        rig.Instrument->Send(FirstTransfer);
        QVERIFY(rig.WaitForLastLine("Done."));
        rig.Instrument->Send(SecondTransferHead);
        QVERIFY(rig.WaitForLastLine("new 2"));

        rig.Instrument->HangUp(true);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Dialogs.Errors[0].startsWith(QStringLiteral("Connection lost on COM1 (")));
        QVERIFY2(rig.Dialogs.Errors[0].contains(QStringLiteral(
                     "\nThe multi-file transfer in progress was cut off by the loss: its part "
                     "\u201cKEEP01\u201d was written; the part \u201cNEXT02\u201d was cut off and "
                     "not saved under any name, and any later parts did not come.")),
                 qPrintable(rig.Dialogs.Errors[0]));
        QCOMPARE(rig.Form->StatusPanel1.text(),
                 QStringLiteral("Waiting for the port:    Baud=9600    Port=COM1"));
        QVERIFY(rig.Form->actConnect.isEnabled());
        QVERIFY(rig.Form->actDisconnect.isEnabled());
        // The cut transfer ended at the loss: its whole first part is
        // written, the cut one under no name, and no temporary file is left.
        QCOMPARE(rig.Entries(rig.Download()), (std::set<std::string>{"KEEP01", "KEEP02"}));
        QCOMPARE(ReadFile(rig.Download() / "KEEP01"), std::string("KEEP01\r\nnew 1\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "KEEP02"), std::string("KEEP02\r\nold 2\r\n"));
        QVERIFY(rig.NothingBesideDownload());

        // The instrument is back behind the link: the window connects by
        // itself, and the transfer sent again comes out as if nothing had
        // been cut before it.
        TPty replugged(TPty::TLine::Raw);
        rig.Links.Link("COM1", replugged.SlavePath());
        QTRY_COMPARE(rig.Form->StatusPanel1.text(),
                     QStringLiteral("Connected:    Baud=9600    Port=COM1"));
        QCOMPARE(replugged.ReceiveUntil("\r"), std::string("\r"));
        replugged.Send(std::string(SecondTransferHead) + std::string(SecondTransferTail));
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(rig.Entries(rig.Download()),
                 (std::set<std::string>{"KEEP01", "KEEP02", "NEXT02"}));
        QCOMPARE(ReadFile(rig.Download() / "KEEP01"), std::string("KEEP01\r\nnew 1\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "NEXT02"), std::string("NEXT02\r\nnew 2\r\n"));
        QCoreApplication::processEvents();
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Dialogs.Messages.isEmpty());
    }

    // What the user types into the view is no received data: a loss that
    // cuts a transfer writes its parts and names its cut part from the bytes
    // that came, not from lines the user typed over since.
    void TypingOverTheViewChangesNoPartAtALoss() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        rig.Instrument->Send(FirstTransfer);
        QVERIFY(rig.WaitForLastLine("Done."));
        rig.Instrument->Send(SecondTransferHead);
        QVERIFY(rig.WaitForLastLine("new 2"));
        // Full stops are typed into the view and never sent.
        TTransferView& view = rig.Form->RichEdit1;
        for (const QString& line : {QStringLiteral("new 1"), QStringLiteral("NEXT02")}) {
            const QTextBlock block = view.document()->find(line).block();
            QVERIFY2(block.isValid() && block.text() == line, qPrintable(line));
            QTextCursor cursor(block);
            view.setTextCursor(cursor);
            QTest::keyClicks(&view, QStringLiteral(".."));
        }
        QVERIFY(view.document()->find(QStringLiteral("..NEXT02")).block().isValid());

        rig.Instrument->HangUp(true);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY2(rig.Dialogs.Errors[0].contains(QStringLiteral(
                     "its part \u201cKEEP01\u201d was written; the part \u201cNEXT02\u201d was "
                     "cut off")),
                 qPrintable(rig.Dialogs.Errors[0]));
        QCOMPARE(ReadFile(rig.Download() / "KEEP01"), std::string("KEEP01\r\nnew 1\r\n"));
    }

    // The kernel drops a tty's unread input at a hang-up, as an adapter's
    // unplug does: bytes that come after a quiet spell must be read at once,
    // not at the next pass, or a hang-up a few milliseconds later loses them
    // without a word.
    void BytesAfterAQuietSpellAreReadBeforeAHangUp_data() {
        QTest::addColumn<int>("hangUpAfterMs");
        QTest::addColumn<bool>("transfer");
        for (const int ms : {10, 50, 100}) {
            QTest::newRow(qPrintable(QStringLiteral("readings, hang-up %1 ms after").arg(ms)))
                << ms << false;
            QTest::newRow(qPrintable(QStringLiteral("transfer, hang-up %1 ms after").arg(ms)))
                << ms << true;
        }
    }
    void BytesAfterAQuietSpellAreReadBeforeAHangUp() {
        QFETCH(int, hangUpAfterMs);
        QFETCH(bool, transfer);
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        // Long enough for the receiver to sleep on the silent line.
        QTest::qWait(1000);

        // Paced so fast that all of it is due at the first write: one burst,
        // every byte of it taken by the line.
        const std::string_view burst = transfer ? FirstTransfer : Readings;
        QCOMPARE(rig.Instrument->SendAsUart(burst, 10'000'000), std::size_t(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(hangUpAfterMs));
        rig.Instrument->HangUp(true);

        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY2(rig.Dialogs.Errors[0].startsWith(QStringLiteral("Connection lost on COM1 (")),
                 qPrintable(rig.Dialogs.Errors[0]));
        if (transfer) {
            // Lost inside the quiet time after its lone SUB: the transfer may
            // or may not have had more parts, and the box does not guess.
            QVERIFY2(rig.Dialogs.Errors[0].contains(QStringLiteral(
                         "\nThe last byte of the multi-file transfer received before the loss "
                         "was a part marker, and its part files up to it were written: "
                         "\u201cKEEP01\u201d and \u201cKEEP02\u201d. Any further parts did not "
                         "come.")),
                     qPrintable(rig.Dialogs.Errors[0]));
            QCOMPARE(rig.Lines().back(), std::string("Done."));
            QCOMPARE(rig.FilesIn(rig.Download()),
                     (std::map<std::string, std::string>{{"KEEP01", "KEEP01\r\nold 1\r\n"},
                                                         {"KEEP02", "KEEP02\r\nold 2\r\n"}}));
        } else {
            std::vector<std::string> lines = rig.Lines();
            if (!lines.empty() && lines.back().empty())
                lines.pop_back();
            QCOMPARE(lines, ReadingLines);
        }
    }

    // While bytes stream in, too, the receiver takes them from the driver
    // at each look (some 10 ms), not only at its 100 ms passes: an unplug or
    // hang-up in the middle of a stream loses only what came since the last
    // look. Hung up 60 ms after the last write (a few looks, with room for a
    // loaded machine), every byte is shown and split exactly. Stopped right
    // after a pass handed bytes over, the next pass would come only after
    // the hang-up: only the looks can have taken the last bytes.
    void AStreamHungUpInItsMiddleLosesOnlyWhatCameSinceTheLastLook_data() {
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<int>("streamMs");
        QTest::addColumn<bool>("afterAPass");
        for (const bool transfer : {false, true})
            for (const int streamMs : {330, 650, 1210})
                for (const bool afterAPass : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2 ms%3")
                                                 .arg(transfer ? "transfer" : "readings")
                                                 .arg(streamMs)
                                                 .arg(afterAPass ? ", right after a pass" : "")))
                        << transfer << streamMs << afterAPass;
    }
    void AStreamHungUpInItsMiddleLosesOnlyWhatCameSinceTheLastLook() {
        QFETCH(bool, transfer);
        QFETCH(int, streamMs);
        QFETCH(bool, afterAPass);
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        std::vector<std::size_t> markerEnds;
        const std::string stream = Stream(transfer, 3.0, markerEnds);
        TUartPacer pacer(rig.Instrument->MasterFd(), stream);
        QTest::qWait(streamMs);
        if (afterAPass) {
            // The view grows only when a pass hands bytes over.
            const std::size_t lines = rig.Lines().size();
            QVERIFY2(QTest::qWaitFor([&] { return rig.Lines().size() != lines; }, 2000),
                     "no pass handed bytes over in 2 s");
        }
        const std::size_t sent = pacer.Stop();
        QCOMPARE(pacer.Refused(), std::size_t(0));
        QVERIFY2(sent > 0 && sent < stream.size(), qPrintable(QString::number(sent)));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // What the receiver has not taken yet; the hang-up drops it.
        int held = -1;
        QCOMPARE(::ioctl(rig.Instrument->SlaveFd(), FIONREAD, &held), 0);
        rig.Instrument->HangUp(true);
        QVERIFY2(held == 0,
                 qPrintable(QStringLiteral("the driver still held %1 bytes 60 ms after the last "
                                           "write")
                                .arg(held)));

        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY2(rig.Dialogs.Errors[0].startsWith(QStringLiteral("Connection lost on COM1 (")),
                 qPrintable(rig.Dialogs.Errors[0]));
        if (!transfer) {
            // The view shows the stream up to its last byte sent.
            std::string shown;
            for (const std::string& line : rig.Lines())
                shown += line + "\r\n";
            while (!shown.empty() && !stream.starts_with(shown))
                shown.pop_back();
            QVERIFY2(
                shown.size() + 2 >= sent,
                qPrintable(
                    QStringLiteral("%1 bytes are shown of %2 sent").arg(shown.size()).arg(sent)));
            return;
        }
        // Every part whose marker's SUB was sent is written, exactly (a SUB
        // that came last ends the transfer at the loss); none after.
        const std::map<std::string, std::string> files = rig.FilesIn(rig.Download());
        std::size_t written = 0;
        for (std::size_t n = 0; n < markerEnds.size(); ++n) {
            const auto file = files.find(PartName(n));
            QVERIFY2((file != files.end()) == (markerEnds[n] - 1 <= sent),
                     qPrintable(QStringLiteral("%1 is %2; %3 bytes sent, %4 parts written")
                                    .arg(QString::fromStdString(PartName(n)))
                                    .arg(file != files.end() ? "written" : "missing")
                                    .arg(sent)
                                    .arg(files.size())));
            if (file != files.end()) {
                QCOMPARE(file->second, PartText(n));
                ++written;
            }
        }
        QCOMPARE(files.size(), written);
        QVERIFY(rig.NothingBesideDownload());
    }

    // The adapter is pulled out and plugged back again and again: each time
    // the status line tells the wait, the box says the program reconnects,
    // and the device behind the link, under whatever name, is taken back
    // without a command.
    void ReconnectsByItselfWhenThePortIsBack() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        for (int plug = 1; plug <= 3; ++plug) {
            rig.Instrument->HangUp(true);
            std::filesystem::remove(rig.Links.Folder() + "/COM1");
            QTRY_COMPARE(rig.Dialogs.Errors.size(), qsizetype(plug));
            QVERIFY(rig.Dialogs.Errors.back().contains(
                QStringLiteral("The program reconnects by itself when the port is back")));
            QVERIFY(!rig.Dialogs.Errors.back().contains(QStringLiteral("multi-file")));
            QCOMPARE(rig.Form->StatusPanel1.text(),
                     QStringLiteral("Waiting for the port:    Baud=9600    Port=COM1"));

            rig.Instrument = std::make_unique<TPty>(TPty::TLine::Raw);
            rig.Links.Link("COM1", rig.Instrument->SlavePath());
            QTRY_COMPARE(rig.Form->StatusPanel1.text(),
                         QStringLiteral("Connected:    Baud=9600    Port=COM1"));
            QCOMPARE(rig.Instrument->ReceiveUntil("\r"), std::string("\r"));
            QVERIFY(!rig.Form->actConnect.isEnabled());
            const std::string line = "plug " + std::to_string(plug);
            rig.Instrument->Send(line + "\r\n");
            QVERIFY(rig.WaitForLastLine(line));
        }
        QVERIFY(rig.Dialogs.Messages.isEmpty());
    }

    // Disconnect ends the waiting, and a Connect the user asked for that
    // fails starts none: a port that comes back later stays alone.
    void NoWaitingAfterTheUsersDisconnectOrAFailedConnect_data() {
        QTest::addColumn<bool>("failedConnect");
        QTest::newRow("Disconnect while waiting") << false;
        QTest::newRow("Connect while waiting, port not there") << true;
    }
    void NoWaitingAfterTheUsersDisconnectOrAFailedConnect() {
        QFETCH(bool, failedConnect);
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        rig.Instrument->HangUp(true);
        std::filesystem::remove(rig.Links.Folder() + "/COM1");
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Form->actDisconnect.isEnabled());
        if (failedConnect) {
            rig.Form->actConnect.trigger();
            QCOMPARE(rig.Dialogs.Messages.size(), 1);
        } else {
            rig.Form->actDisconnect.trigger();
        }
        QCOMPARE(rig.Form->StatusPanel1.text(),
                 QStringLiteral("Disconnected:    Baud=9600    Port=COM1"));
        QVERIFY(!rig.Form->actDisconnect.isEnabled());

        TPty back(TPty::TLine::Raw);
        rig.Links.Link("COM1", back.SlavePath());
        // Several looks of the watch, had it gone on.
        QTest::qWait(4 * int(PortWatchPeriod.count()));
        QCOMPARE(back.Receive(1, std::chrono::milliseconds(0)), std::string());
        QCOMPARE(rig.Form->StatusPanel1.text(),
                 QStringLiteral("Disconnected:    Baud=9600    Port=COM1"));
    }
};

QTEST_MAIN(HangUpTest)
#include "HangUpTest.moc"
