/*
 * Spawns lm417-stallfs with its stdout and stderr on pipes and steers it by signals. Each request
 * is a signal followed by a wait for the line the tool prints in answer, so the mount, Stall and
 * Go return true only once the tool has confirmed. The constructor does not throw: it leaves its
 * outcome in IsMounted, Skip or Error. Tool is above zero only while there is a child to signal
 * and reap, and End relies on that.
 */
#include "StallFolder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lm417::test {

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// fuse_main's exit code when the mount itself failed.
constexpr int MountFailedExit = 4;
constexpr auto MountLimit = 10s;
constexpr auto ReplyLimit = 10s;
constexpr auto EndLimit = 5s;

// Waits up to `limit` for the child to end; true when it has (and is reaped).
bool Reap(pid_t pid, std::chrono::milliseconds limit, int* status) {
    // Polls with WNOHANG every 10 ms, trying at least once whatever the limit. ECHILD also counts
    // as ended, but then status is not written.
    const auto deadline = TClock::now() + limit;
    for (;;) {
        const pid_t done = ::waitpid(pid, status, WNOHANG);
        if (done == pid || (done == -1 && errno == ECHILD))
            return true;
        if (TClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    // Stops at end of file or on an error. The stderr pipe is non-blocking, so if some other
    // process still holds its write end, this returns what is there instead of hanging.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    return text;
}

} // namespace

TStallFolder::TStallFolder(const std::filesystem::path& backing,
                           const std::filesystem::path& mountPoint)
    : MountPoint(mountPoint) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        Skip = std::string("/dev/fuse cannot be used here: ") + std::strerror(errno);
        return;
    }
    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of the tool; the copies that dup2 makes below on
    // stdout and stderr do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC | O_NONBLOCK) != 0) {
        Error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    Out.Reset(out[0]);
    TUniqueFd outWrite(out[1]);
    Err.Reset(err[0]);
    TUniqueFd errWrite(err[1]);

    std::vector<std::string> args = {LM417_STALLFS, backing.string(), mountPoint.string()};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
    const int spawned =
        ::posix_spawn(&Tool, LM417_STALLFS, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn returns the error number itself, and the pid is not to be relied on after a
        // failure.
        Tool = -1;
        Error = std::string("cannot start " LM417_STALLFS ": ") + std::strerror(spawned);
        return;
    }
    // With the parent's write ends closed, the tool's exit shows as end of file on Out; otherwise
    // WaitForLine would sit out its whole limit.
    outWrite.Reset();
    errWrite.Reset();
    if (WaitForLine("mounted", MountLimit)) {
        IsMounted = true;
        return;
    }
    int status = 0;
    // No "mounted" line means the tool ended or is too slow; a short reap tells which. Once
    // reaped, the pid may be reused, so Tool is cleared and End will not signal it.
    if (Reap(Tool, 1s, &status)) {
        Tool = -1;
        const std::string said = ReadAll(Err.Get());
        if (WIFEXITED(status) && WEXITSTATUS(status) == MountFailedExit)
            Skip = "mounting a FUSE folder is not allowed here: " + said;
        else
            Error = "lm417-stallfs ended before it mounted: " + said;
        return;
    }
    Error = "lm417-stallfs did not mount " + mountPoint.string() + " within 10 s";
    End();
}

TStallFolder::~TStallFolder() {
    End();
}

bool TStallFolder::Stall(std::chrono::milliseconds length) {
    if (!IsMounted)
        return false;
    sigval value{};
    // The length travels in the signal as an int of milliseconds; for zero or less the tool takes
    // its own default length.
    value.sival_int = int(length.count());
    if (::sigqueue(Tool, SIGUSR1, value) != 0) {
        Error = std::string("sigqueue: ") + std::strerror(errno);
        return false;
    }
    // The tool sets the end of the stall before it prints this, so operations begun after a true
    // return are held.
    if (!WaitForLine("stalled", ReplyLimit)) {
        Error = "lm417-stallfs did not say within 10 s that it stalls";
        return false;
    }
    return true;
}

bool TStallFolder::Go() {
    if (!IsMounted)
        return false;
    if (::kill(Tool, SIGUSR2) != 0) {
        Error = std::string("kill: ") + std::strerror(errno);
        return false;
    }
    // Only SIGUSR2 brings this line; a stall that runs out by itself prints nothing.
    if (!WaitForLine("going", ReplyLimit)) {
        Error = "lm417-stallfs did not say within 10 s that the stall ended";
        return false;
    }
    return true;
}

bool TStallFolder::WaitForLine(const std::string& line, std::chrono::milliseconds limit) {
    const auto deadline = TClock::now() + limit;
    for (;;) {
        // Looks at buffered lines before polling, as one read can bring several. Lines that do not
        // match are dropped, those after a match stay in Pending, and a prefix is enough: "stalled
        // 1500" answers "stalled".
        for (std::size_t end; (end = Pending.find('\n')) != std::string::npos;) {
            const std::string got = Pending.substr(0, end);
            Pending.erase(0, end + 1);
            if (got.starts_with(line))
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left <= 0ms)
            return false;
        pollfd fd{Out.Get(), POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(left.count()) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(Out.Get(), buffer, sizeof buffer);
        if (n <= 0)
            return false; // the tool ended
        Pending.append(buffer, std::size_t(n));
    }
}

void TStallFolder::End() {
    // The guard matters: kill with pid -1 would signal every process this one may signal.
    if (Tool > 0) {
        ::kill(Tool, SIGTERM);
        int status = 0;
        // SIGTERM lets the tool release held operations and unmount; only after 5 s is it killed.
        if (!Reap(Tool, EndLimit, &status)) {
            ::kill(Tool, SIGKILL);
            Reap(Tool, EndLimit, &status);
            // Its unmount helper may be gone too: a dead mount fails every access.
            ::umount2(MountPoint.c_str(), MNT_DETACH);
        }
        Tool = -1;
    }
    IsMounted = false;
}

} // namespace lm417::test
