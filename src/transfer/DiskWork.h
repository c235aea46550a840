#pragma once
// IDiskWork: where the processor's writes to the disk run. A disk that stalls
// (a sleeping USB disk, a slow network home) must not stop the thread that
// takes the line's bytes and keeps the window answering, so the window runs
// them on a thread of their own (TDiskWorker); a tool that only splits runs
// them in place (TInlineDiskWork).
//
// Jobs run one at a time in the order given, so part files reach the disk in
// the order of their parts. A job's `done` runs on the owner's thread after
// the job, never inside another of the owner's calls into the worker, and in
// the order the jobs were given.

#include <functional>

namespace lm417 {

class IDiskWork {
public:
    virtual ~IDiskWork() = default;
    // Runs job, then done on the owner's thread; done may be empty.
    virtual void Run(std::function<void()> job, std::function<void()> done) = 0;
    // Waits until every job given is done and its done has run; for the rare
    // moments that must know what reached the disk, such as a lost line.
    virtual void Drain() = 0;
};

// Runs every job and its done at once, before Run returns.
class TInlineDiskWork final : public IDiskWork {
public:
    void Run(std::function<void()> job, std::function<void()> done) override {
        job();
        if (done)
            done();
    }
    void Drain() override {}
};

} // namespace lm417
