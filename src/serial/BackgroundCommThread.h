#pragma once
// TBackgroundCommThread: the receiver. While connected and bytes come, its
// thread takes them from the driver within QuietCheckPeriod of their arrival
// and hands what it took every 100 ms, as one chunk, to the owner's
// DataReceived on the user-interface thread. While the line is
// silent it sleeps on the port's descriptor (poll), so that a program left
// connected for days costs next to nothing, and reads the moment bytes come:
// a hang-up or an unplug drops what the driver still holds. It also
// carries the serial operations of the user interface: Connect, Disconnect,
// SetParameters and Send. It knows no window: the owner gives it callables and a TUiHandOff.
//
// All members but the thread body run on the user-interface thread.
//
// A serial line does not wait: what the program does not take in time the
// driver drops. So the thread never waits for the user-interface thread. Each
// pass appends what it read to the backlog and, unless a hand-off is already
// queued, queues one (TUiHandOff::Post). The hand-off takes the whole backlog
// when it runs and gives each pass's read to DataReceived as a chunk of its
// own, in order, with its own times: merged, a pause the quiet time must see
// (NUL bytes after a lone SUB, then the next transfer) would be lost. Bytes
// read while DataReceived runs queue the next hand-off when it returns. A busy window thus costs
// memory, not bytes: up to BacklogLimit, far beyond any stall seen. Bytes beyond the limit are
// dropped: Dropped marks the gap they leave, between the chunk they followed
// and the next, and Warn then says how many, once per overflow.
//
// The thread starts at the first Connect and, after an end on an error, anew at
// the next one. A thread that cannot be started (a process or task limit)
// leaves the port closed and the receiver paused, and Connect throws. The
// thread pauses only at the top of a pass, and a pause (Disconnect) returns
// only once the hand-offs of what was read are done: bytes that come while
// paused stay in the driver. Two mutexes, never held together: StateMutex
// guards the pause and end state and the connection number, BacklogMutex the
// backlog, the queued hand-off and what DataReceived threw. The port needs no
// lock: it is the receiver's own, reached only through the commands below,
// which open, close and reconfigure it only while the thread waits at its
// pause point or has ended (Connect opens it before the thread resumes,
// Disconnect and SetParameters pause the thread first); the others only
// read its settings or write to the line. The chunk is the user-interface
// thread's alone.
//
// An end asked for while running (Terminate, as at quit) first reads what
// waits in the driver, until it stays empty for a look: once WaitFor returns,
// DataReceived has had every byte that had arrived by the request.
//
// Each connection (every pause and start of the thread) has a number; an end
// report of an earlier connection is stale and not handed over, so a failure
// met just before the user's Disconnect or new settings is not handled after
// them.
//
// Between passes the thread looks every QuietCheckPeriod and takes what
// waits in the driver into the port's own buffer (BytesInQueue), which the
// next pass reads whole: a hang-up or an unplug, which drops what the driver
// holds, costs at most what came since the last look, while the window still
// gets one chunk a period. A pause or an end first hands over what the looks
// took. The looks also let the owner tell when the
// line went quiet far more finely than the 100 ms polls could: QuietThrough
// is the last time nothing waited that the owner had not been handed (bytes
// in the backlog, or in a DataReceived still running, count as not handed),
// and each chunk comes with the times of its newest bytes. These looks start
// afresh with every connection. They run while bytes come and until all is
// handed over, and while the owner asks for them (LookFinely); else, once a
// pass read nothing, the thread sleeps until the descriptor has bytes or a
// hang-up, passes at once (its chunk's times are those of the wake-up), and
// passes again a period later: a stream that follows keeps the rhythm of one
// read a period, and a hung-up line, always ready, cannot spin. While it sleeps,
// QuietThrough looks at the descriptor itself when called. A pause, an end,
// LookFinely and a failed DataReceived wake it through an eventfd (Wake), so
// that none of them waits for a time-out.
//
// The thread also reads the driver's loss counters, where it keeps any, and
// Warn tells once per connection of what grew (TLineLosses): at every pass,
// and once a second while it sleeps on a silent line.

#include "ChunkTimes.h"
#include "CommPort.h"
#include "ConnectMessage.h"
#include "LossNotices.h"
#include "UiHandOff.h"
#include "UniqueFd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
    // The connection it ended; see TBackgroundCommThread::IsCurrent.
    std::uint64_t Connection = 0;
};

struct TReceiverHooks {
    // On the user-interface thread, inside the hand-off, once per chunk, with
    // when its bytes came.
    std::function<void(std::span<const std::uint8_t> chunk, const TChunkTimes& times)> DataReceived;
    // On the user-interface thread: Connect's error box (title, OK button).
    std::function<void(const std::string& text)> ShowMessage;
    // On the user-interface thread, posted without blocking, once per end. The
    // owner closes the port (Disconnect) and tells the user.
    std::function<void(const TReceiverEnd& end)> Ended;
    // On the user-interface thread, from the hand-off queue, never inside
    // DataReceived: a loss to tell the user of (received bytes the backlog
    // could not hold, losses the driver counted). The text is complete.
    std::function<void(const std::string& text)> Warn{};
    // Words Connect's box in the user's language; empty: English.
    TTranslate Translate{};
    // On the user-interface thread, inside the hand-off, right after the
    // chunk they followed: count bytes read from the line were dropped at
    // the backlog's bound, so the next chunk does not go on from this one.
    std::function<void(std::size_t count)> Dropped{};
};

// What the backlog holds at most: some 48 minutes of a 115,200-baud line.
constexpr std::size_t BacklogLimit = std::size_t(32) << 20;

// Starts a thread that runs body; tests put one in its place that fails.
using TThreadStart = std::function<std::thread(std::function<void()> body)>;

class TBackgroundCommThread {
public:
    // Created paused; the port is set to COM1 at 9600 baud and stays closed.
    // backlogLimit: tests make it small.
    TBackgroundCommThread(TUiHandOff& ui, TReceiverHooks hooks, TThreadStart start = {},
                          std::size_t backlogLimit = BacklogLimit);
    // Terminate and WaitFor; then closes the port.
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

    // The port, for the window's status and boxes.
    bool IsOpen() const { return Port.IsOpen(); }
    std::string PortName() const { return Port.GetPort(); }
    std::int32_t BaudRate() const { return Port.GetBaudRate(); }
    // The device the port stood for at the last Connect; empty when none did.
    std::string Device() const { return Port.Device(); }
    // Where Connect finds dev, sys and proc to resolve a COM name ("/"); tests
    // point it at a tree of their own.
    void SetSystemRoot(std::filesystem::path root) { Port.SetSystemRoot(std::move(root)); }

    bool Suspended() const;
    // The last time the thread saw no byte waiting that it had not handed
    // over; from any thread. While the thread sleeps on a silent line, the
    // call looks at the line itself.
    std::chrono::steady_clock::time_point QuietThrough() const;
    // Whether the thread must look every QuietCheckPeriod also while the
    // line is silent, as while a decision waits for the line to stay quiet:
    // then QuietThrough, read once bytes came, tells how long the line was
    // silent before them to a look. Off, the thread sleeps on a silent line
    // and QuietThrough, read once bytes came, may lie far before them. From
    // any thread.
    void LookFinely(bool on);
    // Asks the receiver to end. A running one first reads what waits in the
    // driver; WaitFor waits for its thread and serves the hand-offs until
    // DataReceived has had every byte read. A paused receiver ends only once
    // Terminate was called, and reads nothing more.
    void Terminate();
    void WaitFor();
    // Whether end belongs to the connection that is current: an end of an
    // earlier one is stale (the user disconnected or changed the settings
    // since). Posted ends are checked before Ended runs; an owner that
    // handles one later checks again.
    bool IsCurrent(const TReceiverEnd& end) const;

private:
    enum class TNext { Pass, DrainAndEnd, End };

    void Execute();
    TNext WaitWhilePaused();
    void Pass();
    void SleepBetweenPasses();
    // Sleeps on the port and Wake; true when the port has bytes or hung up.
    bool WaitForLine();
    void WakeThread();
    // One look at the driver, between passes: takes what waits, for the pass.
    void LookForBytes();
    // Reads what the driver holds into the backlog; false when it held nothing.
    bool ReadQueued();
    void Keep(std::span<const std::uint8_t> bytes, const TChunkTimes& times);
    void PostHandOff();
    void DeliverBacklog();
    // At time, nothing waited in the driver.
    void NoteQuiet(std::chrono::steady_clock::time_point time);
    bool HandOffIdle() const;
    void DrainForEnd();
    void CheckLineLosses();
    void ForgetLooks();
    void ReportEnd(std::string reason, bool portFailed);
    void Pause();
    void Resume();
    void AbandonStart() noexcept;

    TCommPort Port;
    TUiHandOff& Ui;
    TReceiverHooks Hooks;
    TThreadStart Start;
    const std::size_t Limit;

    // The thread's own.
    std::vector<std::uint8_t> ReadBuffer;
    // What the looks took and the pass has not read, and when that count was first seen.
    std::size_t SeenWaiting = 0;
    std::chrono::steady_clock::time_point SeenSince;
    // The last look that found the driver empty: the line was silent from
    // the last byte read until then, whether or not the owner had had it.
    std::chrono::steady_clock::time_point SeenEmpty;
    std::optional<TLineLosses> Losses;
    // The last look saw nothing waiting, and the owner had had everything.
    bool Settled = false;
    std::uint64_t RunConnection = 0; // the connection this run belongs to

    // Set from QuietThrough too, which is const: its look counts as the thread's.
    mutable std::atomic<std::chrono::steady_clock::rep> QuietSince{0};
    // How often the thread went to sleep on a silent line and woke; odd while
    // it sleeps on SleepFd.
    std::atomic<std::uint64_t> Sleeps = 0;
    std::atomic<int> SleepFd = -1;
    std::atomic<bool> FineLooks = false;
    // Written to wake the thread from its sleep on a silent line.
    TUniqueFd Wake;

    // One pass's read, as the hand-off gives it to DataReceived.
    struct TRead {
        std::vector<std::uint8_t> Bytes;
        TChunkTimes Times;
    };
    mutable std::mutex BacklogMutex;
    std::deque<TRead> Backlog;
    std::size_t BacklogBytes = 0;
    std::size_t Dropped = 0; // bytes that followed it and found no room
    bool Posted = false;     // a hand-off is queued or runs; always so while Backlog holds bytes
    std::optional<std::string> DeliveryFailed; // what DataReceived threw; ends the thread

    mutable std::mutex StateMutex;
    std::condition_variable StateChanged;
    bool PauseRequested = true;
    bool AtPause = false; // the thread waits at its pause point
    bool Running = false; // a thread runs Execute
    std::uint64_t Connection = 0;
    std::atomic<bool> Terminated = false;
    // Posted calls check it, so none reaches a receiver that is gone.
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
    std::thread Thread;
};

} // namespace lm417
