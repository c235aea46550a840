// Left alone through unplugs: a transfer cut by a loss ends there and the
// next one comes out clean, a run of losses is told in one box, and the wait
// for the port ends whenever the port can be used, or says what to do.

#include "ObeyPermissions.h"
#include "WindowOnPty.h"

#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace lm417;
using namespace lm417::test;

namespace {

const std::string ThreeParts = "\x1C\r\nK03A\r\n1.0\r\nEND\r\n\x1A\x1C\r\n"
                               "TITLE B\r\nK03B\r\n2.0\r\n2.5\r\nEND\r\n\x1A\x1C\r\n"
                               "TITLE C\r\nK03C\r\n3.0\r\nEND\r\n\x1A";
const std::map<std::string, std::string> ThreePartFiles{
    {"K03A", "K03A\r\n1.0\r\n"}, {"K03B", "K03B\r\n2.0\r\n2.5\r\n"}, {"K03C", "K03C\r\n3.0\r\n"}};
// The transfer cut inside its second part.
const std::string CutInPartB = ThreeParts.substr(0, ThreeParts.find("2.5"));

const QString Waiting = QStringLiteral("Waiting for the port:    Baud=9600    Port=COM1");
const QString Connected = QStringLiteral("Connected:    Baud=9600    Port=COM1");

// The adapter is pulled out: the line hangs up and the link's device goes.
void Unplug(TWindowOnPty& rig) {
    rig.Instrument->HangUp(true);
    std::filesystem::remove(rig.Links.Folder() + "/COM1");
}

// A new adapter behind COM1; true once the window took it and sent its CR.
bool Replug(TWindowOnPty& rig) {
    rig.Instrument = std::make_unique<TPty>(TPty::TLine::Raw);
    rig.Links.Link("COM1", rig.Instrument->SlavePath());
    return QTest::qWaitFor([&] { return rig.Form->StatusPanel1.text() == Connected; }, 10000) &&
           rig.Instrument->ReceiveUntil("\r") == "\r";
}

bool FilesAre(const TWindowOnPty& rig, const std::map<std::string, std::string>& files) {
    return QTest::qWaitFor([&] { return TWindowOnPty::FilesIn(rig.Download()) == files; }, 5000);
}

} // namespace

class UnattendedLossTest : public QObject {
    Q_OBJECT

private slots:
    // Cut at a part, inside a part and right after a SUB; then the same
    // transfer sent whole after the return gives exactly its own files.
    void ACutTransferEndsAtTheLoss_data() {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QStringList>("savedAtLoss");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("notSaid");
        const QString cutOff = QStringLiteral("was cut off");
        QTest::newRow("inside the first part")
            << int(ThreeParts.find("1.0")) << "K03A" << QStringList{}
            << QStringList{QStringLiteral(
                   "no part of it had arrived whole; the part \u201cK03A\u201d "
                   "was cut off and not saved under any name")}
            << QStringList{};
        QTest::newRow("inside the second part")
            << int(CutInPartB.size()) << "2.0" << QStringList{"K03A"}
            << QStringList{QStringLiteral("its part \u201cK03A\u201d was written; the part "
                                          "\u201cK03B\u201d was cut off and not saved under any "
                                          "name, and any later parts did not come")}
            << QStringList{};
        QTest::newRow("right after the first more-parts SUB")
            << int(ThreeParts.find('\x1A') + 1) << "\x1A" << QStringList{"K03A"}
            << QStringList{QStringLiteral(
                   "The last byte of the multi-file transfer received before the loss was a "
                   "part marker, and its part files up to it were written: \u201cK03A\u201d. "
                   "Any further parts did not come.")}
            << QStringList{cutOff};
        QTest::newRow("right after the last SUB")
            << int(ThreeParts.size()) << "\x1A" << QStringList{"K03A", "K03B", "K03C"}
            << QStringList{QStringLiteral("its part files up to it were written: \u201cK03A\u201d, "
                                          "\u201cK03B\u201d and \u201cK03C\u201d. Any further "
                                          "parts did not come.")}
            << QStringList{cutOff};
    }
    void ACutTransferEndsAtTheLoss() {
        QFETCH(int, cut);
        QFETCH(QString, lastLine);
        QFETCH(QStringList, savedAtLoss);
        QFETCH(QStringList, said);
        QFETCH(QStringList, notSaid);
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        // The loss must come before the quiet time could decide a SUB.
        rig.Form->QuietTime = std::chrono::seconds(60);
        rig.Instrument->Send(ThreeParts.substr(0, std::size_t(cut)));
        QVERIFY(rig.WaitForLastLine(lastLine.toStdString()));
        Unplug(rig);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        const QString box = rig.Dialogs.Errors[0];
        QVERIFY2(box.startsWith(QStringLiteral("Connection lost on COM1 (")), qPrintable(box));
        for (const QString& text : said)
            QVERIFY2(box.contains(text), qPrintable(box));
        for (const QString& text : notSaid)
            QVERIFY2(!box.contains(text), qPrintable(box));
        std::map<std::string, std::string> partial;
        for (const QString& name : savedAtLoss)
            partial[name.toStdString()] = ThreePartFiles.at(name.toStdString());
        QCOMPARE(TWindowOnPty::FilesIn(rig.Download()), partial);
        // The view keeps what came until new data does.
        QCOMPARE(rig.Lines().empty(), false);

        QVERIFY(Replug(rig));
        rig.Instrument->Send(ThreeParts + "\r\n");
        QVERIFY(FilesAre(rig, ThreePartFiles));
        QVERIFY(rig.NothingBesideDownload());
        QCoreApplication::processEvents();
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
    }

    // Twenty unplugs while the first box is up, each cutting a transfer: the
    // box is kept up to date, no second loss box waits, another kind of box
    // is still shown, and the next loss after the box is closed gets one anew.
    void TwentyLossesKeepOneBox() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        rig.Form->QuietTime = std::chrono::seconds(60);
        constexpr int Cycles = 20;
        int losses = 1;
        bool allBack = false;
        rig.Dialogs.OnLiveBox = [&] {
            for (;;) {
                if (!Replug(rig))
                    return;
                if (losses == Cycles) {
                    allBack = true;
                    return;
                }
                if (losses == 5) {
                    // Stray bytes ahead of a whole transfer: a box of another
                    // kind, and a loss that cuts nothing.
                    rig.Instrument->Send("stray\r\n" + ThreeParts + "\r\n");
                    if (!rig.WaitForLastLine("\x1A"))
                        return;
                } else {
                    // A last line of its own: the view still shows the one before.
                    const std::string mark = "reading " + std::to_string(losses);
                    rig.Instrument->Send(CutInPartB + mark);
                    if (!rig.WaitForLastLine(mark))
                        return;
                }
                Unplug(rig);
                ++losses;
                if (!QTest::qWaitFor([&] { return rig.Form->StatusPanel1.text() == Waiting; },
                                     5000))
                    return;
            }
        };
        rig.Instrument->Send(CutInPartB);
        QVERIFY(rig.WaitForLastLine("2.0"));
        Unplug(rig);
        QTRY_VERIFY_WITH_TIMEOUT(rig.Dialogs.LiveBox < 0 && rig.Dialogs.Errors.size() >= 1, 120000);
        QVERIFY(allBack);
        QCOMPARE(losses, Cycles);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 2);
        const QString box = rig.Dialogs.Errors[0];
        QVERIFY2(
            box.startsWith(QStringLiteral("The connection was lost 20 times; the last time, at ")),
            qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("\nConnected again at ")), qPrintable(box));
        // Every loss but the one after the stray bytes cut the same part.
        QVERIFY2(box.contains(QStringLiteral("\n19 times, the last at ")), qPrintable(box));
        QCOMPARE(box.count(QStringLiteral("the part \u201cK03B\u201d was cut off")), 1);
        QVERIFY(rig.Dialogs.LiveUpdates >= Cycles);
        QVERIFY(rig.Dialogs.Errors[1].startsWith(
            QStringLiteral("A multi-file transfer was received but not split")));
        // Each cut wrote its whole first part, and the cut one under no name.
        QCOMPARE(TWindowOnPty::Entries(rig.Download()), (std::set<std::string>{"K03A"}));

        rig.Dialogs.OnLiveBox = nullptr;
        Unplug(rig);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 3);
        QVERIFY(rig.Dialogs.Errors[2].startsWith(QStringLiteral("Connection lost on COM1 (")));
    }

    // COM1 is linked to another adapter before the loss, as it happens, or
    // while the window waits for a device that stays: the other one is taken
    // at once, without the failed one going away first.
    void ALinkPointedElsewhereEndsTheWait_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the loss") << "before";
        QTest::newRow("at the loss") << "at";
        QTest::newRow("after the loss") << "after";
    }
    void ALinkPointedElsewhereEndsTheWait() {
        QFETCH(QString, when);
        TWindowOnPty rig;
        TStayingDevice staying(rig);
        QVERIFY(rig.Start());
        TPty other(TPty::TLine::Raw);
        if (when == "before")
            rig.Links.Link("COM1", other.SlavePath());
        staying.HangUp();
        if (when == "at")
            rig.Links.Link("COM1", other.SlavePath());
        if (when == "after") {
            QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
            QTest::qWait(3 * int(PortWatchPeriod.count()));
            QCOMPARE(rig.Form->StatusPanel1.text(), Waiting);
            rig.Links.Link("COM1", other.SlavePath());
        }
        // The loss is told, and then the other device is taken.
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QTRY_COMPARE(rig.Form->StatusPanel1.text(), Connected);
        QCOMPARE(other.ReceiveUntil("\r"), std::string("\r"));
        other.Send("from the other one\r\n");
        QVERIFY(rig.WaitForLastLine("from the other one"));
    }

    // The line hangs up and its device stays: the box says how to connect
    // again, and the window opens nothing by itself, however long it waits.
    void AHungUpLineWhoseDeviceStaysIsNotReopened() {
        TWindowOnPty rig;
        TStayingDevice staying(rig);
        QVERIFY(rig.Start());
        staying.HangUp();
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        const QString box = rig.Dialogs.Errors[0];
        QVERIFY2(box.contains(QStringLiteral(
                     "The device is still there: its line failed while it stayed, and the "
                     "program does not open it again by itself")),
                 qPrintable(box));
        QVERIFY(!box.contains(QStringLiteral("when the port is back")));
        QTest::qWait(4 * int(PortWatchPeriod.count()));
        QCOMPARE(rig.Form->StatusPanel1.text(), Waiting);
        QCOMPARE(staying.Next.Receive(1, std::chrono::milliseconds(0)), std::string());

        // What the box offers works.
        rig.Form->actConnect.trigger();
        QCOMPARE(rig.Form->StatusPanel1.text(), Connected);
        QCOMPARE(staying.Next.ReceiveUntil("\r"), std::string("\r"));
    }

    // A device that was still there at the loss goes after all (an adapter's
    // node may outlive its line by a moment): the box on screen then says
    // that the program waits for it, and later that it is back.
    void ADeviceThatGoesAfterTheLossIsWaitedFor() {
        TWindowOnPty rig;
        TStayingDevice staying(rig);
        QVERIFY(rig.Start());
        QStringList texts;
        TPty back(TPty::TLine::Raw);
        rig.Dialogs.OnLiveBox = [&] {
            const auto box = [&] { return rig.Dialogs.Errors[rig.Dialogs.LiveBox]; };
            texts << box();
            std::filesystem::remove(staying.Path);
            if (!QTest::qWaitFor(
                    [&] { return box().contains(QStringLiteral("when the port is back")); }, 5000))
                return;
            texts << box();
            std::filesystem::create_symlink(back.SlavePath(), staying.Path);
            if (!QTest::qWaitFor(
                    [&] { return box().contains(QStringLiteral("\nConnected again at ")); }, 5000))
                return;
            texts << box();
        };
        staying.HangUp();
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 3, 15000);
        QVERIFY2(texts[0].contains(QStringLiteral("The device is still there")),
                 qPrintable(texts[0]));
        QVERIFY2(texts[1].endsWith(QStringLiteral(
                     "\nThe program reconnects by itself when the port is back; Communication > "
                     "Disconnect stops it waiting.")),
                 qPrintable(texts[1]));
        QCOMPARE(back.ReceiveUntil("\r"), std::string("\r"));
        QCOMPARE(rig.Form->StatusPanel1.text(), Connected);
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
    }

    // The adapter comes back, but this user may not open it: one box says so
    // and what to do, the wait goes on, and once it may be opened it is taken.
    void AReturnThisUserMayNotOpenIsToldOnce() {
        const TObeyPermissions obey;
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        Unplug(rig);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        rig.Instrument = std::make_unique<TPty>(TPty::TLine::Raw);
        const std::string device = rig.Instrument->SlavePath();
        struct stat before {};
        QCOMPARE(::stat(device.c_str(), &before), 0);
        QCOMPARE(::chmod(device.c_str(), 0), 0);
        rig.Links.Link("COM1", device);
        QTRY_COMPARE_WITH_TIMEOUT(rig.Dialogs.Errors.size(), 2, 10000);
        QCOMPARE(
            rig.Dialogs.Errors[1],
            QStringLiteral("COM1 (%1) is back, but this user may not open it.\nThe program "
                           "goes on waiting. To use it, ask the administrator to give this "
                           "user access to it (usually by membership of its group \u201c%2\u201d), "
                           "then log in again; or choose Communication > Disconnect to stop "
                           "waiting.")
                .arg(QString::fromStdString(device),
                     QFileInfo(QString::fromStdString(device)).group()));
        QTest::qWait(2 * TPortReturn::RefusedLooks * int(PortWatchPeriod.count()));
        QCOMPARE(rig.Dialogs.Errors.size(), 2);
        QCOMPARE(rig.Form->StatusPanel1.text(), Waiting);

        QCOMPARE(::chmod(device.c_str(), before.st_mode & 07777), 0);
        QTRY_COMPARE(rig.Form->StatusPanel1.text(), Connected);
        QCOMPARE(rig.Instrument->ReceiveUntil("\r"), std::string("\r"));
    }

private:
    // COM1 names a device path of its own that always holds a working tty:
    // when the line hangs up, the path already leads to the next one, as a
    // tty that hung up while its node stayed looks to the window.
    struct TStayingDevice {
        explicit TStayingDevice(TWindowOnPty& rig) : Rig(rig) {
            Path = Folder.path().toStdString() + "/ttyS9";
            std::filesystem::create_symlink(Rig.Instrument->SlavePath(), Path);
            Rig.Links.Link("COM1", Path);
        }
        void HangUp() {
            std::filesystem::remove(Path);
            std::filesystem::create_symlink(Next.SlavePath(), Path);
            Rig.Instrument->HangUp(true);
        }
        TWindowOnPty& Rig;
        QTemporaryDir Folder;
        std::string Path;
        TPty Next{TPty::TLine::Raw};
    };
};

QTEST_MAIN(UnattendedLossTest)
#include "UnattendedLossTest.moc"
