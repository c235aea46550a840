// The boxes' texts where the window tests do not reach: a part's name with
// bytes past ASCII and control bytes shows each byte as one character, a
// folder given as "." or with "." and ".." in it is named in full, a count
// follows the user's locale, and a port refused names the group to ask for.

#include "WindowMessages.h"

#include "LossBox.h"
#include "TempFolder.h"
#include "WaitingParts.h"

#include <QDir>
#include <QLocale>
#include <QTest>
#include <grp.h>
#include <sys/stat.h>

using namespace lm417;

namespace {

// What the instrument sent as a name: Latin-1 letters, a control byte, 0xFF.
const std::string OddName("R\xE9S\x01\xFFZ", 6);
// The same name as the box must show it, one character per byte.
const QString OddNameShown = QStringLiteral("\u201cR\u00e9S\u0001\u00ffZ\u201d");

QString GroupOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return {};
    const group* entry = ::getgrgid(status.st_gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(status.st_gid);
}

} // namespace

class WindowMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void NamesShowEveryByteAsReceived() {
        TTransferCut cut;
        cut.InTransfer = true;
        cut.CutPart = OddName;
        const struct {
            const char* Box;
            QString Text;
            QString Shown;
        } cases[] = {
            {"pending part lost", PendingPartLostText(OddName),
             QStringLiteral("The part %1 was never written, and newer data has pushed its lines "
                            "out of the view: that part is lost.\nMake the download folder "
                            "writable, or choose another with File > Save, so that later parts "
                            "are saved.")
                 .arg(OddNameShown)},
            {"transfer bytes lost", TransferBytesLostText(7, OddName),
             QStringLiteral("so its parts before %1 were not saved.\n").arg(OddNameShown)},
            {"transfer bytes lost, nothing saved", TransferBytesLostText(7, {}),
             QStringLiteral("so none of its parts was saved.\n")},
            {"connection lost", CutText(cut),
             QStringLiteral("; the part %1 was cut off").arg(OddNameShown)},
            {"parts waiting at quit", WaitingPartsQuestion({OddName}),
             QStringLiteral("The part %1 has not been written").arg(OddNameShown)},
        };
        for (const auto& c : cases)
            QVERIFY2(c.Text.contains(c.Shown),
                     qPrintable(QString::fromLatin1(c.Box) + QStringLiteral(": ") + c.Text));
    }

    // Part files of the folder the program started in come with the folder
    // ".", which tells the user nothing.
    void FlushedFolderNamedInFull() {
        const test::TTempFolder temp;
        const std::filesystem::path start = temp.Path() / "run 1 \xC3\xA9";
        std::filesystem::create_directories(start / "sub");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(start.string())));
        const std::filesystem::path here = std::filesystem::current_path();
        const struct {
            std::filesystem::path Given;
            std::filesystem::path Named;
        } cases[] = {
            {".", here},
            {"./", here},
            {"sub/..", here},
            {"sub", here / "sub"},
            {"./sub/", here / "sub"},
            {here / "sub" / ".", here / "sub"},
            {here / "sub" / ".." / "sub", here / "sub"},
        };
        for (const auto& c : cases) {
            const QString text =
                FolderNotFlushedText({c.Given, std::make_error_code(std::errc::permission_denied)});
            const QString expected =
                QStringLiteral("The part files were written into the folder \u201c%1\u201d, but "
                               "the folder could not be flushed to the disk: Permission denied.\n")
                    .arg(QString::fromStdString(c.Named.string()));
            QVERIFY2(text.startsWith(expected),
                     qPrintable(QString::fromStdString(c.Given.string()) +
                                QStringLiteral(" gave: ") + text));
        }
        QVERIFY(QDir::setCurrent(before));
    }

    // The count of lost bytes is written as the user's locale writes numbers.
    void LostBytesCountedInTheUsersLocale() {
        const QLocale before;
        const struct {
            QLocale Locale;
            const char* Count;
        } cases[] = {
            {QLocale(QLocale::English, QLocale::UnitedStates), "163,840 bytes"},
            {QLocale(QLocale::German, QLocale::Germany), "163.840 bytes"},
        };
        for (const auto& c : cases) {
            QLocale::setDefault(c.Locale);
            const QString text = TransferBytesLostText(163840, "NEXT01");
            QVERIFY2(text.startsWith(QString::fromLatin1(c.Count) +
                                     QStringLiteral(" of the multi-file transfer")),
                     qPrintable(text));
        }
        QLocale::setDefault(before);
    }

    // The box says which group to ask for where the device has one, and
    // what to ask for where it is gone again.
    void PortRefusedNamesTheGroupToAskFor() {
        const test::TTempFolder temp;
        const std::filesystem::path device = temp.Path() / "ttyUSB7";
        test::WriteBytes(device, "");
        const QString group = GroupOf(device);
        QVERIFY(!group.isEmpty());
        const QString devicePath = QString::fromStdString(device.string());
        const QString refused = PortRefusedText(QStringLiteral("COM3"), devicePath);
        QVERIFY2(refused.startsWith(QStringLiteral("COM3 (%1) is back, but this user may not open "
                                                   "it.\n")
                                        .arg(devicePath)),
                 qPrintable(refused));
        QVERIFY2(
            refused.contains(
                QStringLiteral("(usually by membership of its group \u201c%1\u201d)").arg(group)),
            qPrintable(refused));

        std::filesystem::remove(device);
        const QString gone = PortRefusedText(QStringLiteral("COM3"), devicePath);
        QVERIFY2(gone.contains(QStringLiteral("(for instance by the group that owns it)")),
                 qPrintable(gone));
    }
};

QTEST_GUILESS_MAIN(WindowMessagesTest)
#include "WindowMessagesTest.moc"
