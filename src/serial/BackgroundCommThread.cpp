#include "BackgroundCommThread.h"

#include "ConnectMessage.h"
#include "LossNotices.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace lm417 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto PollingPeriod = std::chrono::milliseconds(100);
constexpr auto QuitDrainLimit = std::chrono::seconds(1);
// While the line is silent, how often a driver that counts line faults is
// asked for them. Faults come with bytes (a bad byte reads as NUL), which
// wake the thread anyway; this only bounds how late a stray count is told.
constexpr auto IdleLossCheckPeriod = std::chrono::seconds(1);

TUniqueFd MakeWakeFd() {
    TUniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.IsOpen())
        throw std::system_error(errno, std::system_category(),
                                "the receiver's wake-up descriptor could not be made");
    return fd;
}

} // namespace

// The thread keeps the default priority: an unprivileged Linux process may not
// raise it, and a pass every 100 ms needs no more.
TBackgroundCommThread::TBackgroundCommThread(TUiHandOff& ui, TReceiverHooks hooks,
                                             TThreadStart start, std::size_t backlogLimit)
    : Ui(ui), Hooks(std::move(hooks)), Start(std::move(start)), Limit(backlogLimit),
      Wake(MakeWakeFd()) {
    if (!Start)
        Start = [](std::function<void()> body) { return std::thread(std::move(body)); };
    Port.SetPort("COM1");
    Port.SetBaudRate(9600);
}

TBackgroundCommThread::~TBackgroundCommThread() {
    Terminate();
    WaitFor();
}

void TBackgroundCommThread::Connect() {
    try {
        Port.Open();
        Resume();
        Port.Write("\r");
    } catch (const ECommError& error) {
        if (Hooks.ShowMessage)
            Hooks.ShowMessage(ConnectErrorText(error, Port.GetPort(), Port.Device(), Port.Link(),
                                               Hooks.Translate));
    }
}

void TBackgroundCommThread::Disconnect() {
    Pause();
    Port.Close();
}

void TBackgroundCommThread::SetParameters(std::int32_t rate, const std::string& name) {
    const bool wasOpen = Port.IsOpen();
    Disconnect();
    Port.SetBaudRate(rate);
    Port.SetPort(name);
    if (wasOpen)
        Connect();
}

void TBackgroundCommThread::Send(std::string_view text) {
    Port.Write(text);
}

bool TBackgroundCommThread::Suspended() const {
    const std::lock_guard lock(StateMutex);
    return PauseRequested;
}

void TBackgroundCommThread::Terminate() {
    const std::lock_guard lock(StateMutex);
    Terminated = true;
    StateChanged.notify_all();
    WakeThread();
}

void TBackgroundCommThread::LookFinely(bool on) {
    if (FineLooks.exchange(on) != on && on)
        WakeThread();
}

void TBackgroundCommThread::WakeThread() {
    // Fails only when the counter is full, and a full one wakes the thread as well.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(Wake.Get(), &one, sizeof one);
}

void TBackgroundCommThread::WaitFor() {
    Ui.ServeUntil([this] {
        {
            const std::lock_guard lock(StateMutex);
            if (Running)
                return false;
        }
        return HandOffIdle();
    });
    if (Thread.joinable())
        Thread.join();
}

bool TBackgroundCommThread::IsCurrent(const TReceiverEnd& end) const {
    const std::lock_guard lock(StateMutex);
    return end.Connection == Connection;
}

void TBackgroundCommThread::Pause() {
    {
        const std::lock_guard lock(StateMutex);
        PauseRequested = true;
        // What the running connection reported from here on is out of date.
        ++Connection;
        StateChanged.notify_all();
        WakeThread();
    }
    // Serving meanwhile lets the hand-offs of what was read finish, so the
    // thread reaches its pause point with nothing left undelivered.
    Ui.ServeUntil([this] {
        {
            const std::lock_guard lock(StateMutex);
            if (!AtPause && Running)
                return false;
        }
        return HandOffIdle();
    });
}

void TBackgroundCommThread::Resume() {
    {
        const std::lock_guard lock(StateMutex);
        if (Terminated)
            return;
        if (PauseRequested || !Running)
            ++Connection;
        PauseRequested = false;
        StateChanged.notify_all();
        if (Running)
            return;
    }
    // No thread yet, or one that ended on an error: start a new one.
    if (Thread.joinable())
        Thread.join();
    {
        const std::lock_guard lock(StateMutex);
        Running = true;
    }
    try {
        Thread = Start([this] { Execute(); });
    } catch (const std::system_error& error) {
        AbandonStart();
        throw std::system_error(error.code(),
                                "the thread that receives from the port could not be started");
    } catch (...) {
        AbandonStart();
        throw;
    }
}

void TBackgroundCommThread::AbandonStart() noexcept {
    // Nothing runs: back to paused, so that Disconnect and the destructor,
    // which wait for a running thread, return at once.
    {
        const std::lock_guard lock(StateMutex);
        Running = false;
        PauseRequested = true;
    }
    try {
        Port.Close();
    } catch (const ECommError&) {
        // The descriptor is gone whatever close() said; the failed start is the news.
    }
}

void TBackgroundCommThread::Execute() {
    std::optional<std::string> failure;
    bool portFailed = false;
    try {
        {
            const std::lock_guard lock(StateMutex);
            RunConnection = Connection;
        }
        ForgetLooks();
        TNext next;
        while ((next = WaitWhilePaused()) == TNext::Pass) {
            Pass();
            // Nothing came and everything is handed over: sleep until bytes
            // come, and read them at once: a hang-up or an unplug meanwhile
            // would drop them in the driver. The pacing that follows keeps a
            // stream at one read a period, and a hung-up line, which stays
            // ready, from spinning.
            if (Settled && !FineLooks) {
                if (!WaitForLine())
                    continue;
                Pass();
            }
            SleepBetweenPasses();
        }
        if (next == TNext::DrainAndEnd)
            DrainForEnd();
    } catch (const ECommError& error) {
        failure = SystemReason(error, Hooks.Translate);
        portFailed = error.Code != ceSharedInput;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (failure)
        ReportEnd(std::move(*failure), portFailed);
    {
        const std::lock_guard lock(StateMutex);
        Running = false;
    }
    Ui.Notify();
}

TBackgroundCommThread::TNext TBackgroundCommThread::WaitWhilePaused() {
    std::unique_lock lock(StateMutex);
    if (PauseRequested && !Terminated) {
        AtPause = true;
        lock.unlock();
        Ui.Notify();
        lock.lock();
        StateChanged.wait(lock, [this] { return !PauseRequested || Terminated; });
        AtPause = false;
        if (!Terminated) {
            // A new connection: nothing seen on the old one holds any more.
            RunConnection = Connection;
            lock.unlock();
            ForgetLooks();
            return TNext::Pass;
        }
    }
    if (!Terminated)
        return TNext::Pass;
    // An end asked for while paused reads nothing more: the port may be closed.
    return PauseRequested ? TNext::End : TNext::DrainAndEnd;
}

void TBackgroundCommThread::ForgetLooks() {
    SeenWaiting = 0;
    SeenSince = {};
    SeenEmpty = {};
    Settled = false;
    Losses.reset();
    // Bytes left over from a run that ended are dated from the new one.
    const std::lock_guard lock(BacklogMutex);
    const auto now = Clock::now();
    for (TRead& read : Backlog)
        read.Times = {now, now};
}

void TBackgroundCommThread::Pass() {
    {
        std::unique_lock lock(BacklogMutex);
        if (DeliveryFailed) {
            std::string reason = std::move(*DeliveryFailed);
            DeliveryFailed.reset();
            lock.unlock();
            throw std::runtime_error(reason);
        }
    }
    ReadQueued();
    CheckLineLosses();
}

bool TBackgroundCommThread::ReadQueued() {
    const auto readAt = Clock::now();
    const std::uint32_t queued = Port.BytesInQueue();
    if (queued == 0) {
        SeenEmpty = readAt;
        NoteQuiet(readAt);
        return false;
    }
    Settled = false;
    ReadBuffer.resize(queued);
    const std::uint32_t got = Port.Read(ReadBuffer);
    if (got == 0)
        return false;
    // More than the last look saw came since it. The silence seen before
    // these bytes goes with them: a window that takes them late (busy, or
    // held by a stalled disk) still learns that the line was quiet between
    // the chunk before and this one, although it had not had that chunk.
    const TChunkTimes times{readAt, queued > SeenWaiting ? readAt : SeenSince, SeenEmpty};
    SeenWaiting = 0;
    Keep(std::span(ReadBuffer).first(got), times);
    return true;
}

void TBackgroundCommThread::Keep(std::span<const std::uint8_t> bytes, const TChunkTimes& times) {
    bool post = false;
    {
        const std::lock_guard lock(BacklogMutex);
        const std::size_t room = Limit > BacklogBytes ? Limit - BacklogBytes : 0;
        const std::size_t kept = std::min(room, bytes.size());
        if (kept > 0) {
            Backlog.push_back({{bytes.begin(), bytes.begin() + std::ptrdiff_t(kept)}, times});
            BacklogBytes += kept;
        }
        Dropped += bytes.size() - kept;
        if (!Posted && !DeliveryFailed && !Backlog.empty())
            post = Posted = true;
    }
    if (post)
        PostHandOff();
}

void TBackgroundCommThread::PostHandOff() {
    Ui.Post([this, alive = std::weak_ptr<int>(Alive)] {
        if (!alive.expired())
            DeliverBacklog();
    });
}

void TBackgroundCommThread::DeliverBacklog() {
    std::size_t dropped = 0;
    std::deque<TRead> reads;
    {
        const std::lock_guard lock(BacklogMutex);
        reads.swap(Backlog);
        BacklogBytes = 0;
        dropped = std::exchange(Dropped, 0);
    }
    std::optional<std::string> failure;
    try {
        for (const TRead& read : reads) {
            if (!Hooks.DataReceived)
                continue;
            TChunkTimes times = read.Times;
            times.QuietThrough = std::max(times.QuietThrough, QuietThrough());
            Hooks.DataReceived(read.Bytes, times);
        }
        // The gap follows the bytes just handed over.
        if (dropped > 0 && Hooks.Dropped)
            Hooks.Dropped(dropped);
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (dropped > 0 && Hooks.Warn)
        Hooks.Warn(BacklogLossText(Port.GetPort(), dropped, Limit, Hooks.Translate));
    bool again = false;
    {
        const std::lock_guard lock(BacklogMutex);
        if (failure)
            DeliveryFailed = std::move(failure);
        // Bytes read while DataReceived ran go with the next hand-off.
        again = !DeliveryFailed && !Backlog.empty();
        Posted = again;
    }
    if (again)
        PostHandOff();
    // The thread ends on it, also when it sleeps on a silent line.
    if (failure)
        WakeThread();
    // A pause or an end may wait for the hand-offs to finish.
    Ui.Notify();
}

bool TBackgroundCommThread::HandOffIdle() const {
    const std::lock_guard lock(BacklogMutex);
    return !Posted;
}

void TBackgroundCommThread::NoteQuiet(Clock::time_point time) {
    {
        const std::lock_guard lock(BacklogMutex);
        Settled = !Posted && Backlog.empty();
        if (!Settled)
            return;
        QuietSince.store(time.time_since_epoch().count());
    }
    // A wait for the line to go quiet sees it at once.
    Ui.Notify();
}

void TBackgroundCommThread::DrainForEnd() {
    // A byte the tty has just been given may not be counted yet: the driver
    // must be seen empty twice, a look apart. A line that never stops is
    // read for QuitDrainLimit at most.
    const auto until = Clock::now() + QuitDrainLimit;
    int emptyLooks = 0;
    while (emptyLooks < 2 && Clock::now() < until) {
        if (ReadQueued()) {
            emptyLooks = 0;
        } else if (++emptyLooks < 2) {
            std::this_thread::sleep_for(QuietCheckPeriod);
        }
    }
}

void TBackgroundCommThread::CheckLineLosses() {
    const std::optional<TLineCounters> counters = Port.LineCounters();
    if (!counters)
        return;
    if (!Losses) {
        Losses.emplace(*counters);
        return;
    }
    const TLineLosses::TNews news = Losses->Check(*counters);
    std::vector<std::string> texts;
    if (news.LostBytes > 0)
        texts.push_back(PortLossText(Port.GetPort(), news.LostBytes, Hooks.Translate));
    if (news.FormatErrors > 0)
        texts.push_back(
            LineFormatText(Port.GetPort(), Port.GetBaudRate(), news.FormatErrors, Hooks.Translate));
    for (std::string& text : texts)
        Ui.Post([this, alive = std::weak_ptr<int>(Alive), connection = RunConnection,
                 text = std::move(text)] {
            if (alive.expired() || !Hooks.Warn)
                return;
            {
                const std::lock_guard lock(StateMutex);
                if (connection != Connection)
                    return;
            }
            Hooks.Warn(text);
        });
}

void TBackgroundCommThread::SleepBetweenPasses() {
    const auto until = Clock::now() + PollingPeriod;
    std::unique_lock lock(StateMutex);
    for (;;) {
        const auto next = std::min(until, Clock::now() + QuietCheckPeriod);
        if (StateChanged.wait_until(lock, next, [this] { return PauseRequested || Terminated; })) {
            // What the looks took from the driver is handed over before the
            // thread pauses or ends: a pause closes the port, which drops it.
            lock.unlock();
            if (SeenWaiting > 0)
                ReadQueued();
            return;
        }
        if (Clock::now() >= until)
            return;
        // The port changes only while the thread waits at its pause point.
        lock.unlock();
        LookForBytes();
        lock.lock();
    }
}

void TBackgroundCommThread::LookForBytes() {
    const auto now = Clock::now();
    // Takes what the driver holds into the port's own buffer, which the
    // pass reads whole: a hang-up or an unplug drops what the driver still
    // holds, and the window still gets one chunk a period.
    const std::size_t waiting = Port.BytesInQueue();
    if (waiting == 0) {
        SeenEmpty = now;
        NoteQuiet(now);
    } else if (waiting != SeenWaiting)
        SeenSince = now;
    if (waiting > 0)
        Settled = false;
    SeenWaiting = waiting;
}

bool TBackgroundCommThread::WaitForLine() {
    {
        // A pause or an end asked for from here on writes to Wake.
        const std::lock_guard lock(StateMutex);
        if (PauseRequested || Terminated)
            return false;
    }
    pollfd fds[2] = {{Wake.Get(), POLLIN, 0}, {Port.Descriptor(), POLLIN, 0}};
    // A pseudo-terminal or an adapter that counts no faults needs no look at all.
    const int timeout = Losses ? int(std::chrono::milliseconds(IdleLossCheckPeriod).count()) : -1;
    SleepFd.store(fds[1].fd);
    // Odd while asleep; QuietThrough looks at the line itself meanwhile.
    Sleeps.fetch_add(1);
    const int ready = ::poll(fds, 2, timeout);
    Sleeps.fetch_add(1);
    if (ready < 0)
        // Interrupted: the loop looks again. Anything else: the slices of
        // the looks between passes serve in its place.
        return errno != EINTR;
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(Wake.Get(), &count, sizeof count);
    }
    // Bytes, or the line hung up: the looks and the next pass tell which.
    return fds[1].revents != 0;
}

std::chrono::steady_clock::time_point TBackgroundCommThread::QuietThrough() const {
    // The thread sleeps only once everything it read was handed over, and
    // wakes before it reads again: a line found empty now, with the same
    // sleep still going on after that look, was quiet through now.
    if (const std::uint64_t sleep = Sleeps.load(); sleep % 2 == 1) {
        const auto now = Clock::now();
        pollfd p{SleepFd.load(), POLLIN, 0};
        if (::poll(&p, 1, 0) == 0 && Sleeps.load() == sleep) {
            auto seen = QuietSince.load();
            while (seen < now.time_since_epoch().count() &&
                   !QuietSince.compare_exchange_weak(seen, now.time_since_epoch().count())) {
            }
        }
    }
    return Clock::time_point(Clock::duration(QuietSince.load()));
}

void TBackgroundCommThread::ReportEnd(std::string reason, bool portFailed) {
    if (Terminated)
        return;
    TReceiverEnd end{Port.GetPort(), Port.Device(), std::move(reason), portFailed, RunConnection};
    Ui.Post([this, alive = std::weak_ptr<int>(Alive), end = std::move(end)] {
        if (!alive.expired() && !Terminated && IsCurrent(end) && Hooks.Ended)
            Hooks.Ended(end);
    });
}

} // namespace lm417
