/*
 * Two queues under one mutex carry the work: Run puts a job in Jobs, Loop takes it on the worker
 * thread, and the finished job moves its own done call into Done, from which DeliverDone runs it
 * on the owner's thread. One condition variable serves both sides, so a worker waiting for jobs
 * and a Drain waiting for done calls are woken by the same notifications.
 */
#include "DiskWorker.h"

namespace lm417 {

TDiskWorker::TDiskWorker(std::function<void()> wake)
    : Wake(std::move(wake)), Thread([this](const std::stop_token& stop) { Loop(stop); }) {}

TDiskWorker::~TDiskWorker() {
    {
        // Under the lock, so that the thread cannot miss it between its look
        // at the queue and its wait.
        const std::lock_guard lock(Mutex);
        Thread.request_stop();
    }
    Changed.notify_all();
}

void TDiskWorker::Run(std::function<void()> job, std::function<void()> done) {
    ++Open;
    {
        const std::lock_guard lock(Mutex);
        Jobs.push_back([job = std::move(job), done = std::move(done), this]() mutable {
            job();
            const std::lock_guard doneLock(Mutex);
            Done.push_back(std::move(done));
        });
    }
    Changed.notify_all();
}

void TDiskWorker::DeliverDone() {
    for (;;) {
        std::function<void()> done;
        {
            const std::lock_guard lock(Mutex);
            if (Done.empty())
                return;
            // Taken out under the lock but run after it is released, since a done call may call
            // Run, which locks the same mutex.
            done = std::move(Done.front());
            Done.pop_front();
        }
        --Open;
        if (done)
            done();
    }
}

void TDiskWorker::Drain() {
    // Open also counts jobs that done calls give during delivery, so the loop goes round until
    // those are finished too.
    while (Open > 0) {
        {
            std::unique_lock lock(Mutex);
            Changed.wait(lock, [this] { return !Done.empty(); });
        }
        DeliverDone();
    }
}

bool TDiskWorker::Busy() const {
    return Open > 0;
}

void TDiskWorker::SetBeforeJob(std::function<void()> beforeJob) {
    const std::lock_guard lock(Mutex);
    BeforeJob = std::move(beforeJob);
}

void TDiskWorker::Loop(const std::stop_token& stop) {
    for (;;) {
        std::function<void()> job;
        std::function<void()> before;
        {
            std::unique_lock lock(Mutex);
            // Jobs given before the stop still run: they are the user's files.
            Changed.wait(lock, [&] { return !Jobs.empty() || stop.stop_requested(); });
            if (Jobs.empty())
                return;
            job = std::move(Jobs.front());
            Jobs.pop_front();
            before = BeforeJob;
        }
        if (before)
            before();
        job();
        Changed.notify_all();
        if (Wake)
            Wake();
    }
}

} // namespace lm417
