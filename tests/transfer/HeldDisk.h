#pragma once
// A disk thread held at its first job until the test lets it go, as a
// stalled disk holds it: what the code under test gives it waits meanwhile.

#include "DiskWorker.h"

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

    void Release() {
        {
            const std::lock_guard lock(Mutex);
            Open = true;
        }
        Changed.notify_all();
    }

    TDiskWorker Worker{{}};

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Open = false;
};

} // namespace lm417::test
