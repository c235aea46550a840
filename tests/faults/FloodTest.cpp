// Floods from the simulated instrument, as fast as the line takes them: a line
// of 200,000 bytes with no line break, NUL bytes, SUB and FS bytes. The window
// must come through each without a crash, with its buffer bound holding and
// its event loop still serving events and keys.

#include "Simulator.h"
#include "TransferProcessor.h"
#include "WindowOnPty.h"

#include <QTest>
#include <fstream>
#include <numeric>

using namespace lm417;
using namespace lm417::test;

namespace {

constexpr char EndOfFlood[] = "END-OF-FLOOD";
constexpr int FloodTimeoutMs = 60000;

// A line of counted digits: a part of it shows where it came from, so a
// lost or repeated byte cannot pass unseen.
std::string CountedLine(std::size_t size) {
    std::string line;
    for (std::size_t n = 0; line.size() < size; ++n)
        line += std::to_string(n) + ' ';
    line.resize(size);
    return line;
}

// The view's text as the buffer held it: its lines joined by CR LF.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i > 0 ? "\r\n" : "") + lines[i];
    return text;
}

} // namespace

class FloodTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TWindowOnPty> Rig;
    std::unique_ptr<TSimulator> Sim;

    // The window receives flood from lm417-sim, which answers its carriage
    // return at connect, and shows the flood's last line.
    void Receive(const std::string& flood) {
        const std::filesystem::path file = Rig->Download().parent_path() / "flood";
        std::ofstream(file, std::ios::binary) << flood;
        Sim = std::make_unique<TSimulator>(
            QStringList{"--link", QString::fromStdString(Rig->Links.Free("COM1")), "--send",
                        QString::fromStdString(file.string()), "--on-cr", "--baud", "0"});
        QVERIFY(Sim->Ready());
        Rig->Form = std::make_unique<TMainForm>(Rig->Dialogs);
        Rig->Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Rig->Form.get()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::vector<std::string> lines = Rig->Lines();
                return std::find(lines.begin(), lines.end(), EndOfFlood) != lines.end();
            },
            FloodTimeoutMs));
        std::filesystem::remove(file);
    }

    // A posted event is served, and a typed key reaches the instrument; the
    // only boxes shown, if any, hold one of the notices given.
    void StillResponsive(const QStringList& notices = {}) {
        bool served = false;
        QMetaObject::invokeMethod(
            Rig->Form.get(), [&] { served = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(served);
        Rig->Form->RichEdit1.setFocus();
        QTest::keyClick(&Rig->Form->RichEdit1, Qt::Key_Q);
        QTRY_VERIFY(Sim->Shown().endsWith(QStringLiteral("<CR>\nq")));
        QCOMPARE(Rig->Form->StatusPanel1.text(),
                 QStringLiteral("Connected:    Baud=9600    Port=COM1"));
        for (const QString& error : Rig->Dialogs.Errors) {
            QVERIFY2(std::any_of(notices.begin(), notices.end(),
                                 [&](const QString& notice) { return error.contains(notice); }),
                     qPrintable(error));
        }
        QVERIFY(Rig->Dialogs.Messages.isEmpty());
    }

private slots:
    void init() {
        // The instrument is the simulator here.
        Rig = std::make_unique<TWindowOnPty>();
    }
    void cleanup() {
        Rig->Form.reset();
        Sim.reset();
        Rig.reset();
    }

    // The buffer keeps the newest bytes: the view shows the end of the line,
    // between the size a trim leaves and the bound.
    void LineWithoutBreak() {
        const std::string flood = CountedLine(200000) + "\r\n" + EndOfFlood;
        Receive(flood);
        if (QTest::currentTestFailed())
            return;
        const std::vector<std::string> lines = Rig->Lines();
        QCOMPARE(lines.size(), std::size_t(2));
        QCOMPARE(lines[1], std::string(EndOfFlood));
        const std::string shown = Joined(lines);
        QVERIFY(shown.size() >= TrimmedSize);
        QVERIFY(shown.size() <= TrimThreshold);
        QVERIFY(flood.ends_with(shown));
        StillResponsive();
    }

    void NulBytes() {
        Receive("before\r\n" + std::string(120000, '\0') + "after\r\n" + EndOfFlood);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(Rig->Lines(), (std::vector<std::string>{"before", "after", EndOfFlood}));
        StillResponsive();
    }

    // Marker lines of every kind and SUB FS with no line break at all: the
    // split runs on whatever a poll cuts out. The odd part it writes (a lone
    // SUB line goes with the part before it) stays in the download folder,
    // whole, and the view never grows past the bound.
    void SubAndFsBytes() {
        std::string flood = "\x1c\r\n";
        for (int i = 0; i < 8000; ++i)
            flood += "\x1a\x1c\r\n\x1a\r\n\x1c\r\n";
        flood += std::string(30000, '\x1a') + std::string(30000, '\x1c');
        for (int i = 0; i < 12000; ++i)
            flood += "\x1a\x1c";
        flood += "\r\n\x1a\r\n";
        flood += EndOfFlood;
        Receive(flood);
        if (QTest::currentTestFailed())
            return;
        const std::vector<std::string> lines = Rig->Lines();
        const std::size_t shown = std::accumulate(
            lines.begin(), lines.end(), std::size_t(0),
            [](std::size_t sum, const std::string& line) { return sum + line.size() + 2; });
        // The bound, a line break after the last line and the "Done." line.
        QVERIFY(shown <= TrimThreshold + 2 + sizeof "Done." + 2);
        for (const auto& entry : std::filesystem::directory_iterator(Rig->Download())) {
            QVERIFY(entry.is_regular_file());
            QVERIFY2(!entry.path().filename().string().ends_with(".tmp"), entry.path().c_str());
        }
        QVERIFY(Rig->NothingBesideDownload());
        // Transfers behind the line breaks their SUB lines leave are not
        // split, and the trim cuts into them: both are told.
        StillResponsive({QStringLiteral("A multi-file transfer was received but not split"),
                         QStringLiteral("bytes of the multi-file transfer just received were lost")});
        QVERIFY(!Rig->Dialogs.Errors.isEmpty());
    }
};

QTEST_MAIN(FloodTest)
#include "FloodTest.moc"
