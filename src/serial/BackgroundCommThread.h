#pragma once
// TBackgroundCommThread: the receiver. While connected, its thread polls the
// port every 100 ms and hands each non-empty read, as one chunk, to the
// user-interface thread, waiting until the owner's DataReceived has run. It
// also carries the serial operations of the user interface: Connect,
// Disconnect, SetParameters and Send. It knows no window: the owner gives it
// callables and a TUiHandOff.
//
// All members but the thread body run on the user-interface thread.
//
// The thread starts at the first Connect and, after an end on an error, anew at
// the next one. A thread that cannot be started (a process or task limit)
// leaves the port closed and the receiver paused, and Connect throws. The
// thread pauses only at the top of a pass. Besides the hand-off, one mutex
// guards the pause and end state; the port and the chunk need no lock of their
// own: the user-interface thread opens, closes and reconfigures the port only
// while the thread waits at its pause point or has ended, and it reads the
// chunk only inside the hand-off, while the receiver waits for it.
//
// Between passes the thread looks every QuietCheckPeriod whether bytes wait
// in the driver, without reading them, so that the owner can tell when the
// line went quiet far more finely than the 100 ms polls could: QuietThrough
// is the last time nothing waited that the owner had not been handed, and
// each chunk comes with the time by which its last byte had arrived.

#include "CommPort.h"
#include "UiHandOff.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lm417 {

// Why a running receiver ended on its own.
struct TReceiverEnd {
    std::string Port;   // "COM1"
    std::string Device; // "/dev/ttyUSB0"
    std::string Reason; // the system's reason, or what DataReceived threw
    // The port failed, mostly as its device went away; not another program
    // reading from it, nor a failure in DataReceived.
    bool PortFailed = false;
};

struct TReceiverHooks {
    // On the user-interface thread, inside the hand-off, once per chunk.
    std::function<void(std::span<const std::uint8_t> chunk)> DataReceived;
    // On the user-interface thread: Connect's error box (title, OK button).
    std::function<void(const std::string& text)> ShowMessage;
    // On the user-interface thread, posted without blocking, once per end. The
    // owner closes the port (Disconnect) and tells the user.
    std::function<void(const TReceiverEnd& end)> Ended;
};

// When a chunk was read, and by when its last byte had arrived (the first
// look that saw the driver hold all of it).
struct TChunkTimes {
    std::chrono::steady_clock::time_point ReadAt;
    std::chrono::steady_clock::time_point LastByteBy;
};

// How often the thread looks at the driver between passes.
constexpr std::chrono::milliseconds QuietCheckPeriod{10};

// Starts a thread that runs body; tests put one in its place that fails.
using TThreadStart = std::function<std::thread(std::function<void()> body)>;

class TBackgroundCommThread {
public:
    // Created paused; the port is set to COM1 at 9600 baud and stays closed.
    TBackgroundCommThread(TUiHandOff& ui, TReceiverHooks hooks, TThreadStart start = {});
    // Ends and joins the thread, serving hand-offs meanwhile; then closes the port.
    ~TBackgroundCommThread();
    TBackgroundCommThread(const TBackgroundCommThread&) = delete;
    TBackgroundCommThread& operator=(const TBackgroundCommThread&) = delete;

    // Opens the port, runs the receiver and sends one carriage return. A port
    // that fails goes to ShowMessage. A receiver thread that cannot be started
    // throws std::system_error, with the port closed again.
    void Connect();
    void Disconnect();
    void SetParameters(std::int32_t rate, const std::string& name);
    void Send(std::string_view text);

    bool Suspended() const;
    // The chunk being handed over; only inside DataReceived.
    const TChunkTimes& ChunkTimes() const { return Times; }
    // The last time the thread saw no byte waiting that it had not handed
    // over; from any thread.
    std::chrono::steady_clock::time_point QuietThrough() const;
    // Asks a running receiver to end; WaitFor waits for its thread, serving
    // hand-offs. A paused receiver ends only once Terminate was called.
    void Terminate();
    void WaitFor();

    TCommPort Port;

private:
    void Execute();
    bool WaitWhilePaused();
    void Pass();
    void SleepBetweenPasses();
    // One look at the driver, between passes.
    void LookForBytes();
    void DeliverChunk();
    void ReportEnd(std::string reason, bool portFailed);
    void Pause();
    void Resume();
    void AbandonStart() noexcept;

    TUiHandOff& Ui;
    TReceiverHooks Hooks;
    TThreadStart Start;
    std::vector<std::uint8_t> Chunk;
    TChunkTimes Times;
    // What the last look saw waiting, and when that count was first seen.
    std::size_t SeenWaiting = 0;
    std::chrono::steady_clock::time_point SeenSince;
    std::atomic<std::chrono::steady_clock::rep> QuietSince{0};

    mutable std::mutex StateMutex;
    std::condition_variable StateChanged;
    bool PauseRequested = true;
    bool AtPause = false; // the thread waits at its pause point
    bool Running = false; // a thread runs Execute
    std::atomic<bool> Terminated = false;
    // Posted end reports check it, so none reaches a receiver that is gone.
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
    std::thread Thread;
};

} // namespace lm417
