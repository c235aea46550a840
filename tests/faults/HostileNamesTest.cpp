// Part names come from the line: whatever their first six bytes hold, every
// part file lands in the download folder, under a name that Linux shows
// correctly, and holds the part's bytes unchanged.

#include "WindowOnPty.h"

#include <QTest>

using namespace lm417;
using namespace lm417::test;

namespace {

struct THostilePart {
    std::string NameLine; // the part's first copied line
    std::string FileName; // where it must land, inside the download folder
};

std::vector<THostilePart> HostileParts() {
    return {
        {"../x", ".._x"},
        {"../../../etc/passwd", ".._.._"},
        {"/tmp/q", "_tmp_q"},
        {"/", "_"},
        {"a\x01\x1b\x7f\tb", "a____b"},
        {"\xe9t\xe9\xff\x80\xa0", "\xc3\xa9t\xc3\xa9\xc3\xbf\xc2\x80\xc2\xa0"},
        {".", "File0"},
        {"", "File1"},
        {"..", "File2"},
        {"...", "..."},
        {"....", "...."},
        {".....", "....."},
        {"......", "......"},
        // Cut to six, it is the name of the part before: a part never
        // replaces another of the same transfer.
        {".......", "......-2"},
    };
}

} // namespace

class HostileNamesTest : public QObject {
    Q_OBJECT

private slots:
    void EveryPartStaysInTheDownloadFolder() {
        TWindowOnPty rig;
        QVERIFY(rig.Start());
        const std::vector<THostilePart> parts = HostileParts();
        std::string transfer = "\x1c\r\n";
        std::vector<std::string> files;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                transfer += "TITLE\r\n";
            const std::string file = parts[i].NameLine + "\r\ndata " + std::to_string(i) + "\r\n";
            transfer += file + "END\r\n" + (i + 1 < parts.size() ? "\x1a\x1c\r\n" : "\x1a\r\n");
            files.push_back(file);
        }
        rig.Instrument->Send(transfer);
        QVERIFY(rig.WaitForLastLine("Done."));

        std::set<std::string> names;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            names.insert(parts[i].FileName);
            QCOMPARE(ReadFile(rig.Download() / parts[i].FileName), files[i]);
        }
        QCOMPARE(rig.Entries(rig.Download()), names);
        QVERIFY(rig.NothingBesideDownload());
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }
};

QTEST_MAIN(HostileNamesTest)
#include "HostileNamesTest.moc"
