// The wait for a lost port once its quick looks after the loss are over: a
// change where the port comes back is seen at once, not only by the slow
// looks meant for changes no watch sees; and nothing else ends the wait.

#include "PortWatch.h"

#include "PortLinks.h"
#include "PortNames.h"
#include "PortReturn.h"
#include "Pty.h"

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace lm417 {

using test::TPortLinks;
using test::TPty;

class PortWatchTest : public QObject {
    Q_OBJECT

private slots:
    void AReturnAfterTheQuickLooksIsSeenAtOnce_data() {
        QTest::addColumn<bool>("linkedAtLoss");
        QTest::addColumn<bool>("portsFolderAtLoss");
        QTest::newRow("the link is pointed at another device") << true << true;
        QTest::newRow("a link is made where none was") << false << true;
        QTest::newRow("the ports folder is made, then the link") << false << false;
    }
    void AReturnAfterTheQuickLooksIsSeenAtOnce() {
        QFETCH(bool, linkedAtLoss);
        QFETCH(bool, portsFolderAtLoss);
        const TPortLinks links;
        const std::filesystem::path folder = links.Folder();
        auto lost = std::make_unique<TPty>();
        const std::string lostDevice = lost->SlavePath();
        if (linkedAtLoss)
            links.Link("COM1", lostDevice);
        else
            lost.reset();
        if (!portsFolderAtLoss)
            std::filesystem::remove_all(folder);

        int back = 0;
        TPortWatch watch([&] { ++back; });
        watch.Start(TPortReturn("COM1", lostDevice, "", DefaultPortFolders()));
        // Past the quick looks: the next slow one is some four seconds away.
        QTest::qWait(int(std::chrono::milliseconds(PortWatchBusy).count()) + 1000);
        QCOMPARE(back, 0);
        QVERIFY(watch.Watching());

        const TPty returned;
        QElapsedTimer since;
        since.start();
        std::filesystem::create_directories(folder);
        links.Link("COM1", returned.SlavePath());
        QTRY_COMPARE_WITH_TIMEOUT(back, 1, 10000);
        // Seen by the watch, before the next slow look could have come.
        QVERIFY2(since.elapsed() < 4000, QByteArray::number(since.elapsed()));
        QVERIFY(!watch.Watching());
    }
};

} // namespace lm417

QTEST_MAIN(lm417::PortWatchTest)
#include "PortWatchTest.moc"
