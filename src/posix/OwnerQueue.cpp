/*
 * Hands calls to one thread through a deque guarded by Mutex. Post and Notify signal Changed, on
 * which ServeUntil sleeps between rounds of serving and checking done. Calls, done and Wake run
 * without the lock, so they may use the queue themselves.
 */
#include "OwnerQueue.h"

#include <utility>

namespace lm417 {

TOwnerQueue::TOwnerQueue(std::function<void()> wake) : Wake(std::move(wake)) {}

void TOwnerQueue::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(Mutex);
        Queue.push_back(std::move(call));
        Changed.notify_all();
    }
    if (Wake)
        Wake();
}

void TOwnerQueue::ServePending() {
    // One call at a time and outside the lock: a call may post again, and if it
    // throws, the calls behind it stay queued for the next serve.
    std::size_t count = 0;
    {
        const std::lock_guard lock(Mutex);
        // Only calls queued by now are run, so one that posts itself again cannot keep this loop
        // going.
        count = Queue.size();
    }
    for (; count > 0; --count) {
        std::function<void()> call;
        {
            const std::lock_guard lock(Mutex);
            // A call may itself have served the queue, leaving fewer than count.
            if (Queue.empty())
                return;
            call = std::move(Queue.front());
            Queue.pop_front();
        }
        call();
    }
}

void TOwnerQueue::ServeUntil(const std::function<bool()>& done) {
    ServeUntil(done, std::chrono::steady_clock::time_point::max());
}

bool TOwnerQueue::ServeUntil(const std::function<bool()>& done,
                             std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        std::uint64_t seen = 0;
        {
            // Read before done is checked, so a Notify during the check makes Notified differ from
            // seen and the wait ends at once.
            const std::lock_guard lock(Mutex);
            seen = Notified;
        }
        ServePending();
        if (done())
            return true;
        std::unique_lock lock(Mutex);
        const auto woken = [&] { return !Queue.empty() || Notified != seen; };
        if (deadline == std::chrono::steady_clock::time_point::max())
            Changed.wait(lock, woken);
        else if (!Changed.wait_until(lock, deadline, woken)) {
            // ServePending locks Mutex itself, so it must be released first.
            lock.unlock();
            ServePending();
            return done();
        }
    }
}

void TOwnerQueue::Notify() {
    const std::lock_guard lock(Mutex);
    ++Notified;
    Changed.notify_all();
}

} // namespace lm417
