#include "BackgroundCommThread.h"
#include "ConnectMessage.h"
#include "LossNotices.h"
#include "Pty.h"
#include "ScopedEnv.h"
#include "TempFolder.h"
#include "Thrown.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <random>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace lm417 {
namespace {

using test::Thrown;
using test::TPty;

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Ends the process when what it guards has not finished in time, so that a
// call that blocks for good fails its test instead of hanging the run.
class TWatchdog {
public:
    TWatchdog(std::chrono::seconds limit, const char* what)
        : Thread([this, limit, what] {
              std::unique_lock lock(Mutex);
              if (!Done.wait_for(lock, limit, [this] { return Finished; })) {
                  std::fprintf(stderr, "blocked for good: %s\n", what);
                  std::_Exit(1);
              }
          }) {}
    ~TWatchdog() {
        {
            const std::lock_guard lock(Mutex);
            Finished = true;
        }
        Done.notify_all();
        Thread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::thread Thread;
};

// What call returns when run by a user without special rights: in a child
// process, which gives up root's rights first, since root opens any file.
std::string AsOrdinaryUser(const std::function<std::string()>& call) {
    int out[2];
    if (::pipe(out) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        constexpr uid_t nobody = 65534;
        const bool dropped = ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 &&
                                                  ::setgid(nobody) == 0 && ::setuid(nobody) == 0);
        const std::string result = dropped ? call() : "cannot give up root's rights";
        const bool written =
            ::write(out[1], result.data(), result.size()) == ssize_t(result.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(out[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return result;
}

class Receiver : public ::testing::Test {
protected:
    TReceiverHooks Hooks() {
        return {
            [this](std::span<const std::uint8_t> chunk, const TChunkTimes& times) {
                ChunkTimes = times;
                if (OnData)
                    OnData(chunk);
                Received.append(chunk.begin(), chunk.end());
                ++Chunks;
            },
            [this](const std::string& text) { Messages.push_back(text); },
            [this](const TReceiverEnd& end) { Ends.push_back(end); },
        };
    }

    bool Serve(const std::function<bool()>& done) {
        return Ui.ServeUntil(done, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    }

    // Waits, without serving, until the receiver has posted count calls.
    bool WaitForPosts(int count) {
        std::unique_lock lock(PostMutex);
        return PostChanged.wait_for(lock, std::chrono::seconds(5), [&] { return Posts >= count; });
    }

    void ConnectTo(const TPty& pty) {
        Comm->SetParameters(9600, pty.SlavePath());
        Comm->Connect();
        ASSERT_TRUE(Messages.empty()) << Messages.front();
        ASSERT_EQ(pty.Receive(1), "\r");
    }

    std::mutex PostMutex;
    std::condition_variable PostChanged;
    int Posts = 0;
    TUiHandOff Ui{[this] {
        const std::lock_guard lock(PostMutex);
        ++Posts;
        PostChanged.notify_all();
    }};

    std::function<void(std::span<const std::uint8_t>)> OnData;
    // The times of the chunk being handed over, for OnData.
    TChunkTimes ChunkTimes;
    std::string Received;
    int Chunks = 0;
    std::vector<std::string> Messages;
    std::vector<TReceiverEnd> Ends;

    TPty Pty;
    std::unique_ptr<TBackgroundCommThread> Comm =
        std::make_unique<TBackgroundCommThread>(Ui, Hooks());
};

TEST_F(Receiver, StartsPausedWithItsPortClosedOnCom1At9600) {
    EXPECT_TRUE(Comm->Suspended());
    EXPECT_FALSE(Comm->IsOpen());
    EXPECT_EQ(Comm->PortName(), "COM1");
    EXPECT_EQ(Comm->BaudRate(), 9600);
}

TEST_F(Receiver, ConnectRunsItAndEveryByteArrivesInOrderAtFullSpeed) {
    ConnectTo(Pty);
    EXPECT_FALSE(Comm->Suspended());
    EXPECT_TRUE(Comm->IsOpen());

    // All byte values, fed as fast as the line takes them, more than the
    // input queue asked for (what BytesInQueue drains at most), and so more
    // than a single pass can take.
    std::string data(InputQueueSize + 40000, '\0');
    std::mt19937 random(417);
    for (char& byte : data)
        byte = char(random());
    std::thread writer([&] { Pty.Send(data); });
    EXPECT_TRUE(Serve([&] { return Received.size() >= data.size(); }));
    writer.join();
    EXPECT_EQ(Received.size(), data.size());
    EXPECT_TRUE(Received == data) << "bytes lost or reordered";
    EXPECT_GT(Chunks, 1);

    // A second Connect only sends one more carriage return.
    Comm->Connect();
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(Comm->Suspended());
    EXPECT_EQ(Pty.Receive(1), "\r");
}

// The times the owner decides the quiet line by: a chunk's last byte had
// arrived after it was sent and by the time it was read, and the last look
// that found nothing waiting lies before it; once it is handed over, the
// looks find the line quiet again.
TEST_F(Receiver, EachChunkTellsWhenItsLastByteCameAndTheLooksFollowTheLine) {
    using Clock = std::chrono::steady_clock;
    ConnectTo(Pty);
    const auto connected = Clock::now();
    EXPECT_TRUE(Serve([&] { return Comm->QuietThrough() > connected; }));
    for (int round = 0; round < 5; ++round) {
        std::optional<TChunkTimes> times;
        Clock::time_point quietAtDelivery;
        OnData = [&](std::span<const std::uint8_t>) {
            times = ChunkTimes;
            quietAtDelivery = Comm->QuietThrough();
        };
        const auto sent = Clock::now();
        Pty.Send("\x1a");
        ASSERT_TRUE(Serve([&] { return times.has_value(); }));
        EXPECT_GE(times->LastByteBy, sent);
        EXPECT_LE(times->LastByteBy, times->ReadAt);
        EXPECT_LT(quietAtDelivery, times->LastByteBy);
        EXPECT_TRUE(Serve([&] { return Comm->QuietThrough() > times->ReadAt; }));
        // Some rounds land in the middle of the receiver's sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * round));
    }
}

TEST_F(Receiver, TwoDisconnectsThenOneConnectRunsItAgain) {
    ConnectTo(Pty);
    Comm->Disconnect();
    Comm->Disconnect();
    EXPECT_TRUE(Comm->Suspended());
    EXPECT_FALSE(Comm->IsOpen());

    Comm->Connect();
    EXPECT_FALSE(Comm->Suspended());
    EXPECT_EQ(Pty.Receive(1), "\r");
    Pty.Send("again");
    EXPECT_TRUE(Serve([&] { return Received == "again"; })) << Received;
}

TEST_F(Receiver, AFailedConnectShowsWhyAndStaysPaused) {
    TCommPort holder;
    holder.SetPort(Pty.SlavePath());
    holder.Open();
    const struct {
        std::string Path;
        std::string First;
        std::string Said;
    } cases[] = {
        {"/nonexistent/ttyUSB7", PortInUseText,
         "No serial adapter or port was found for /nonexistent/ttyUSB7."},
        {Pty.SlavePath(), PortInUseText,
         Pty.SlavePath() + " is in use by another program. Close that program, then choose "
                           "Communication > Connect."},
        {"/dev/null", PortErrorText, "/dev/null: Inappropriate ioctl for device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        Messages.clear();
        Comm->SetParameters(9600, c.Path);
        Comm->Connect();
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(FirstLine(Messages[0]), c.First);
        EXPECT_NE(Messages[0].find(c.Said), std::string::npos) << Messages[0];
        EXPECT_TRUE(Comm->Suspended());
        EXPECT_FALSE(Comm->IsOpen());
    }
}

// Under a system tree of the test's own: devices of mode 000 (a built-in
// UART, a USB adapter and a device named by a link), a COM number that
// nothing stands for, and a link to an adapter that is unplugged. Each box
// says what to do, and names a link only where the user made one.
TEST_F(Receiver, APortMissingOrForbiddenSaysWhatToDo) {
    namespace fs = std::filesystem;
    const test::TTempFolder temp;
    fs::permissions(temp.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path root = temp.Path() / "root";
    const fs::path ports = temp.Path() / "config/lm417-transfer/ports";
    fs::create_directories(root / "dev/serial/by-id");
    fs::create_directories(root / "sys/class/tty/ttyS0");
    fs::create_directories(ports);
    test::WriteBytes(root / "sys/class/tty/ttyS0/type", "4\n");
    for (const char* device : {"ttyS0", "ttyUSB0", "serial/by-id/usb-lab-adapter"}) {
        test::WriteBytes(root / "dev" / device, "");
        fs::permissions(root / "dev" / device, fs::perms::none);
    }
    fs::create_symlink(root / "dev/serial/by-id/usb-lab-adapter", ports / "COM3");
    fs::create_symlink(root / "dev/serial/by-id/usb-unplugged", ports / "COM5");
    const test::ScopedEnv config("XDG_CONFIG_HOME", (temp.Path() / "config").c_str());
    Comm->SetSystemRoot(root);

    const std::string first = "Error opening comm port. Port already in use?\n";
    // The devices are this test's files: the box names their real owner, and
    // advises dialout only where that is their group.
    const auto owner = [](const fs::path& device) {
        struct stat status {};
        EXPECT_EQ(::stat(device.c_str(), &status), 0);
        const passwd* const user = getpwuid(status.st_uid);
        const group* const userGroup = getgrgid(status.st_gid);
        const std::string groupName =
            userGroup ? userGroup->gr_name : std::to_string(status.st_gid);
        return ": the device belongs to the user " +
               (user ? std::string(user->pw_name) : std::to_string(status.st_uid)) +
               " and the group " + groupName +
               (groupName == "dialout"
                    ? ". Add yourself to that group with sudo usermod -aG dialout $USER, log out "
                      "and in again, then choose Communication > Connect."
                    : ". Ask the computer's administrator for access to it, then choose "
                      "Communication > Connect.");
    };
    const std::string plugIn = ". Plug the adapter in, then choose Communication > Connect.";
    const struct {
        std::string Port;
        std::string Text;
    } cases[] = {
        {"COM1", first + "This user may not open COM1 (" + (root / "dev/ttyS0").string() + ")" +
                     owner(root / "dev/ttyS0")},
        {"COM2", first + "This user may not open COM2 (" + (root / "dev/ttyUSB0").string() + ")" +
                     owner(root / "dev/ttyUSB0")},
        {"COM3", first + "This user may not open COM3 at " +
                     (root / "dev/serial/by-id/usb-lab-adapter").string() + ", where the link " +
                     (ports / "COM3").string() + " points" +
                     owner(root / "dev/serial/by-id/usb-lab-adapter")},
        {"COM4", first + "No serial adapter or port was found for COM4" + plugIn},
        {"COM5", first + "No serial adapter or port was found for COM5 at " +
                     (root / "dev/serial/by-id/usb-unplugged").string() + ", where the link " +
                     (ports / "COM5").string() + " points" + plugIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Port);
        const std::string message = AsOrdinaryUser([&] {
            Comm->SetParameters(9600, c.Port);
            Comm->Connect();
            return Messages.empty() ? "no message" : Messages.front();
        });
        EXPECT_EQ(message, c.Text);
    }
}

TEST_F(Receiver, SetParametersWhileDisconnectedOnlyStores) {
    Comm->SetParameters(19200, Pty.SlavePath());
    EXPECT_EQ(Comm->BaudRate(), 19200);
    EXPECT_EQ(Comm->PortName(), Pty.SlavePath());
    EXPECT_FALSE(Comm->IsOpen());
    EXPECT_TRUE(Comm->Suspended());

    // Nothing was sent: the first byte the instrument sees is Connect's.
    Comm->Connect();
    EXPECT_EQ(Pty.Receive(1), "\r");
    termios line{};
    ASSERT_EQ(tcgetattr(Pty.SlaveFd(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), speed_t(B19200));
}

TEST_F(Receiver, SetParametersWhileConnectedMovesTheLink) {
    ConnectTo(Pty);
    TPty other;
    Comm->SetParameters(38400, other.SlavePath());
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(Comm->IsOpen());
    EXPECT_FALSE(Comm->Suspended());
    EXPECT_EQ(other.Receive(1), "\r");
    termios line{};
    ASSERT_EQ(tcgetattr(other.SlaveFd(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), speed_t(B38400));

    other.Send("from the new port");
    EXPECT_TRUE(Serve([&] { return Received == "from the new port"; })) << Received;
    // The old port was released.
    TCommPort old;
    old.SetPort(Pty.SlavePath());
    EXPECT_NO_THROW(old.Open());
}

TEST_F(Receiver, SendGoesOutWhileConnectedAndFailsWhileNot) {
    EXPECT_EQ(Thrown([&] { Comm->Send("a"); }).Code, ceNotOpen);
    ConnectTo(Pty);
    Comm->Send("A");
    Comm->Send("");
    Comm->Send("\r");
    EXPECT_EQ(Pty.Receive(2), "A\r");
}

TEST_F(Receiver, PausingDeliversTheHandOffInFlightThenStops) {
    ConnectTo(Pty);
    Pty.Send("x");
    ASSERT_TRUE(WaitForPosts(1)); // the receiver now waits in the hand-off
    Comm->Disconnect();
    EXPECT_EQ(Received, "x");
    EXPECT_TRUE(Comm->Suspended());
    EXPECT_FALSE(Comm->IsOpen());
}

TEST_F(Receiver, EndingDeliversTheHandOffInFlight) {
    ConnectTo(Pty);
    Pty.Send("x");
    ASSERT_TRUE(WaitForPosts(1));
    Comm->Terminate();
    Comm->WaitFor();
    EXPECT_EQ(Received, "x");
    EXPECT_TRUE(Ends.empty());
}

TEST_F(Receiver, DestroyingARunningReceiverWithAHandOffInFlightDeliversItAndReleasesThePort) {
    ConnectTo(Pty);
    Pty.Send("x");
    ASSERT_TRUE(WaitForPosts(1));
    Comm.reset();
    EXPECT_EQ(Received, "x");
    TCommPort next;
    next.SetPort(Pty.SlavePath());
    EXPECT_NO_THROW(next.Open());
}

// The window's thread may be busy for seconds (a slow disk): the line must be
// read meanwhile, since a real one drops what is not taken. The pty refuses
// what a serial driver would drop, about 20 KB here, under two seconds at
// 115,200 baud; the stalls are longer.
TEST_F(Receiver, ALineAt115200BaudLosesNothingWhileDataReceivedStalls) {
    using namespace std::chrono_literals;
    const std::chrono::milliseconds stalls[] = {4000ms, 2500ms, 2500ms};
    std::size_t calls = 0;
    OnData = [&](std::span<const std::uint8_t>) {
        if (calls < std::size(stalls))
            std::this_thread::sleep_for(stalls[calls]);
        ++calls;
    };
    Comm->SetParameters(115200, Pty.SlavePath());
    Comm->Connect();
    ASSERT_EQ(Pty.Receive(1), "\r");

    std::string data(115200, '\0'); // ten seconds of the line
    std::mt19937 random(23);
    for (char& byte : data)
        byte = char(random());
    std::size_t dropped = 0;
    std::thread writer([&] { dropped = Pty.SendAsUart(data, 115200); });
    const bool all = Ui.ServeUntil([&] { return Received.size() >= data.size(); },
                                   std::chrono::steady_clock::now() + 60s);
    writer.join();
    Ui.ServeUntil([] { return false; }, std::chrono::steady_clock::now() + 300ms);
    EXPECT_TRUE(all) << Received.size();
    EXPECT_EQ(dropped, 0u) << "bytes the line would have dropped";
    EXPECT_EQ(Received.size() + dropped, data.size()) << "bytes lost, or delivered twice";
    EXPECT_TRUE(Received == data.substr(0, Received.size())) << "bytes reordered";
    EXPECT_GE(calls, std::size(stalls));
}

// Bytes beyond the backlog's bound are dropped: the owner learns where the
// gap is, inside the hand-off between the chunks around it, the user hears
// once how many, and everything else arrives in order.
TEST_F(Receiver, ABacklogThatReachesItsBoundDropsTheRestAndSaysHowManyOnce) {
    constexpr std::size_t limit = 4096;
    std::vector<std::string> warnings;
    std::size_t receivedAtWarning = 0;
    std::vector<std::pair<std::size_t, std::size_t>> gaps; // where, how many
    TReceiverHooks hooks = Hooks();
    hooks.Warn = [&](const std::string& text) {
        warnings.push_back(text);
        receivedAtWarning = Received.size();
    };
    hooks.Dropped = [&](std::size_t count) {
        gaps.emplace_back(Received.size(), count);
        EXPECT_TRUE(warnings.empty()) << "the box came before the gap was marked";
    };
    Comm = std::make_unique<TBackgroundCommThread>(Ui, std::move(hooks), TThreadStart{}, limit);
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled = false;
    bool release = false;
    OnData = [&](std::span<const std::uint8_t>) {
        std::unique_lock lock(mutex);
        if (stalled)
            return;
        stalled = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    ConnectTo(Pty);

    std::string data(5 * limit + 123, '\0');
    std::mt19937 random(4096);
    for (char& byte : data)
        byte = char(random());
    std::thread feeder([&] {
        Pty.Send("start");
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stalled; });
        }
        Pty.Send(data);
        // Until the receiver has taken it all from the driver.
        for (int empty = 0; empty < 3;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int counted = 1;
            const bool read = ::ioctl(Pty.SlaveFd(), FIONREAD, &counted) == 0;
            empty = read && counted == 0 ? empty + 1 : 0;
        }
        const std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    });
    EXPECT_TRUE(Ui.ServeUntil([&] { return Received.size() >= 5 + limit; },
                              std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    feeder.join();
    Pty.Send("after");
    EXPECT_TRUE(Serve([&] { return Received.ends_with("after"); }));
    EXPECT_TRUE(Received == "start" + data.substr(0, limit) + "after") << Received.size();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], BacklogLossText(Pty.SlavePath(), data.size() - limit, limit));
    EXPECT_EQ(receivedAtWarning, 5 + limit);
    EXPECT_EQ(gaps,
              (std::vector<std::pair<std::size_t, std::size_t>>{{5 + limit, data.size() - limit}}));
}

// At quit, what waits in the driver is read and handed over before the
// receiver ends, also when the window's thread had not served for a while.
TEST_F(Receiver, EndingReadsEverythingThatHadArrivedAndHandsItOver) {
    ConnectTo(Pty);
    std::string data(60000, '\0');
    std::mt19937 random(60);
    for (char& byte : data)
        byte = char(random());
    std::atomic<bool> sent = false;
    std::thread writer([&] {
        Pty.Send(data);
        sent = true;
    });
    // Not serving: the receiver reads on, so the writer gets rid of it all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(sent) << "the receiver stopped reading while the window's thread was busy";
    if (!sent)
        Serve([&] { return sent.load(); });
    writer.join();
    Comm->Terminate();
    Comm->WaitFor();
    EXPECT_EQ(Received.size(), data.size());
    EXPECT_TRUE(Received == data) << "bytes lost or reordered";
    EXPECT_TRUE(Ends.empty());
}

// A disconnected receiver reads nothing: what comes meanwhile stays in the
// driver for the next connection, also when the receiver is ended.
TEST_F(Receiver, BytesArrivingWhilePausedStayInTheDriver) {
    ConnectTo(Pty);
    Comm->Disconnect();
    Pty.Send("later");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Ui.ServePending();
    EXPECT_EQ(Received, "");
    Comm->Connect();
    EXPECT_EQ(Pty.Receive(1), "\r");
    EXPECT_TRUE(Serve([&] { return Received == "later"; })) << Received;
    Comm->Disconnect();
    Pty.Send("kept");
    Comm->Terminate();
    Comm->WaitFor();
    EXPECT_EQ(Received, "later");
}

// While a hand-off waits or DataReceived runs, bytes read meanwhile are not
// yet the owner's: the line does not count as quiet through them.
TEST_F(Receiver, BytesHeldWhileTheWindowIsBusyKeepTheLineFromLookingQuiet) {
    using Clock = std::chrono::steady_clock;
    ConnectTo(Pty);
    const auto connected = Clock::now();
    ASSERT_TRUE(Serve([&] { return Comm->QuietThrough() > connected; }));
    std::optional<Clock::time_point> sentB;
    std::optional<Clock::time_point> quietDuringStall;
    std::optional<TChunkTimes> timesB;
    Clock::time_point quietAtB;
    OnData = [&](std::span<const std::uint8_t> chunk) {
        if (!sentB) {
            sentB = Clock::now();
            Pty.Send("b");
            // Long enough for a pass to read it and for many looks.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            quietDuringStall = Comm->QuietThrough();
        } else if (chunk.size() == 1 && chunk[0] == 'b') {
            timesB = ChunkTimes;
            quietAtB = Comm->QuietThrough();
        }
    };
    Pty.Send("a");
    ASSERT_TRUE(Serve([&] { return timesB.has_value(); }));
    EXPECT_LT(*quietDuringStall, *sentB);
    EXPECT_GE(timesB->LastByteBy, *sentB);
    EXPECT_LT(quietAtB, timesB->LastByteBy);
    EXPECT_TRUE(Serve([&] { return Comm->QuietThrough() > timesB->ReadAt; }));
}

// What passes read while the window is busy comes as one chunk a read, each
// with its own times: merged, a lone SUB's NUL bytes read past the quiet time
// and the next transfer behind them would look like one more-parts marker.
TEST_F(Receiver, ReadsHeldWhileTheWindowIsBusyComeAsChunksOfTheirOwn) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    ConnectTo(Pty);
    std::vector<std::pair<std::string, TChunkTimes>> chunks;
    bool stalled = false;
    OnData = [&](std::span<const std::uint8_t> chunk) {
        chunks.emplace_back(std::string(chunk.begin(), chunk.end()), ChunkTimes);
        if (std::exchange(stalled, true))
            return;
        // Several passes read while this one holds the window's thread.
        Pty.Send(std::string(1, '\0'));
        std::this_thread::sleep_for(350ms);
        Pty.Send("\x1c\r\nNEXT01\r\n");
        std::this_thread::sleep_for(350ms);
    };
    Pty.Send("\x1a");
    ASSERT_TRUE(Serve([&] { return Received.size() >= 12; }));
    ASSERT_EQ(chunks.size(), 3u) << "the reads held during the stall were merged";
    EXPECT_EQ(chunks[1].first, std::string(1, '\0'));
    EXPECT_EQ(chunks[2].first, "\x1c\r\nNEXT01\r\n");
    // Each held read keeps the time it was read at, not the hand-off's.
    EXPECT_GE(chunks[2].second.LastByteBy - chunks[1].second.ReadAt, Clock::duration(200ms));
}

// The looks between passes take what the driver holds, and a pause (a
// Disconnect, new settings, a lost line) closes the port, which would drop
// it: once a pause returns, every byte that came before it was handed over
// or still waits in the driver for the next connection, never in between.
TEST_F(Receiver, WhatTheLooksTookIsHandedOverBeforeAPauseReturns) {
    ConnectTo(Pty);
    // It does not sleep on the line then, so the bytes wait for a look.
    Comm->LookFinely(true);
    int taken = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string bytes = "abc" + std::to_string(round);
        Received.clear();
        Pty.Send(bytes);
        // Landing anywhere between the looks and a pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(25 + 7 * round));
        Comm->Disconnect();
        int held = -1;
        ASSERT_EQ(::ioctl(Pty.SlaveFd(), FIONREAD, &held), 0);
        if (held == 0) {
            EXPECT_EQ(Received, bytes);
            ++taken;
        } else {
            EXPECT_EQ(Received, "");
            EXPECT_EQ(held, int(bytes.size()));
        }
        Comm->Connect();
        ASSERT_EQ(Pty.Receive(1), "\r");
        EXPECT_TRUE(Serve([&] { return Received == bytes; })) << Received;
    }
    // Most rounds land after a look has taken the bytes.
    EXPECT_GE(taken, 5);
}

// The looks behind the quiet time start afresh with each connection: bytes
// that came while disconnected are dated from the new connection.
TEST_F(Receiver, BytesWaitingAcrossAPauseAreDatedFromTheNewConnection) {
    using Clock = std::chrono::steady_clock;
    ConnectTo(Pty);
    Comm->LookFinely(true);
    Comm->Disconnect();
    Pty.Send("abc");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::optional<TChunkTimes> times;
    OnData = [&](std::span<const std::uint8_t>) { times = ChunkTimes; };
    const auto reconnected = Clock::now();
    Comm->Connect();
    ASSERT_TRUE(Serve([&] { return times.has_value(); }));
    EXPECT_EQ(Received, "abc");
    EXPECT_GE(times->LastByteBy, reconnected);
}

// An end met just before the user disconnects or sets the port anew belongs
// to the connection that is gone: it is not handed to the owner, and one the
// owner held on to is no longer current.
TEST_F(Receiver, AnEndOfAnEarlierConnectionIsIgnored) {
    const struct {
        const char* What;
        std::function<void(TBackgroundCommThread&, const TPty& next)> Then;
    } cases[] = {
        {"Disconnect", [](TBackgroundCommThread& comm, const TPty&) { comm.Disconnect(); }},
        {"new port settings",
         [](TBackgroundCommThread& comm, const TPty& next) {
             comm.SetParameters(19200, next.SlavePath());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Comm = std::make_unique<TBackgroundCommThread>(Ui, Hooks());
        Ends.clear();
        {
            const std::lock_guard lock(PostMutex);
            Posts = 0;
        }
        TPty lost;
        TPty next;
        ConnectTo(lost);
        lost.HangUp();
        ASSERT_TRUE(WaitForPosts(1)); // the end is posted, not yet handed over
        c.Then(*Comm, next);
        Ui.ServePending();
        EXPECT_TRUE(Ends.empty());
        EXPECT_TRUE(Messages.empty());
    }

    TPty lost;
    ConnectTo(lost);
    lost.HangUp();
    ASSERT_TRUE(Serve([&] { return !Ends.empty(); }));
    EXPECT_TRUE(Comm->IsCurrent(Ends[0]));
    Comm->Disconnect();
    EXPECT_FALSE(Comm->IsCurrent(Ends[0]));
    TPty replugged;
    ConnectTo(replugged);
    EXPECT_FALSE(Comm->IsCurrent(Ends[0]));
}

TEST_F(Receiver, AHangUpEndsItOnceAndTheNextConnectStartsAnew) {
    ConnectTo(Pty);
    Pty.HangUp();
    ASSERT_TRUE(Serve([&] { return !Ends.empty(); }));
    EXPECT_EQ(Ends[0].Port, Pty.SlavePath());
    EXPECT_EQ(Ends[0].Device, Pty.SlavePath());
    EXPECT_EQ(Ends[0].Reason, "Input/output error");
    EXPECT_TRUE(Ends[0].PortFailed); // the owner waits for the port to come back
    EXPECT_TRUE(Comm->IsOpen());     // the owner closes it
    EXPECT_FALSE(Comm->Suspended());

    Comm->Disconnect();
    EXPECT_FALSE(Comm->IsOpen());
    Ui.ServePending();
    EXPECT_EQ(Ends.size(), 1u);

    TPty replugged;
    ConnectTo(replugged);
    replugged.Send("back");
    EXPECT_TRUE(Serve([&] { return Received == "back"; })) << Received;
    EXPECT_EQ(Ends.size(), 1u);
}

TEST_F(Receiver, AThreadThatCannotStartLeavesItDisconnectedAndEveryCommandWorking) {
    // Inside the test, so that it also ends a call blocked on a thread that never ran.
    const TWatchdog watchdog(std::chrono::seconds(30), "a receiver whose thread did not start");
    bool failStarts = false;
    const auto make = [&] {
        return std::make_unique<TBackgroundCommThread>(
            Ui, Hooks(), [&](std::function<void()> body) {
                if (failStarts) // as pthread_create fails at a process or task limit
                    throw std::system_error(
                        std::make_error_code(std::errc::resource_unavailable_try_again));
                return std::thread(std::move(body));
            });
    };
    const struct {
        const char* What;
        std::function<void()> Before;
    } cases[] = {
        {"the first connect", [] {}},
        {"a connect after a hang-up ended the receiver",
         [&] {
             TPty lost;
             ConnectTo(lost);
             lost.HangUp();
             ASSERT_TRUE(Serve([&] { return !Ends.empty(); }));
             Comm->Disconnect();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Comm = make();
        failStarts = false;
        c.Before();
        Messages.clear();
        Received.clear();

        TPty pty;
        Comm->SetParameters(9600, pty.SlavePath());
        failStarts = true;
        try {
            Comm->Connect();
            ADD_FAILURE() << "Connect did not throw";
        } catch (const std::system_error& error) {
            // The window shows it as Connect's one failure.
            EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
            EXPECT_STREQ(error.what(), "the thread that receives from the port could not be "
                                       "started: Resource temporarily unavailable");
        }
        EXPECT_TRUE(Messages.empty());
        EXPECT_FALSE(Comm->IsOpen());
        EXPECT_TRUE(Comm->Suspended());
        TCommPort other;
        other.SetPort(pty.SlavePath());
        EXPECT_NO_THROW(other.Open()) << "the port was not released";
        other.Close();
        EXPECT_EQ(pty.Receive(1, std::chrono::milliseconds(50)), "");

        // Every command works, and none waits for a thread that never ran.
        Comm->Disconnect();
        EXPECT_EQ(Thrown([&] { Comm->Send("x"); }).Code, ceNotOpen);
        Comm->SetParameters(19200, pty.SlavePath());
        EXPECT_FALSE(Comm->IsOpen());
        failStarts = false;
        Comm->Connect();
        EXPECT_TRUE(Messages.empty());
        EXPECT_EQ(pty.Receive(1), "\r");
        pty.Send("received");
        EXPECT_TRUE(Serve([&] { return Received == "received"; })) << Received;
        Comm->Disconnect();
    }

    // Nor does the destructor, right after a failed start.
    Comm = make();
    failStarts = true;
    Comm->SetParameters(9600, Pty.SlavePath());
    EXPECT_THROW(Comm->Connect(), std::system_error);
    Comm.reset();
}

TEST_F(Receiver, AFailingDataReceivedEndsItWithTheFailure) {
    OnData = [](std::span<const std::uint8_t>) {
        throw std::runtime_error("cannot write the file WTRA01");
    };
    ConnectTo(Pty);
    Pty.Send("x");
    ASSERT_TRUE(Serve([&] { return !Ends.empty(); }));
    EXPECT_EQ(Ends[0].Reason, "cannot write the file WTRA01");
    EXPECT_EQ(Ends[0].Device, Pty.SlavePath());
    // The port is fine: waiting for it to come back would wait for ever.
    EXPECT_FALSE(Ends[0].PortFailed);
}

// A silent line: the receiver sleeps once everything is handed over, unless
// the owner asks for fine looks; a call to QuietThrough looks itself then.
class SilentLine : public Receiver {
protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override { ConnectAndSleep(Pty); }

    void ConnectAndSleep(const TPty& pty) {
        ConnectTo(pty);
        const auto connected = Clock::now();
        ASSERT_TRUE(Serve([&] { return Comm->QuietThrough() > connected; }));
        // Many passes long: the receiver has gone to sleep.
        std::this_thread::sleep_for(Silence);
    }

    static constexpr auto Silence = std::chrono::milliseconds(600);
};

// When this side of the pty first sees a byte in the slave's input queue;
// none within the time when the receiver took it first.
std::optional<std::chrono::steady_clock::time_point> WhenQueued(int slave) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (int queued = 0; std::chrono::steady_clock::now() < deadline; std::this_thread::yield()) {
        if (::ioctl(slave, FIONREAD, &queued) == 0 && queued > 0)
            return std::chrono::steady_clock::now();
    }
    return std::nullopt;
}

// What the owner learns, once bytes came, of the silence before them: to a
// look with fine looks on, else only that it began long before.
TEST_F(SilentLine, LooksFinelyOnlyWhileTheOwnerAsksForIt) {
    // Far more than a look's period, far less than the silence.
    constexpr auto Margin = std::chrono::milliseconds(300);
    const struct { bool Fine; } steps[] = {{false}, {true}, {true}, {false}, {true}, {false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Fine ? "fine looks" : "asleep");
        Comm->LookFinely(step.Fine);
        std::this_thread::sleep_for(Silence);
        std::optional<Clock::time_point> quietAtDelivery;
        Clock::time_point readAt;
        // As the hand-off tells it: the owner does not call back into the receiver.
        OnData = [&](std::span<const std::uint8_t>) {
            quietAtDelivery = ChunkTimes.QuietThrough;
            readAt = ChunkTimes.ReadAt;
        };
        Pty.Send("\x1a");
        // The pty hands a written byte to the slave's input queue some time
        // after the write returns (long, on a loaded machine): a look before
        // that rightly saw the line quiet. The byte is in the line once this
        // side sees it queued, or at the latest when the receiver read it.
        const std::optional<Clock::time_point> queued = WhenQueued(Pty.SlaveFd());
        ASSERT_TRUE(Serve([&] { return quietAtDelivery.has_value(); }));
        const auto sent = queued ? std::min(*queued, readAt) : readAt;
        EXPECT_LT(*quietAtDelivery, sent);
        EXPECT_EQ(*quietAtDelivery > sent - Margin, step.Fine);
        // While asleep, a call looks itself.
        const auto asked = Clock::now();
        EXPECT_TRUE(Serve([&] { return Comm->QuietThrough() > asked; }));
    }
}

// The stream after a long silence: pieces as a line delivers them, and more
// than a pseudo-terminal holds at once.
TEST_F(SilentLine, BytesAfterItArriveWholeAndTimedAndTheLooksFollowAgain) {
    const struct {
        const char* Name;
        std::vector<std::string> Pieces;
    } cases[] = {
        {"a lone SUB", {"\x1a"}},
        {"a line in pieces", {"VAL", "UE 12", ".5\r", "\n"}},
        {"more than the tty holds", {std::string(9000, 'x') + "\x1a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Received.clear();
        std::string expected;
        std::optional<TChunkTimes> first;
        std::optional<TChunkTimes> last;
        Clock::time_point quietAtFirst;
        OnData = [&](std::span<const std::uint8_t>) {
            if (!first) {
                first = ChunkTimes;
                quietAtFirst = Comm->QuietThrough();
            }
            last = ChunkTimes;
        };
        const auto started = Clock::now();
        Clock::time_point lastSent;
        for (const std::string& piece : c.Pieces) {
            lastSent = Clock::now();
            Pty.Send(piece);
            expected += piece;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        ASSERT_TRUE(Serve([&] { return Received.size() >= expected.size(); }));
        EXPECT_TRUE(Received == expected) << "bytes lost or reordered";
        EXPECT_LT(quietAtFirst, first->LastByteBy);
        EXPECT_GE(first->LastByteBy, started);
        EXPECT_GE(last->LastByteBy, lastSent);
        EXPECT_LE(last->LastByteBy, last->ReadAt);
        // Everything handed over, the receiver sees the line quiet once more.
        EXPECT_TRUE(Serve([&] { return Comm->QuietThrough() > last->ReadAt; }));
        OnData = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
}

// A hand-off that takes long: its bytes are not handed over until it returns,
// however long the line stays silent meanwhile, and the line is seen quiet
// after it although no byte comes to wake the receiver.
TEST_F(SilentLine, ASlowHandOffKeepsTheLineFromLookingQuietUntilItReturns) {
    std::optional<TChunkTimes> times;
    Clock::time_point quietInHandOff;
    OnData = [&](std::span<const std::uint8_t>) {
        times = ChunkTimes;
        // Several passes long.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        quietInHandOff = Comm->QuietThrough();
    };
    Pty.Send("\x1a");
    ASSERT_TRUE(Serve([&] { return times.has_value(); }));
    EXPECT_LT(quietInHandOff, times->LastByteBy);
    const auto returned = Clock::now();
    EXPECT_TRUE(Serve([&] { return Comm->QuietThrough() > returned; }));
}

// Nothing that asks the sleeping receiver for something waits for a time-out:
// on a pseudo-terminal it would sleep for ever, which the watchdog ends.
TEST_F(SilentLine, WhatIsAskedWhileItSleepsHappensAtOnce) {
    const TWatchdog watchdog(std::chrono::seconds(60), "a receiver asleep on a silent line");
    TPty* line = &Pty;
    const struct {
        const char* Name;
        std::function<void()> Ask;
        std::function<bool()> Done;
    } cases[] = {
        {"Disconnect", [&] { Comm->Disconnect(); },
         [&] { return Comm->Suspended() && !Comm->IsOpen(); }},
        {"Terminate, with bytes just sent",
         [&] {
             line->Send("last");
             Comm->Terminate();
             Comm->WaitFor();
         },
         [&] { return Received == "last"; }},
        {"a hang-up", [&] { line->HangUp(); }, [&] { return !Ends.empty() && Ends[0].PortFailed; }},
        {"a failing DataReceived",
         [&] {
             OnData = [](std::span<const std::uint8_t>) { throw std::runtime_error("disk full"); };
             line->Send("x");
         },
         [&] { return !Ends.empty() && Ends[0].Reason == "disk full"; }},
    };
    std::vector<std::unique_ptr<TPty>> lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Ask();
        EXPECT_TRUE(Serve(c.Done));
        // A fresh receiver on a fresh line, asleep again, for the next case.
        Comm.reset();
        OnData = nullptr;
        Received.clear();
        Ends.clear();
        Comm = std::make_unique<TBackgroundCommThread>(Ui, Hooks());
        line = lines.emplace_back(std::make_unique<TPty>()).get();
        ConnectAndSleep(*line);
    }
}

} // namespace
} // namespace lm417
