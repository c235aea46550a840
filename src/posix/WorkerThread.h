#pragma once
// Jobs run off the owner's thread, one at a time in the order given, so that
// what may stall (a sleeping USB disk, a slow network share) holds up only
// the worker, never the owner. Each job may have a `done` call, which runs on
// the owner's thread after the job, in the order the jobs were given, and
// never inside another of the owner's calls into the worker.
//
// IWorkQueue   - where jobs run: TWorkerThread, or in place (TInlineWork)
// Run          - owner: queues a job and its done call
// Drain        - owner: waits until every job given is done and its done has run
// DeliverDone  - owner: runs the done calls of the jobs finished so far
// Busy         - owner: a job has been given whose done has not run yet
//
// When a job is done, `wake` runs on the worker thread (it must not block: it
// posts to the owner's event loop), and the owner calls DeliverDone. The done
// calls come back through an owner queue (OwnerQueue.h). The owner drains
// before it goes, so that what it gave has been done.
//
// A job must not throw; one that does ends the program, as a thread's
// uncaught exception would. The destructor finishes the jobs given (their
// done calls no longer run) and ends the thread.

#include "OwnerQueue.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lm417 {

class IWorkQueue {
public:
    virtual ~IWorkQueue() = default;
    // Runs job, then done on the owner's thread; done may be empty.
    virtual void Run(std::function<void()> job, std::function<void()> done) = 0;
    // Waits until every job given is done and its done has run; for the rare
    // moments that must know what was done.
    virtual void Drain() = 0;
};

// Runs every job and its done at once, before Run returns.
class TInlineWork final : public IWorkQueue {
public:
    void Run(std::function<void()> job, std::function<void()> done) override {
        job();
        if (done)
            done();
    }
    void Drain() override {}
};

class TWorkerThread final : public IWorkQueue {
public:
    explicit TWorkerThread(std::function<void()> wake);
    ~TWorkerThread() override;
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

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

    // The done calls of finished jobs, for the owner.
    TOwnerQueue Done;
    std::mutex Mutex;
    std::condition_variable_any Changed;
    std::deque<std::function<void()>> Jobs;
    std::function<void()> BeforeJob;
    // Jobs given whose done has not run yet; the owner's thread only.
    std::size_t Open = 0;
    // The thread goes first when the worker does, before the queues.
    std::jthread Thread;
};

} // namespace lm417
