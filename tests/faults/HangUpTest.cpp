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
// A second transfer that replaces KEEP01, cut off before its end.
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
        QCOMPARE(rig.Form->StatusPanel1.text(),
                 QStringLiteral("Disconnected:    Baud=9600    Port=COM1"));
        QVERIFY(rig.Form->actConnect.isEnabled());
        QVERIFY(!rig.Form->actDisconnect.isEnabled());
        // The parts saved before are whole, the unfinished transfer wrote
        // nothing, and no temporary file is left.
        QCOMPARE(rig.Entries(rig.Download()), (std::set<std::string>{"KEEP01", "KEEP02"}));
        QCOMPARE(ReadFile(rig.Download() / "KEEP01"), std::string("KEEP01\r\nold 1\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "KEEP02"), std::string("KEEP02\r\nold 2\r\n"));
        QVERIFY(rig.NothingBesideDownload());

        // The instrument is back: Connect works, and the transfer goes on
        // where it stopped, since the window kept what had come.
        TPty replugged(TPty::TLine::Raw);
        rig.Links.Link("COM1", replugged.SlavePath());
        rig.Form->actConnect.trigger();
        QCOMPARE(replugged.ReceiveUntil("\r"), std::string("\r"));
        QCOMPARE(rig.Form->StatusPanel1.text(),
                 QStringLiteral("Connected:    Baud=9600    Port=COM1"));
        replugged.Send(SecondTransferTail);
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(rig.Entries(rig.Download()),
                 (std::set<std::string>{"KEEP01", "KEEP02", "NEXT02"}));
        QCOMPARE(ReadFile(rig.Download() / "KEEP01"), std::string("KEEP01\r\nnew 1\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "NEXT02"), std::string("NEXT02\r\nnew 2\r\n"));
        QCoreApplication::processEvents();
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Dialogs.Messages.isEmpty());
    }
};

QTEST_MAIN(HangUpTest)
#include "HangUpTest.moc"
