// The view against the plain line list: whatever shortcut Load takes, the
// document must end up as a full reload would leave it.

#include "TransferView.h"

#include "LineList.h"
#include "TransferProcessor.h"
#include "ViewLines.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

using namespace lm417;
using lm417::test::ExpectedBlocks;
using lm417::test::ShownLines;

namespace {

// Bytes rich in line breaks and transfer marks, with every other value too.
std::string RandomStream(std::mt19937& random, std::size_t size) {
    static constexpr char Marks[] = {'\r', '\n', '\x1a', '\x1c', '\x02', '\x38', '\x0b', '\x08'};
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> mark(0, sizeof Marks - 1);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> text(' ', '~');
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const int k = kind(random);
        if (k < 10)
            bytes += Marks[mark(random)];
        else if (k < 13)
            bytes += "\r\n";
        else if (k < 15)
            bytes += "\x1a\x1c\r\n";
        else if (k < 20)
            bytes += static_cast<char>(any(random));
        else
            bytes += static_cast<char>(text(random));
    }
    return bytes;
}

std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

class TransferViewTest : public QObject {
    Q_OBJECT

private slots:
    // Two processors, one on the real view and one on the line list, fed the
    // same random chunks past the trim threshold: after every chunk the view
    // shows the list's lines, and both split into the same files.
    void ViewEqualsFullReloadOnRandomStreams() {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::mt19937 random(seed);
            QTemporaryDir viewFolder;
            QTemporaryDir listFolder;
            TTransferView view;
            TLineList list;
            TTransferProcessor viewSide(view);
            TTransferProcessor listSide(list);
            viewSide.SetDownloadFolder(viewFolder.path().toStdString());
            listSide.SetDownloadFolder(listFolder.path().toStdString());

            const std::string stream = RandomStream(random, TrimThreshold + 80000);
            std::uniform_int_distribution<std::size_t> chunkSize(1, 4000);
            std::size_t largest = 0;
            for (std::size_t at = 0, pass = 0; at < stream.size(); ++pass) {
                const std::string_view chunk =
                    std::string_view(stream).substr(at, chunkSize(random));
                at += chunk.size();
                viewSide.DataReceived(Bytes(chunk));
                listSide.DataReceived(Bytes(chunk));
                if (ShownLines(view) != ExpectedBlocks(list)) {
                    QFAIL(qPrintable(QStringLiteral("seed %1, pass %2: the view differs from a "
                                                    "full reload")
                                         .arg(seed)
                                         .arg(pass)));
                }
                QCOMPARE(view.Count(), list.Count());
                largest = std::max(largest, listSide.TransferBuffer().size());
            }
            // The front of the text was cut, not only its end grown.
            QVERIFY(largest > TrimmedSize);
            QCOMPARE(viewSide.TransferName(), listSide.TransferName());
            QVERIFY(FolderFiles(viewFolder.path().toStdString()) ==
                    FolderFiles(listFolder.path().toStdString()));
        }
    }

    // The shapes the shortcut must get right, and those it must leave to a
    // full reload, each loaded after a first text.
    void LoadAfterLoad_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("grows by lines")
            << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\nc\r\nd");
        QTest::newRow("last line grows") << QByteArray("a\r\nb") << QByteArray("a\r\nbcd\r\ne");
        QTest::newRow("front lines go")
            << QByteArray("a\r\nb\r\nc\r\n") << QByteArray("c\r\nd\r\n");
        QTest::newRow("front cut mid-line")
            << QByteArray("abc\r\ndef\r\nghi") << QByteArray("ef\r\nghij\r\nk");
        QTest::newRow("cut between CR and LF")
            << QByteArray("ab\r\ncd\r\nef") << QByteArray("\ncd\r\nefg");
        QTest::newRow("CR completed by LF") << QByteArray("ab\rcd\r") << QByteArray("ab\rcd\r\nx");
        QTest::newRow("middle changed") << QByteArray("a\nb\nc\n") << QByteArray("a\nX\nc\nd\n");
        QTest::newRow("last line shrinks") << QByteArray("a\nbcd") << QByteArray("a\nbc");
        QTest::newRow("repeated lines")
            << QByteArray("x\nx\nx\nx\n") << QByteArray("x\nx\nx\nx\nx\n");
        QTest::newRow("to empty") << QByteArray("a\nb\n") << QByteArray("");
        QTest::newRow("from empty") << QByteArray("") << QByteArray("a\nb\n");
        QTest::newRow("one empty line") << QByteArray("a\nb\n") << QByteArray("\r\n");
    }
    void LoadAfterLoad() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        TTransferView view;
        TLineList list;
        view.Load(before.toStdString());
        view.Load(after.toStdString());
        list.Load(after.toStdString());
        QVERIFY(ShownLines(view) == ExpectedBlocks(list));
        QCOMPARE(view.Count(), list.Count());
        for (int i = 0; i < list.Count(); ++i)
            QCOMPARE(view.Line(i), list.Line(i));
    }

    // What the user typed is gone after the next load, and the view's reads
    // see the typing until then.
    void TypingIsReadBackAndReplacedByTheNextLoad() {
        TTransferView view;
        view.Load("abc\r\ndef\r\n");
        view.moveCursor(QTextCursor::End);
        QTest::keyClicks(&view, "xy");
        QCOMPARE(view.Line(1), std::string("defxy"));
        QCOMPARE(view.IndexOf("DEFXY"), 1);
        view.Load("abc\r\ndef\r\nghi\r\n");
        QVERIFY((ShownLines(view) == std::vector<std::string>{"abc", "def", "ghi"}));
    }

    // Every byte but CR and LF shows as itself and reads back unchanged,
    // 0xA0 included (which a plain-text export would turn into a space).
    void EveryByteValueRoundTrips() {
        std::string line;
        for (int b = 1; b < 256; ++b) {
            if (b != '\r' && b != '\n')
                line += static_cast<char>(b);
        }
        line += '\0';
        TTransferView view;
        view.Load(line + "\r\n" + line);
        QCOMPARE(view.Count(), 2);
        QCOMPARE(view.Line(0), line);
        QVERIFY((ShownLines(view) == std::vector<std::string>{line, line}));
    }

    void AddDeleteFirstAndIndexOf() {
        TTransferView view;
        view.Add("Done.");
        QVERIFY((ShownLines(view) == std::vector<std::string>{"Done."}));
        view.Load("FS\r\nABC123\r\n\x1a\x1c\r\nxyz");
        QCOMPARE(view.IndexOf("\x1a\x1c"), 2);
        QCOMPARE(view.IndexOf("abc123"), 1);
        QCOMPARE(view.IndexOf("ABC12"), -1);
        view.DeleteFirst();
        view.DeleteFirst();
        view.Add("Done.");
        QVERIFY((ShownLines(view) == std::vector<std::string>{"\x1a\x1c", "xyz", "Done."}));
        view.DeleteFirst();
        view.DeleteFirst();
        view.DeleteFirst();
        QCOMPARE(view.Count(), 0);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, view.DeleteFirst());
    }

    // Tab moves the focus until the first reload applies the settings; then
    // tabs are text, with stops 60 points apart.
    void SettingsFontAndCaret() {
        TTransferView view;
        QVERIFY(view.tabChangesFocus());
        QVERIFY(view.font().bold());
        QCOMPARE(view.font().pixelSize(), 13);
        QVERIFY(QFontInfo(view.font()).fixedPitch());
        view.ApplyViewSettings();
        QVERIFY(!view.tabChangesFocus());
        QCOMPARE(view.tabStopDistance(), 60.0 * view.logicalDpiX() / 72.0);

        view.resize(300, 120);
        view.show();
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        view.CaretToStart();
        view.Load(text + "last");
        view.CaretToEndAndScroll();
        QCOMPARE(static_cast<std::size_t>(view.textCursor().position()), view.TextLength());
        QCOMPARE(view.TextLength(), text.size() - 200 + 4);
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
        QVERIFY(view.viewport()->rect().contains(view.cursorRect()));
    }
};

QTEST_MAIN(TransferViewTest)
#include "TransferViewTest.moc"
