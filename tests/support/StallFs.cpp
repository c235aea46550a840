// lm417-stallfs: a folder that stalls on request, for tests of a download
// folder on a sleeping disk or a slow share. It mounts MOUNTPOINT (FUSE) and
// passes every operation through to BACKING, until told to stall: from then
// on every operation that arrives waits until the stall ends, as a disk that
// has gone to sleep holds the program's open, stat, write and rename alike.
//
//   SIGUSR1  stall for --stall-ms (default 5000), or for the milliseconds a
//            sigqueue sends with it; a stall ends at its time at the latest,
//            so a test that dies mid-stall leaves no folder stalled for ever
//   SIGUSR2  end the stall now
//   SIGTERM  unmount and end (operations waiting in a stall end first)
//
// On stdout: "mounted" once the mount answers, "stalled MS" as a stall
// begins and "going" when SIGUSR2 ends one, so a test can wait for each
// instead of guessing. Nothing is cached by the kernel (attributes, names,
// pages), so every stat and every write reaches the stall.
//
// usage: lm417-stallfs [--stall-ms MS] BACKING MOUNTPOINT

#define FUSE_USE_VERSION 31
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Backing;
std::atomic<std::int64_t> StallMs{5000};
// CLOCK_MONOTONIC nanoseconds until which operations wait; 0: no stall.
std::atomic<std::int64_t> StallUntil{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "set from a signal handler");

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Writes text and a number to stdout with write(2) alone: runs in a signal handler.
void Say(const char* text, std::int64_t number = -1) {
    char line[48];
    std::size_t n = 0;
    for (; text[n] != '\0' && n < 24; ++n)
        line[n] = text[n];
    if (number >= 0) {
        char digits[20];
        std::size_t d = 0;
        do {
            digits[d++] = char('0' + number % 10);
            number /= 10;
        } while (number > 0);
        line[n++] = ' ';
        while (d > 0)
            line[n++] = digits[--d];
    }
    line[n++] = '\n';
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, line, n);
}

void OnStall(int, siginfo_t* info, void*) {
    std::int64_t ms = StallMs.load();
    if (info != nullptr && info->si_code == SI_QUEUE && info->si_value.sival_int > 0)
        ms = info->si_value.sival_int;
    StallUntil.store(NowNs() + ms * 1'000'000);
    Say("stalled", ms);
}

void OnGo(int) {
    StallUntil.store(0);
    Say("going");
}

// Holds the calling operation while a stall lasts, or until the mount ends.
void WaitWhileStalled() {
    fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    while (NowNs() < StallUntil.load() && !fuse_session_exited(session)) {
        timespec step{0, 5'000'000};
        ::nanosleep(&step, nullptr);
    }
}

std::string Real(const char* path) {
    return Backing + path;
}

int Result(int rc) {
    return rc == -1 ? -errno : 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    config->direct_io = 0;
    config->kernel_cache = 0;
    Say("mounted");
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    WaitWhileStalled();
    return Result(fi != nullptr ? ::fstat(int(fi->fh), st) : ::lstat(Real(path).c_str(), st));
}

int Access(const char* path, int mask) {
    WaitWhileStalled();
    return Result(::access(Real(path).c_str(), mask));
}

int ReadLink(const char* path, char* buffer, std::size_t size) {
    WaitWhileStalled();
    ssize_t n = ::readlink(Real(path).c_str(), buffer, size - 1);
    if (n == -1)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    WaitWhileStalled();
    DIR* dir = ::opendir(Real(path).c_str());
    if (dir == nullptr)
        return -errno;
    while (dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = mode_t(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    ::closedir(dir);
    return 0;
}

int MakeDir(const char* path, mode_t mode) {
    WaitWhileStalled();
    return Result(::mkdir(Real(path).c_str(), mode));
}

int Unlink(const char* path) {
    WaitWhileStalled();
    return Result(::unlink(Real(path).c_str()));
}

int RemoveDir(const char* path) {
    WaitWhileStalled();
    return Result(::rmdir(Real(path).c_str()));
}

int SymLink(const char* target, const char* path) {
    WaitWhileStalled();
    return Result(::symlink(target, Real(path).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags) {
    WaitWhileStalled();
    if (flags != 0)
        return -EINVAL;
    return Result(::rename(Real(from).c_str(), Real(to).c_str()));
}

int Link(const char* from, const char* to) {
    WaitWhileStalled();
    return Result(::link(Real(from).c_str(), Real(to).c_str()));
}

int ChMod(const char* path, mode_t mode, fuse_file_info* fi) {
    WaitWhileStalled();
    return Result(fi != nullptr ? ::fchmod(int(fi->fh), mode) : ::chmod(Real(path).c_str(), mode));
}

int ChOwn(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    WaitWhileStalled();
    return Result(fi != nullptr ? ::fchown(int(fi->fh), uid, gid)
                                : ::lchown(Real(path).c_str(), uid, gid));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    WaitWhileStalled();
    return Result(fi != nullptr ? ::ftruncate(int(fi->fh), size)
                                : ::truncate(Real(path).c_str(), size));
}

int UTimeNs(const char* path, const timespec times[2], fuse_file_info* fi) {
    WaitWhileStalled();
    return Result(fi != nullptr
                      ? ::futimens(int(fi->fh), times)
                      : ::utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    WaitWhileStalled();
    int fd = ::open(Real(path).c_str(), fi->flags, mode);
    if (fd == -1)
        return -errno;
    fi->fh = std::uint64_t(fd);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    WaitWhileStalled();
    int fd = ::open(Real(path).c_str(), fi->flags);
    if (fd == -1)
        return -errno;
    fi->fh = std::uint64_t(fd);
    return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
    WaitWhileStalled();
    ssize_t n = ::pread(int(fi->fh), buffer, size, offset);
    return n == -1 ? -errno : int(n);
}

int Write(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
    WaitWhileStalled();
    ssize_t n = ::pwrite(int(fi->fh), buffer, size, offset);
    return n == -1 ? -errno : int(n);
}

int StatFs(const char* path, struct statvfs* st) {
    WaitWhileStalled();
    return Result(::statvfs(Real(path).c_str(), st));
}

int Flush(const char*, fuse_file_info* fi) {
    WaitWhileStalled();
    // A close of a duplicate reports the backing file system's delayed errors.
    return Result(::close(::dup(int(fi->fh))));
}

int Release(const char*, fuse_file_info* fi) {
    ::close(int(fi->fh));
    return 0;
}

int FSync(const char*, int dataOnly, fuse_file_info* fi) {
    WaitWhileStalled();
    return Result(dataOnly != 0 ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh)));
}

int FSyncDir(const char* path, int, fuse_file_info*) {
    WaitWhileStalled();
    int fd = ::open(Real(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1)
        return -errno;
    int rc = Result(::fsync(fd));
    ::close(fd);
    return rc;
}

int Usage(const char* why) {
    std::fprintf(stderr,
                 "lm417-stallfs: %s\nusage: lm417-stallfs [--stall-ms MS] BACKING MOUNTPOINT\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--stall-ms" && i + 1 < argc) {
            char* end = nullptr;
            long ms = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || ms <= 0)
                return Usage("--stall-ms takes a positive number of milliseconds");
            StallMs = ms;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2)
        return Usage("a backing folder and a mount point are needed");
    char* backing = ::realpath(paths[0].c_str(), nullptr);
    if (backing == nullptr)
        return Usage(("no backing folder " + paths[0] + ": " + std::strerror(errno)).c_str());
    Backing = backing;
    std::free(backing);
    if (Backing == "/")
        Backing.clear();

    struct sigaction stall {};
    stall.sa_sigaction = OnStall;
    stall.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&stall.sa_mask);
    struct sigaction go {};
    go.sa_handler = OnGo;
    go.sa_flags = SA_RESTART;
    sigemptyset(&go.sa_mask);
    if (::sigaction(SIGUSR1, &stall, nullptr) != 0 || ::sigaction(SIGUSR2, &go, nullptr) != 0) {
        std::perror("lm417-stallfs: sigaction");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.access = Access;
    ops.readlink = ReadLink;
    ops.readdir = ReadDir;
    ops.mkdir = MakeDir;
    ops.unlink = Unlink;
    ops.rmdir = RemoveDir;
    ops.symlink = SymLink;
    ops.rename = Rename;
    ops.link = Link;
    ops.chmod = ChMod;
    ops.chown = ChOwn;
    ops.truncate = Truncate;
    ops.utimens = UTimeNs;
    ops.create = Create;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = StatFs;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = FSync;
    ops.fsyncdir = FSyncDir;

    // Foreground, and unmounted by fusermount3 even if this process is killed,
    // so that a dead test leaves no mount that fails every later access.
    std::string mountPoint = paths[1];
    std::vector<std::string> args = {
        "lm417-stallfs", "-f", "-o",
        "auto_unmount,max_threads=16,fsname=lm417-stallfs,subtype=lm417-stallfs", mountPoint};
    std::vector<char*> fuseArgv;
    for (auto& a : args)
        fuseArgv.push_back(a.data());
    fuseArgv.push_back(nullptr);
    return fuse_main(int(fuseArgv.size() - 1), fuseArgv.data(), &ops, nullptr);
}
