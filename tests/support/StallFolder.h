#pragma once
// A folder that stalls when a test says so: lm417-stallfs (FUSE) mounted over
// a backing folder, every operation passed through until Stall(), then held
// until the stall ends, as a sleeping disk or a slow share holds them.
//
//   TStallFolder  mounts; SkipReason() says why this machine cannot (no
//                 /dev/fuse, mounting refused), Why() why it failed otherwise
//   Stall         holds every operation from now on for a while (returns once
//                 the tool has begun the stall)
//   Go            ends the stall now
//   ~TStallFolder ends the tool and the mount, every wait with a limit
//
// Every wait here has a limit: a stall ends by itself at its time, and a tool
// that does not end on SIGTERM is killed and its mount detached.

#include "UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace lm417::test {

class TStallFolder {
public:
    TStallFolder(const std::filesystem::path& backing, const std::filesystem::path& mountPoint);
    ~TStallFolder();
    TStallFolder(const TStallFolder&) = delete;
    TStallFolder& operator=(const TStallFolder&) = delete;

    bool Mounted() const { return IsMounted; }
    // Not empty where this machine has no FUSE for us: the test skips with it.
    const std::string& SkipReason() const { return Skip; }
    // What went wrong otherwise (a failure, not a skip).
    const std::string& Why() const { return Error; }
    const std::filesystem::path& Path() const { return MountPoint; }

    // Every operation that arrives from now on waits for `length` (or Go).
    bool Stall(std::chrono::milliseconds length);
    bool Go();

private:
    // Reads the tool's stdout until a line starts with `line`, within `limit`.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit);
    void End();

    std::filesystem::path MountPoint;
    pid_t Tool = -1;
    TUniqueFd Out;
    TUniqueFd Err;
    std::string Pending;
    bool IsMounted = false;
    std::string Skip;
    std::string Error;
};

} // namespace lm417::test
