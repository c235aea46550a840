#pragma once
// The receiver thread's way onto the user-interface thread.
//
// The receiver queues calls (the chunk hand-offs, its warnings and the news
// that it ended) and never waits for them: a serial line does not wait for a
// busy window. The user-interface thread runs queued calls in
// ServePending: the program calls it from Qt's event loop whenever `wake` fires,
// tests call it from a plain loop. Whenever the user-interface thread itself
// waits for the receiver (pause, end), it serves the queue meanwhile through
// ServeUntil, so the two threads never wait for each other.
//
// Nothing queued is dropped while the hand-off lives: a call that throws
// leaves the calls behind it queued for the next serve. Calls still queued
// when it is destroyed are dropped unrun. The receiver serves its chunk
// hand-offs to the end before it lets go (WaitFor), so no received byte is
// among them; its other calls (a warning, an end) check first that the
// receiver still lives, and do nothing once it is gone.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace lm417 {

class TUiHandOff {
public:
    // wake runs on the receiver thread after a call was queued; it must not block.
    explicit TUiHandOff(std::function<void()> wake = {});

    // Receiver thread: queues call and returns at once.
    void Post(std::function<void()> call);

    // User-interface thread: runs every call queued so far.
    void ServePending();
    // User-interface thread: serves queued calls until done() holds. done is
    // checked again whenever Notify is called or a call is queued.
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
