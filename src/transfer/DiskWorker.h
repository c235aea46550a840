#pragma once
// TDiskWorker: a thread that runs disk jobs in the order given, so that a
// stalled disk holds up only this thread. When a job is done, `wake` runs on
// the worker thread (it must not block: it posts to the owner's event loop),
// and the owner calls DeliverDone on its own thread, which runs the jobs'
// done calls there. Drain waits for every job given so far and delivers; the
// owner calls it before it goes, so that what it gave is on the disk.
//
// A job must not throw; one that does ends the program, as a thread's
// uncaught exception would. The destructor finishes the jobs given (their
// done calls no longer run) and ends the thread.

#include "DiskWork.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lm417 {

class TDiskWorker final : public IDiskWork {
public:
    explicit TDiskWorker(std::function<void()> wake);
    ~TDiskWorker() override;
    TDiskWorker(const TDiskWorker&) = delete;
    TDiskWorker& operator=(const TDiskWorker&) = delete;

    void Run(std::function<void()> job, std::function<void()> done) override;
    // Owner's thread: runs the done calls of the jobs finished so far.
    void DeliverDone();
    // Owner's thread: waits until every job given is finished, then delivers.
    // A done call that gives further jobs is waited for too.
    void Drain() override;
    // Owner's thread: a job has been given and its done has not yet run.
    bool Busy() const;

    // A seam for tests: runs on the worker thread before every job, as a disk
    // that stalls would hold it.
    void SetBeforeJob(std::function<void()> beforeJob);

private:
    void Loop(const std::stop_token& stop);

    std::function<void()> Wake;
    mutable std::mutex Mutex;
    std::condition_variable_any Changed;
    std::deque<std::function<void()>> Jobs;
    std::deque<std::function<void()>> Done;
    std::function<void()> BeforeJob;
    // Jobs given whose done has not run yet; the owner's thread only.
    std::size_t Open = 0;
    // The thread goes first when the worker does, before the queues.
    std::jthread Thread;
};

} // namespace lm417
