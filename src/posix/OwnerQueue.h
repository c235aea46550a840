#pragma once
// TOwnerQueue: calls handed from any thread to one owner thread, which runs
// them in the order they came. Whoever hands a call over never waits for the
// owner; the owner runs what is queued when it gets round to it.
//
// Post         - any thread: queues a call, then runs `wake` (which must not block)
// ServePending - owner: runs every call queued so far
// ServeUntil   - owner: serves until a condition holds (or a deadline passes)
// Notify       - any thread: a ServeUntil looks at its condition again
//
// The owner's event loop calls ServePending whenever `wake` fires; where the
// owner itself must wait for the other thread, it serves meanwhile through
// ServeUntil, so the two never wait for each other. The receiver's chunk
// hand-offs (UiHandOff.h) and the done calls of the worker thread's jobs
// (WorkerThread.h) both come this way.
//
// Nothing queued is dropped while the queue lives: a call that throws leaves
// the calls behind it queued for the next serve. Calls still queued when it
// is destroyed are dropped unrun.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace lm417 {

class TOwnerQueue {
public:
    // wake runs on the posting thread after a call was queued; it must not block.
    explicit TOwnerQueue(std::function<void()> wake = {});

    // Any thread: queues call and returns at once.
    void Post(std::function<void()> call);

    // Owner's thread: runs every call queued so far.
    void ServePending();
    // Owner's thread: serves queued calls until done() holds. done is checked
    // again whenever Notify is called or a call is queued.
    void ServeUntil(const std::function<bool()>& done);
    // As above, but gives up at deadline; returns whether done() held.
    bool ServeUntil(const std::function<bool()>& done,
                    std::chrono::steady_clock::time_point deadline);
    // Wakes a ServeUntil to check its condition again.
    void Notify();

private:
    std::function<void()> Wake;
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<std::function<void()>> Queue;
    // Counts Notify calls, so that a ServeUntil cannot miss one.
    std::uint64_t Notified = 0;
};

} // namespace lm417
