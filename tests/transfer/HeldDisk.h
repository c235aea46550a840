#pragma once
// A disk thread held at its first job until the test lets it go, as a
// stalled disk holds it: what the code under test gives it waits meanwhile.
// Held again, it holds the next job it takes.

#include "WorkerThread.h"

#include <condition_variable>
#include <mutex>

namespace lm417::test {

class THeldDisk {
public:
    THeldDisk() {
        Worker.SetBeforeJob([this] {
            std::unique_lock lock(Mutex);
            Changed.wait(lock, [this] { return Open; });
        });
    }
    ~THeldDisk() { Release(); }
    THeldDisk(const THeldDisk&) = delete;
    THeldDisk& operator=(const THeldDisk&) = delete;

    // Holds the jobs given from now on, once the one running is done.
    void Hold() {
        const std::lock_guard lock(Mutex);
        Open = false;
    }
    void Release() {
        {
            const std::lock_guard lock(Mutex);
            Open = true;
        }
        Changed.notify_all();
    }

    TWorkerThread Worker{{}};

    // Declared after what waits for the disk as it goes (a writer that
    // drains), it lets the disk go first, also when a check ends the test early.
    class TLetGo {
    public:
        explicit TLetGo(THeldDisk& disk) : Disk(disk) {}
        ~TLetGo() { Disk.Release(); }
        TLetGo(const TLetGo&) = delete;
        TLetGo& operator=(const TLetGo&) = delete;

    private:
        THeldDisk& Disk;
    };

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Open = false;
};

} // namespace lm417::test
