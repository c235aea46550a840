#include "BackgroundCommThread.h"

#include "ConnectMessage.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace lm417 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto PollingPeriod = std::chrono::milliseconds(100);

} // namespace

// The thread keeps the default priority: an unprivileged Linux process may not
// raise it, and a pass every 100 ms needs no more.
TBackgroundCommThread::TBackgroundCommThread(TUiHandOff& ui, TReceiverHooks hooks,
                                             TThreadStart start)
    : Ui(ui), Hooks(std::move(hooks)), Start(std::move(start)) {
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
            Hooks.ShowMessage(ConnectErrorText(error, Port.GetPort(), Port.Device(), Port.Link()));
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
}

void TBackgroundCommThread::WaitFor() {
    Ui.ServeUntil([this] {
        const std::lock_guard lock(StateMutex);
        return !Running;
    });
    if (Thread.joinable())
        Thread.join();
}

void TBackgroundCommThread::Pause() {
    {
        const std::lock_guard lock(StateMutex);
        PauseRequested = true;
        StateChanged.notify_all();
    }
    // Serving meanwhile lets a hand-off already posted finish, so the thread
    // can reach its pause point.
    Ui.ServeUntil([this] {
        const std::lock_guard lock(StateMutex);
        return AtPause || !Running;
    });
}

void TBackgroundCommThread::Resume() {
    {
        const std::lock_guard lock(StateMutex);
        if (Terminated)
            return;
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
        while (WaitWhilePaused()) {
            Pass();
            SleepBetweenPasses();
        }
    } catch (const ECommError& error) {
        failure = SystemReason(error);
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

bool TBackgroundCommThread::WaitWhilePaused() {
    std::unique_lock lock(StateMutex);
    if (PauseRequested && !Terminated) {
        AtPause = true;
        lock.unlock();
        Ui.Notify();
        lock.lock();
        StateChanged.wait(lock, [this] { return !PauseRequested || Terminated; });
        AtPause = false;
    }
    return !Terminated;
}

void TBackgroundCommThread::Pass() {
    const auto readAt = Clock::now();
    const std::uint32_t queued = Port.BytesInQueue();
    if (queued == 0) {
        QuietSince.store(readAt.time_since_epoch().count());
        return;
    }
    std::vector<std::uint8_t> buffer(queued);
    const std::uint32_t got = Port.Read(buffer);
    if (got == 0)
        return;
    Chunk.assign(buffer.begin(), buffer.begin() + got);
    // More than the last look saw came since it.
    Times = {readAt, queued > SeenWaiting ? readAt : SeenSince};
    SeenWaiting = 0;
    Ui.RunAndWait([this] { DeliverChunk(); });
}

void TBackgroundCommThread::SleepBetweenPasses() {
    const auto until = Clock::now() + PollingPeriod;
    std::unique_lock lock(StateMutex);
    for (;;) {
        const auto next = std::min(until, Clock::now() + QuietCheckPeriod);
        if (StateChanged.wait_until(lock, next, [this] { return PauseRequested || Terminated; }))
            return;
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
    const std::optional<std::size_t> waiting = Port.BytesWaiting();
    if (!waiting)
        return;
    if (*waiting == 0)
        QuietSince.store(now.time_since_epoch().count());
    else if (*waiting != SeenWaiting)
        SeenSince = now;
    SeenWaiting = *waiting;
}

std::chrono::steady_clock::time_point TBackgroundCommThread::QuietThrough() const {
    return Clock::time_point(Clock::duration(QuietSince.load()));
}

void TBackgroundCommThread::DeliverChunk() {
    if (!Ui.Quitting() && !Terminated && Hooks.DataReceived)
        Hooks.DataReceived(Chunk);
}

void TBackgroundCommThread::ReportEnd(std::string reason, bool portFailed) {
    if (Terminated)
        return;
    TReceiverEnd end{Port.GetPort(), Port.Device(), std::move(reason), portFailed};
    Ui.Post([this, alive = std::weak_ptr<int>(Alive), end = std::move(end)] {
        if (!alive.expired() && !Terminated && Hooks.Ended)
            Hooks.Ended(end);
    });
}

} // namespace lm417
