// The instrument goes away (a USB adapter pulled out) in the middle of a
// multi-file transfer, and comes back.

#include "WindowOnPty.h"

#include <QTest>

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
