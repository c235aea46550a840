// The instrument goes away (a USB adapter pulled out) in the middle of a
// multi-file transfer, and comes back.

#include "WindowOnPty.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <chrono>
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
