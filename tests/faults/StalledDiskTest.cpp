// The moments where the window used to wait for the disk: opening a capture,
// naming a part, closing a capture. The part files and the capture go to a
// folder that stalls for 5 s at each of them (FUSE, as a sleeping USB disk
// or a slow share would); meanwhile keys typed reach the line in order, the
// view grows with the bytes that come, and the outcome is what a disk that
// keeps up gives. The window's longest silence during each stall is printed:
// the longest gap between two turns of its event loop, and between the bytes
// of two keys on the line (typed every 50 ms from the event loop).

#include "CaptureEvents.h"
#include "StallFolder.h"
#include "UartPacer.h"
#include "WindowOnPty.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace lm417;
using namespace lm417::test;

namespace {

using TClock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds StallLength{5000};
// Longer than a stall with the bytes and files behind it, on a loaded machine.
constexpr int SettleMs = 30000;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch())
        .count();
}

// Numbered lines, about `seconds` of a 115,200-baud line: 4 s of them come
// into the second half of a stall begun as they start, and end before it.
std::string StreamBytes(double seconds, const char* tag) {
    const auto size = static_cast<std::size_t>(seconds * TUartPacer::BytesPerSecond);
    std::string bytes;
    for (int i = 0; bytes.size() < size; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "%s %05d  %8.3f  reading\r\n", tag, i, i * 0.25);
        bytes += line;
    }
    return bytes;
}

// The window on the instrument, its part files and capture on a folder that
// stalls on request. Part files go there because the view was saved there
// (File > Save), as a user would send them there.
class TStalledRig {
public:
    TStalledRig() : Folder(Backing.path().toStdString(), MountPoint.path().toStdString()) {}

    // Starts the window and saves the view into the stalling folder; false
    // when either fails.
    bool Start() {
        if (!Rig.Start())
            return false;
        Rig.Dialogs.SaveAnswer = InFolder("view.txt");
        Rig.Form->Save1.trigger();
        return Rig.Dialogs.Errors.isEmpty() && std::filesystem::exists(Folder.Path() / "view.txt");
    }
    QString InFolder(const char* name) const {
        return QString::fromStdString((Folder.Path() / name).string());
    }
    // Capture to File into the stalling folder, the disk keeping up.
    bool CaptureTo(const char* name) {
        Rig.Dialogs.CaptureAnswer = InFolder(name);
        Rig.Form->Capture1.trigger();
        return QTest::qWaitFor(
            [&] { return Rig.Form->Capture1.isChecked() && !Rig.Form->DiskWork().Busy(); },
            SettleMs);
    }
    // The link's state as the status line says it, the port being COM1.
    static QString LinkState() { return QStringLiteral("Connected:    Baud=9600    Port=COM1"); }

    QTemporaryDir Backing;
    QTemporaryDir MountPoint;
    TStallFolder Folder;
    TWindowOnPty Rig;
};

// What the window did while the disk stalled: keys typed from the event loop
// every 50 ms and their bytes on the line (read on a thread of their own), the
// event loop's turns and the view's lines every 20 ms.
class TWatch {
public:
    TWatch(TWindowOnPty& rig, const std::filesystem::path& stalling)
        : Rig(rig), Stalling(stalling) {
        Reader = std::jthread([this](const std::stop_token& stop) { Read(stop); });
        LastTick = Now();
        Tick.setInterval(20);
        QObject::connect(&Tick, &QTimer::timeout, [this] { Turned(); });
        Tick.start();
        Keys.setInterval(50);
        QObject::connect(&Keys, &QTimer::timeout, [this] { TypeKey(); });
        Keys.start();
    }
    ~TWatch() {
        if (Probe.joinable())
            Probe.join();
    }

    // The stall has begun: a look into the folder waits until it is over,
    // and says when that was.
    void StallBegun() {
        Began = Now();
        Probe = std::thread([this] {
            struct stat probe {};
            ::stat((Stalling / "probe").c_str(), &probe);
            Ended = Now();
        });
    }
    bool StallOver() const { return Ended.load() != 0; }
    void StopTyping() { Keys.stop(); }
    // Every key typed has come through, in the order typed.
    bool KeysThrough() const {
        const std::lock_guard lock(Mutex);
        return Received == Typed;
    }
    // Keys whose bytes reached the line while the disk stalled.
    int KeysDuringStall() const { return KeysBetween(Began, Ended); }
    // Keys reached the line in either half of the stall: the window answered
    // throughout, not only until the moment came.
    bool KeysThroughoutStall() const {
        const std::int64_t half = Began + (Ended - Began) / 2;
        return KeysBetween(Began, half) > 0 && KeysBetween(half, Ended) > 0;
    }
    // The view grew in the second half of the stall, after the moment.
    bool ViewGrewLateInStall() const { return GrewLate; }
    // The longest gap between two turns of the loop that falls in the stall.
    std::int64_t LongestLoopGap() const { return LoopGap; }
    // The longest the line heard no key from the stall's start until the
    // first key after its end.
    std::int64_t LongestKeyGap() const {
        const std::lock_guard lock(Mutex);
        std::int64_t longest = 0;
        std::int64_t last = Began;
        for (const std::int64_t at : Arrivals) {
            if (at <= Began)
                continue;
            longest = std::max(longest, at - last);
            last = at;
            if (at >= Ended)
                break;
        }
        return longest;
    }
    void Print(const char* moment) const {
        qInfo("%s: longest event loop silence during the 5 s stall %lld ms, longest gap "
              "between keys on the line %lld ms (keys every 50 ms, %d through during the stall)",
              moment, static_cast<long long>(LongestLoopGap()),
              static_cast<long long>(LongestKeyGap()), KeysDuringStall());
    }

private:
    int KeysBetween(std::int64_t from, std::int64_t to) const {
        const std::lock_guard lock(Mutex);
        int count = 0;
        for (const std::int64_t at : Arrivals)
            count += at > from && at < to ? 1 : 0;
        return count;
    }
    bool Overlaps(std::int64_t from, std::int64_t to) const {
        const std::int64_t end = Ended.load();
        return Began != 0 && to > Began && (end == 0 || from < end);
    }
    void Turned() {
        const std::int64_t now = Now();
        if (Overlaps(LastTick, now)) {
            LoopGap = std::max(LoopGap, now - LastTick);
            const int lines = static_cast<int>(Rig.Lines().size());
            if (!StallOver() && now - Began >= StallLength.count() / 2) {
                if (LinesAtHalf < 0)
                    LinesAtHalf = lines;
                else if (lines > LinesAtHalf)
                    GrewLate = true;
            }
        }
        LastTick = now;
    }
    void TypeKey() {
        const char key = static_cast<char>('a' + Typed.size() % 26);
        {
            const std::lock_guard lock(Mutex);
            Typed += key;
        }
        QTest::keyClick(&Rig.Form->RichEdit1, key);
    }
    void Read(const std::stop_token& stop) {
        const int master = Rig.Instrument->MasterFd();
        while (!stop.stop_requested()) {
            pollfd look{master, POLLIN, 0};
            if (::poll(&look, 1, 20) <= 0)
                continue;
            char bytes[256];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            const std::int64_t at = Now();
            if (got <= 0)
                continue;
            const std::lock_guard lock(Mutex);
            Received.append(bytes, static_cast<std::size_t>(got));
            Arrivals.insert(Arrivals.end(), static_cast<std::size_t>(got), at);
        }
    }

    TWindowOnPty& Rig;
    std::filesystem::path Stalling;
    QTimer Tick;
    QTimer Keys;
    std::int64_t LastTick = 0;
    std::int64_t LoopGap = 0;
    std::int64_t Began = 0;
    std::atomic<std::int64_t> Ended = 0;
    int LinesAtHalf = -1;
    bool GrewLate = false;
    mutable std::mutex Mutex;
    std::string Typed;
    std::string Received;
    std::vector<std::int64_t> Arrivals;
    std::thread Probe;
    // Goes first: it reads what the members above keep.
    std::jthread Reader;
};

// Capture to File into the stalling folder, the folder stalling as the file
// dialog opens, so that the look for the file and its open meet the stall;
// true once the stall has begun.
bool CaptureWhileStalling(TStalledRig& s, TWatch& watch) {
    bool stalled = false;
    s.Rig.Dialogs.OnCaptureDialog = [&] {
        stalled = s.Folder.Stall(StallLength);
        watch.StallBegun();
    };
    s.Rig.Dialogs.CaptureAnswer = s.InFolder("capture.bin");
    s.Rig.Form->Capture1.trigger();
    s.Rig.Dialogs.OnCaptureDialog = nullptr;
    return stalled;
}

std::vector<TCaptureEvent> EventsOf(const std::filesystem::path& capture) {
    std::string error;
    return ParseCaptureEvents(ReadFile(CaptureEventsFile(capture)), error)
        .value_or(std::vector<TCaptureEvent>{});
}

} // namespace

#define STALLED_RIG(rig)                                                                           \
    TStalledRig rig;                                                                               \
    if (!rig.Folder.SkipReason().empty())                                                          \
        QSKIP(rig.Folder.SkipReason().c_str());                                                    \
    QVERIFY2(rig.Folder.Mounted(), rig.Folder.Why().c_str());                                      \
    QVERIFY(rig.Start())

class StalledDiskTest : public QObject {
    Q_OBJECT

private slots:
    // The user has chosen a new capture file, and the disk stalls as it is
    // looked for and opened. The bytes that come meanwhile are the capture's,
    // from the moment of the choice; what the window held then is its held
    // event.
    void OpeningACapture() {
        STALLED_RIG(s);
        TWindowOnPty& rig = s.Rig;
        rig.Instrument->Send("READY\r\n");
        QTRY_VERIFY(!rig.Lines().empty() && rig.Lines().front() == "READY");
        TWatch watch(rig, s.Folder.Path());
        QVERIFY(CaptureWhileStalling(s, watch));
        const std::string stream = StreamBytes(4.0, "open");
        TUartPacer pacer(rig.Instrument->MasterFd(), stream);
        QTRY_VERIFY_WITH_TIMEOUT(watch.StallOver() && pacer.Done(), SettleMs);
        watch.StopTyping();
        QTRY_VERIFY_WITH_TIMEOUT(watch.KeysThrough() && !rig.Form->DiskWork().Busy(), SettleMs);
        watch.Print("opening a capture");

        QVERIFY2(watch.KeysThroughoutStall(), "keys did not reach the line throughout the stall");
        QVERIFY2(watch.ViewGrewLateInStall(), "the view stopped growing during the stall");
        QCOMPARE(pacer.Refused(), std::size_t(0));
        QVERIFY(rig.Form->Capture1.isChecked());
        QVERIFY(rig.Dialogs.Questions.isEmpty());
        QVERIFY(rig.Dialogs.Errors.isEmpty());
        const std::filesystem::path capture = s.Folder.Path() / "capture.bin";
        QVERIFY(ReadFile(capture) == stream);
        QVERIFY((EventsOf(capture) ==
                 std::vector<TCaptureEvent>{{TCaptureEvent::TKind::Held, 0, "READY\r\n"}}));
    }

    // The chosen file exists, and the disk stalls as it is looked for: the
    // append question comes once the disk has answered, and the capture
    // starts at the user's yes, as if the look had been at once; the bytes
    // that came before the question are what the window held then.
    void OpeningACaptureThatExists() {
        STALLED_RIG(s);
        TWindowOnPty& rig = s.Rig;
        const std::filesystem::path capture = s.Folder.Path() / "capture.bin";
        {
            std::ofstream older(capture, std::ios::binary);
            older << "older";
        }
        rig.Instrument->Send("READY\r\n");
        QTRY_VERIFY(!rig.Lines().empty() && rig.Lines().front() == "READY");
        TWatch watch(rig, s.Folder.Path());
        rig.Dialogs.YesAnswer = true;
        QVERIFY(CaptureWhileStalling(s, watch));
        const std::string before = StreamBytes(4.0, "asked");
        {
            TUartPacer pacer(rig.Instrument->MasterFd(), before);
            QTRY_VERIFY_WITH_TIMEOUT(watch.StallOver() && pacer.Done(), SettleMs);
            QCOMPARE(pacer.Refused(), std::size_t(0));
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.Dialogs.Questions.size() == 1 &&
                                     rig.Form->Capture1.isChecked() && !rig.Form->DiskWork().Busy(),
                                 SettleMs);
        watch.StopTyping();
        QTRY_VERIFY_WITH_TIMEOUT(watch.KeysThrough(), SettleMs);
        watch.Print("opening a capture that exists");
        QVERIFY2(watch.KeysThroughoutStall(), "keys did not reach the line throughout the stall");
        QVERIFY2(watch.ViewGrewLateInStall(), "the view stopped growing during the stall");

        rig.Instrument->Send("after\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(capture) == "older" + std::string("after\r\n"), SettleMs);
        QVERIFY(rig.Dialogs.Errors.isEmpty());
        QVERIFY((EventsOf(capture) == std::vector<TCaptureEvent>{
                                          {TCaptureEvent::TKind::Session, 5, {}},
                                          {TCaptureEvent::TKind::Held, 5, "READY\r\n" + before}}));
    }

    // The disk stalls while the parts of a transfer are named: the first part's
    // name twice (NAME-k) and a name with no usable file name (the first free
    // fallback name), with a capture running beside them, which no part may
    // replace.
    void NamingAPart() {
        STALLED_RIG(s);
        TWindowOnPty& rig = s.Rig;
        QVERIFY(s.CaptureTo("capture.bin"));
        TWatch watch(rig, s.Folder.Path());
        // The transfer waits for the byte after its lone SUB, which the stream
        // brings during the stall: the split, and its naming, come then.
        const std::string transfer = "\x1c\r\nSAME01\r\n1.0\r\nEND\r\n\x1a\x1c\r\n"
                                     "TITLE\r\nSAME01\r\n2.0\r\nEND\r\n\x1a\x1c\r\n"
                                     "TITLE\r\n.\r\n3.0\r\nEND\r\n\x1a";
        rig.Form->SetQuietTime(std::chrono::milliseconds(60000));
        rig.Instrument->Send(transfer);
        // All fifteen lines in, the last one a lone SUB that waits.
        QTRY_VERIFY(rig.Lines().size() == 15 && rig.Form->QuietTimer.isActive() &&
                    !rig.Form->DiskWork().Busy());
        QVERIFY(s.Folder.Stall(StallLength));
        watch.StallBegun();
        const std::string stream = "\r\n" + StreamBytes(4.0, "name");
        TUartPacer pacer(rig.Instrument->MasterFd(), stream);
        QTRY_VERIFY_WITH_TIMEOUT(watch.StallOver() && pacer.Done(), SettleMs);
        watch.StopTyping();
        QTRY_VERIFY_WITH_TIMEOUT(watch.KeysThrough() && !rig.Form->DiskWork().Busy(), SettleMs);
        watch.Print("naming a part");

        QVERIFY2(watch.KeysThroughoutStall(), "keys did not reach the line throughout the stall");
        QVERIFY2(watch.ViewGrewLateInStall(), "the view stopped growing during the stall");
        QCOMPARE(pacer.Refused(), std::size_t(0));
        QVERIFY(rig.Dialogs.Errors.isEmpty());
        auto files = TWindowOnPty::FilesIn(s.Folder.Path());
        QVERIFY(files.at("capture.bin") == transfer + stream);
        for (const char* other : {"capture.bin", "view.txt"})
            files.erase(other);
        files.erase(CaptureEventsFile(s.Folder.Path() / "capture.bin").filename().string());
        const std::map<std::string, std::string> parts{{"SAME01", "SAME01\r\n1.0\r\n"},
                                                       {"SAME01-2", "SAME01\r\n2.0\r\n"},
                                                       {"File0", ".\r\n3.0\r\n"}};
        QVERIFY(files == parts);
        // Keys typed after it go into the view behind it, as typing does.
        const std::vector<std::string> lines = rig.Lines();
        QVERIFY(std::ranges::any_of(
            lines, [](const std::string& line) { return line.starts_with("Done."); }));
    }

    // The user unchecks the capture while the disk stalls: the status line
    // says the capture is closing, beside the link's state, the bytes that
    // come meanwhile are shown but not captured, and the capture holds what
    // came before.
    void ClosingACapture() {
        STALLED_RIG(s);
        TWindowOnPty& rig = s.Rig;
        QVERIFY(s.CaptureTo("capture.bin"));
        const std::filesystem::path capture = s.Folder.Path() / "capture.bin";
        rig.Instrument->Send("captured\r\n");
        QTRY_VERIFY(ReadFile(capture) == "captured\r\n" && !rig.Form->DiskWork().Busy());
        TWatch watch(rig, s.Folder.Path());
        QVERIFY(s.Folder.Stall(StallLength));
        watch.StallBegun();
        rig.Form->Capture1.trigger();
        const std::string stream = StreamBytes(4.0, "close");
        TUartPacer pacer(rig.Instrument->MasterFd(), stream);
        const QString closing = s.LinkState() + QStringLiteral("    Closing the capture\u2026");
        // Asserted once the silence is printed.
        const bool saidClosing =
            QTest::qWaitFor([&] { return rig.Form->StatusPanel1.text() == closing; },
                            static_cast<int>(StallLength.count())) &&
            !watch.StallOver();
        QTRY_VERIFY_WITH_TIMEOUT(watch.StallOver() && pacer.Done(), SettleMs);
        watch.StopTyping();
        QTRY_VERIFY_WITH_TIMEOUT(watch.KeysThrough() && !rig.Form->DiskWork().Busy(), SettleMs);
        watch.Print("closing a capture");
        QVERIFY2(saidClosing, "the status line said nothing of the closing");

        QVERIFY2(watch.KeysThroughoutStall(), "keys did not reach the line throughout the stall");
        QVERIFY2(watch.ViewGrewLateInStall(), "the view stopped growing during the stall");
        QCOMPARE(pacer.Refused(), std::size_t(0));
        QVERIFY(!rig.Form->Capture1.isChecked());
        QVERIFY(rig.Dialogs.Errors.isEmpty());
        QCOMPARE(rig.Form->StatusPanel1.text(), s.LinkState());
        QVERIFY(ReadFile(capture) == "captured\r\n");
    }

    // A quit with the capture's bytes still on their way to a stalled disk
    // waits for them, and the status line says so beside the link's state.
    void AQuitWaitsForTheDiskAndSaysSo() {
        STALLED_RIG(s);
        TWindowOnPty& rig = s.Rig;
        QVERIFY(s.CaptureTo("capture.bin"));
        QVERIFY(s.Folder.Stall(StallLength));
        rig.Instrument->Send("last\r\n");
        QTRY_VERIFY(!rig.Lines().empty() && rig.Lines().front() == "last");
        // Told on the window's thread while the quit waits for the disk.
        QString said;
        rig.Form->DiskWork().Run([] {}, [&] { said = rig.Form->StatusPanel1.text(); });
        rig.Form->Exit1.trigger();
        QVERIFY(!rig.Form->isVisible());
        QCOMPARE(said, s.LinkState() + QStringLiteral("    Quitting: waiting for the disk\u2026"));
        QVERIFY(ReadFile(s.Folder.Path() / "capture.bin") == "last\r\n");
        QVERIFY(rig.Dialogs.Errors.isEmpty());
    }
};

QTEST_MAIN(StalledDiskTest)
#include "StalledDiskTest.moc"
