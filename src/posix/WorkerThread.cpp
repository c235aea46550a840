/*
 * A job crosses two queues: Run wraps it with its done call into Jobs, and Loop runs that wrapper,
 * which then posts the done call to Done. Mutex guards Jobs and BeforeJob. Open needs no lock,
 * since Run and the posted calls change it on the owner's thread.
 */
#include "WorkerThread.h"

#include <utility>

namespace lm417 {

TWorkerThread::TWorkerThread(std::function<void()> wake)
    : Done(std::move(wake)), Thread([this](const std::stop_token& stop) { Loop(stop); }) {}

TWorkerThread::~TWorkerThread() {
    {
        // Under the lock, so that the thread cannot miss it between its look
        // at the queue and its wait.
        const std::lock_guard lock(Mutex);
        Thread.request_stop();
    }
    Changed.notify_all();
}

void TWorkerThread::Run(std::function<void()> job, std::function<void()> done) {
    ++Open;
    {
        const std::lock_guard lock(Mutex);
        Jobs.push_back([job = std::move(job), done = std::move(done), this]() mutable {
            job();
            Done.Post([done = std::move(done), this] {
                // Counted down before done runs: if the last done gives a job, Open goes 1, 0, 1
                // and Drain waits on.
                --Open;
                if (done)
                    done();
            });
        });
    }
    Changed.notify_all();
}

void TWorkerThread::DeliverDone() {
    Done.ServePending();
}

void TWorkerThread::Drain() {
    Done.ServeUntil([this] { return Open == 0; });
}

bool TWorkerThread::Busy() const {
    return Open > 0;
}

void TWorkerThread::SetBeforeJob(std::function<void()> beforeJob) {
    const std::lock_guard lock(Mutex);
    BeforeJob = std::move(beforeJob);
}

void TWorkerThread::Loop(const std::stop_token& stop) {
    for (;;) {
        std::function<void()> job;
        std::function<void()> before;
        {
            std::unique_lock lock(Mutex);
            // Jobs given before the stop still run: they are the user's files.
            Changed.wait(lock, [&] { return !Jobs.empty() || stop.stop_requested(); });
            // Empty after the wait means a stop was asked for; with jobs left, the loop goes on.
            if (Jobs.empty())
                return;
            job = std::move(Jobs.front());
            Jobs.pop_front();
            before = BeforeJob;
        }
        // Outside the lock, so a stalled job does not hold up Run.
        if (before)
            before();
        job();
    }
}

} // namespace lm417
