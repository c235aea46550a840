// A part file that cannot be written: the failure is shown once, nothing of
// the part is lost, an older file of its name stays whole, and Retry or the
// next chunk writes it once the way is clear.

#include "ObeyPermissions.h"
#include "ThreePartTransfer.h"
#include "WindowOnPty.h"

#include <QDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

using namespace lm417;
using namespace lm417::test;

namespace {

bool ViewHolds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A small file system of its own, so that it can be filled up. Needs the
// right to mount (root, or a user namespace that allows it).
class TSmallFileSystem {
public:
    explicit TSmallFileSystem(const std::filesystem::path& where) : Where(where) {
        std::filesystem::create_directory(Where);
        Mounted = ::mount("lm417-faults", Where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=256k,mode=0700") == 0;
        Reason = Mounted ? std::string() : std::strerror(errno);
    }
    ~TSmallFileSystem() {
        if (Mounted)
            ::umount2(Where.c_str(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    bool Mounted = false;
    std::string Reason;

private:
    std::filesystem::path Where;
};

// Writes until the file system is full.
void FillUp(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    const std::string rest(1, 'f');
    while (fd >= 0 && ::write(fd, rest.data(), 1) > 0) {
    }
    ::close(fd);
}

} // namespace

class PartFileFaultTest : public QObject {
    Q_OBJECT

private slots:
    // The second part meets a folder of its name: the first stays saved, the
    // split stops there, and the next chunk, once the folder has gone, saves
    // the second and third parts exactly as one pass would have.
    void FolderInTheWayOfASecondPart() {
        TWindowOnPty rig;
        std::filesystem::create_directory(rig.Download() / "BLOCK2");
        QVERIFY(rig.Start());
        rig.Instrument->Send(ThreePartTransfer);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Dialogs.Errors[0].contains(QStringLiteral("BLOCK2")));
        QVERIFY(rig.Dialogs.Errors[0].contains(QStringLiteral("Is a directory")));
        QCOMPARE(rig.Entries(rig.Download()), (std::set<std::string>{"BLOCK2", "FIRST1"}));
        QCOMPARE(ReadFile(rig.Download() / "FIRST1"), std::string("FIRST1\r\na\r\n"));
        const std::vector<std::string> kept = rig.Lines();
        for (const char* line : {"BLOCK2", "b1", "b2", "LAST03", "c"})
            QVERIFY2(ViewHolds(kept, line), line);
        QVERIFY(!ViewHolds(kept, "FIRST1"));

        // Another chunk while the folder is still there: tried again, not shown again.
        rig.Instrument->Send("x");
        QVERIFY(rig.WaitForLastLine("x"));
        QCOMPARE(rig.Dialogs.Errors.size(), 1);

        std::filesystem::remove(rig.Download() / "BLOCK2");
        rig.Instrument->Send("y");
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(rig.Entries(rig.Download()),
                 (std::set<std::string>{"BLOCK2", "FIRST1", "LAST03"}));
        QCOMPARE(ReadFile(rig.Download() / "BLOCK2"), std::string("BLOCK2\r\nb1\r\nb2\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "LAST03"), std::string("LAST03\r\nc\r\n"));
        QCoreApplication::processEvents();
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.NothingBesideDownload());
    }

    // A download folder the user may write into but not read (a drop box):
    // every part is written, and the one box says that the folder could not
    // be flushed, that the files are there but may not survive a power cut,
    // and offers no Retry, which could not help. Said once, not at every
    // transfer.
    void FolderThatCannotBeFlushed() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        std::filesystem::permissions(rig.Download(), std::filesystem::perms::owner_write |
                                                         std::filesystem::perms::owner_exec);
        // The part files are written on the window's disk thread: it obeys the
        // bits too, for as long as it lives.
        rig.Form->DiskWork().SetBeforeJob([] { thread_local const TObeyPermissions obey; });
        {
            const TObeyPermissions obey;
            rig.Instrument->Send(ThreePartTransfer);
            QVERIFY(rig.WaitForLastLine("Done."));
            QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
            rig.Form->Clear1.trigger();
            rig.Instrument->Send(ThreePartTransfer);
            QVERIFY(rig.WaitForLastLine("Done."));
            QCoreApplication::processEvents();
        }
        std::filesystem::permissions(rig.Download(), std::filesystem::perms::owner_all);
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
        QCOMPARE(rig.Dialogs.RetryBoxes, 0);
        const QString& box = rig.Dialogs.Errors[0];
        QVERIFY2(box.startsWith(QStringLiteral("The part files were written into the folder "
                                               "\u201c%1\u201d, but the folder could not be "
                                               "flushed to the disk: Permission denied.")
                                    .arg(QString::fromStdString(rig.Download().string()))),
                 qPrintable(box));
        QVERIFY(box.contains(QStringLiteral("may not survive a power cut")));
        QCOMPARE(rig.Entries(rig.Download()),
                 (std::set<std::string>{"BLOCK2", "FIRST1", "LAST03"}));
        QCOMPARE(ReadFile(rig.Download() / "BLOCK2"), std::string("BLOCK2\r\nb1\r\nb2\r\n"));
    }

    // Retry in the box runs the split at once: while the way is still
    // blocked it fails and asks again; once clear, every part is written
    // without waiting for more data.
    void RetryInTheBoxWritesThePartAtOnce() {
        TWindowOnPty rig;
        const std::filesystem::path blocker = rig.Download() / "BLOCK2";
        std::filesystem::create_directory(blocker);
        rig.Dialogs.OnRetryBox = [&] {
            if (rig.Dialogs.RetryBoxes == 2)
                std::filesystem::remove(blocker);
            return true;
        };
        QVERIFY(rig.Start());
        rig.Instrument->Send(ThreePartTransfer);
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(rig.Dialogs.RetryBoxes, 2);
        QCOMPARE(rig.Dialogs.Errors.size(), 2);
        QVERIFY(rig.Dialogs.Errors[1].contains(QStringLiteral("BLOCK2")));
        QCOMPARE(ReadFile(rig.Download() / "BLOCK2"), std::string("BLOCK2\r\nb1\r\nb2\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "LAST03"), std::string("LAST03\r\nc\r\n"));
        QVERIFY(rig.NothingBesideDownload());
    }

    // A transfer that ends in a lone SUB (decided by the quiet line) fails on
    // a part; the user cancels, clears the way, and the instrument sends the
    // next transfer, whose FS comes right after that SUB: every part of both
    // is saved under its own name with its own lines.
    void NextTransferAfterABlockedPart_data() {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("first part") << "FIRST1";
        QTest::newRow("last part") << "LAST03";
    }
    void NextTransferAfterABlockedPart() {
        QFETCH(QString, blocked);
        TWindowOnPty rig;
        const std::filesystem::path blocker = rig.Download() / blocked.toStdString();
        std::filesystem::create_directory(blocker);
        QVERIFY(rig.Start());
        std::string first(ThreePartTransfer);
        first.resize(first.size() - 2);
        rig.Instrument->Send(first);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Dialogs.Errors[0].contains(blocked));
        std::filesystem::remove(blocker);

        rig.Instrument->Send("\x1c\r\nNEXT01\r\nd\r\nEND\r\n\x1a\x1c\r\n"
                             "TITLE 2\r\nNEXT02\r\ne\r\nEND\r\n\x1a");
        QTRY_COMPARE_WITH_TIMEOUT(rig.Entries(rig.Download()).size(), std::size_t{5}, 5000);
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(ReadFile(rig.Download() / "FIRST1"), std::string("FIRST1\r\na\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "BLOCK2"), std::string("BLOCK2\r\nb1\r\nb2\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "LAST03"), std::string("LAST03\r\nc\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "NEXT01"), std::string("NEXT01\r\nd\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "NEXT02"), std::string("NEXT02\r\ne\r\n"));
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
    }

    // A part waits behind a folder of its name while the next transfer
    // arrives and ends (its lone SUB decided by the quiet line), with the
    // Retry box open or after Cancel: once the way is clear, each transfer's
    // parts are saved under their own names, the new one's first part under
    // its name line, not under its data line.
    void TransferArrivingWhileAPartWaits_data() {
        QTest::addColumn<bool>("retryInTheBox");
        QTest::newRow("retry box open") << true;
        QTest::newRow("cancel, then a later transfer") << false;
    }
    void TransferArrivingWhileAPartWaits() {
        QFETCH(bool, retryInTheBox);
        const std::string second = "\x1c\r\nNEW001\r\nb0 row\r\nEND\r\n\x1a\x1c\r\n"
                                   "TITLE 2\r\nNEW002\r\nb1 row\r\nEND\r\n\x1a";
        const std::string third = "\x1c\r\nTHIRD1\r\nc0 row\r\nEND\r\n\x1a";
        TWindowOnPty rig;
        const std::filesystem::path blocker = rig.Download() / "BLOCK2";
        std::filesystem::create_directory(blocker);
        const auto secondArrives = [&] {
            rig.Instrument->Send(second);
            // Well past the quiet time after its last SUB.
            QTRY_VERIFY(rig.Lines().size() > 1 && rig.Lines().back() == "\x1a");
            QTest::qWait(1500);
        };
        rig.Dialogs.OnRetryBox = [&] {
            secondArrives();
            std::filesystem::remove(blocker);
            return retryInTheBox;
        };
        QVERIFY(rig.Start());
        std::string first(ThreePartTransfer);
        first.resize(first.size() - 2);
        rig.Instrument->Send(first);
        QTRY_COMPARE(rig.Dialogs.RetryBoxes, 1);
        if (!retryInTheBox)
            rig.Instrument->Send(third);
        QTRY_COMPARE_WITH_TIMEOUT(rig.Entries(rig.Download()).size(),
                                  std::size_t{retryInTheBox ? 5u : 6u}, 5000);
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(ReadFile(rig.Download() / "FIRST1"), std::string("FIRST1\r\na\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "BLOCK2"), std::string("BLOCK2\r\nb1\r\nb2\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "LAST03"), std::string("LAST03\r\nc\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "NEW001"), std::string("NEW001\r\nb0 row\r\n"));
        QCOMPARE(ReadFile(rig.Download() / "NEW002"), std::string("NEW002\r\nb1 row\r\n"));
        if (!retryInTheBox)
            QCOMPARE(ReadFile(rig.Download() / "THIRD1"), std::string("THIRD1\r\nc0 row\r\n"));
        QCoreApplication::processEvents();
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.NothingBesideDownload());
    }

    // The disk is full: an older file of the part's name keeps its bytes, no
    // temporary file is left, and the part is written once there is room.
    void FullFileSystem() {
        TWindowOnPty rig;
        const std::filesystem::path small = rig.Download() / "small";
        TSmallFileSystem fileSystem(small);
        if (!fileSystem.Mounted)
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs to fill up (%1); run as "
                                            "root to test a full file system")
                                 .arg(QString::fromStdString(fileSystem.Reason))));
        const std::string older = "FIRST1\r\nolder\r\n";
        { std::ofstream(small / "FIRST1", std::ios::binary) << older; }
        FillUp(small / "filler");
        QVERIFY(QDir::setCurrent(QString::fromStdString(small.string())));

        QVERIFY(rig.Start());
        rig.Instrument->Send(ThreePartTransfer);
        QTRY_COMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(rig.Dialogs.Errors[0].contains(QStringLiteral("FIRST1")));
        QVERIFY(rig.Dialogs.Errors[0].contains(QStringLiteral("No space left on device")));
        QCOMPARE(rig.Entries(small), (std::set<std::string>{"FIRST1", "filler"}));
        QCOMPARE(ReadFile(small / "FIRST1"), older);
        QVERIFY(ViewHolds(rig.Lines(), "FIRST1"));

        std::filesystem::remove(small / "filler");
        rig.Instrument->Send("x");
        QVERIFY(rig.WaitForLastLine("Done."));
        QCOMPARE(rig.Entries(small), (std::set<std::string>{"BLOCK2", "FIRST1", "LAST03"}));
        QCOMPARE(ReadFile(small / "FIRST1"), std::string("FIRST1\r\na\r\n"));
        QCOMPARE(ReadFile(small / "BLOCK2"), std::string("BLOCK2\r\nb1\r\nb2\r\n"));
        QCOMPARE(ReadFile(small / "LAST03"), std::string("LAST03\r\nc\r\n"));
        QCOMPARE(rig.Dialogs.Errors.size(), 1);
        QVERIFY(QDir::setCurrent(QString::fromStdString(rig.Download().string())));
    }
};

QTEST_MAIN(PartFileFaultTest)
#include "PartFileFaultTest.moc"
