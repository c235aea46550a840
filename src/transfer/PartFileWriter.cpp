#include "PartFileWriter.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace lm417 {

namespace {

std::error_code LastError() {
    return {errno, std::system_category()};
}

// Closes a descriptor on every way out.
class TFd {
public:
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return Fd; }
    // close can report a deferred write error (e.g. on NFS).
    std::error_code Close() {
        const int fd = Fd;
        Fd = -1;
        if (::close(fd) != 0)
            return LastError();
        return {};
    }

private:
    int Fd;
};

std::error_code WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code Sync(const std::filesystem::path& path, int flags) {
    TFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.Get() < 0)
        return LastError();
    if (::fsync(fd.Get()) != 0)
        return LastError();
    return fd.Close();
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string TextOf(std::span<const std::string> lines) {
    std::size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text.append(line);
        text.append("\r\n");
    }
    return text;
}

} // namespace

TPartFileBatch::~TPartFileBatch() {
    for (const TStaged& staged : Files)
        ::unlink(staged.Temp.c_str());
    if (FileSystem >= 0)
        ::close(FileSystem);
}

std::error_code TPartFileBatch::Stage(const std::filesystem::path& file,
                                      std::span<const std::string> lines) {
    // A folder in the way would fail the rename; found now, the part fails
    // before the ones after it are written. A file replaced keeps its bits.
    struct stat old {};
    const bool replaces = ::stat(file.c_str(), &old) == 0;
    if (replaces && S_ISDIR(old.st_mode))
        return {EISDIR, std::system_category()};

    static std::atomic<unsigned long> serial{0};
    std::filesystem::path temp;
    int opened = -1;
    while (opened < 0) {
        temp = file;
        // A leading dot keeps it out of sight; the name is longer than any
        // part name, so it can never be one.
        // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about
        // a literal put before a temporary string in a Release build.
        std::string name = ".";
        name += file.filename().string();
        name += ".lm417-";
        name += std::to_string(::getpid());
        name += '-';
        name += std::to_string(serial++);
        name += ".tmp";
        temp.replace_filename(name);
        opened = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (opened < 0 && errno != EEXIST)
            return LastError();
    }
    TFd fd(opened);
    std::error_code reason = WriteAll(fd.Get(), TextOf(lines));
    if (!reason && replaces && ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
        reason = LastError();
    // Starts the write-back now, so that Commit waits for all files at once.
    if (!reason)
        ::sync_file_range(fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (!reason && FileSystem < 0) {
        FileSystem = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0);
        if (FileSystem < 0)
            reason = LastError();
    }
    if (!reason)
        reason = fd.Close();
    if (reason) {
        ::unlink(temp.c_str());
        return reason;
    }
    Files.push_back({std::move(temp), file});
    return {};
}

TPartFileBatch::TCommitResult TPartFileBatch::Commit() {
    TCommitResult result;
    std::vector<TStaged> files = std::move(Files);
    Files.clear();
    // Every file reaches the disk before any is renamed, so that a power cut
    // never leaves a name over a file whose bytes were lost. One flush of the
    // file system costs what a flush of one file costs, whatever the number.
    std::size_t synced = files.size();
    if (!files.empty()) {
        TFd fileSystem(FileSystem);
        FileSystem = -1;
        if (::syncfs(fileSystem.Get()) != 0) {
            result.Reason = LastError();
            result.Failed = files.front().File;
            synced = 0;
        }
    }
    std::vector<std::filesystem::path> folders;
    for (; result.Committed < synced; ++result.Committed) {
        const TStaged& staged = files[result.Committed];
        if (::rename(staged.Temp.c_str(), staged.File.c_str()) != 0) {
            result.Reason = LastError();
            result.Failed = staged.File;
            break;
        }
        std::filesystem::path folder = FolderOf(staged.File);
        if (folders.empty() || folders.back() != folder)
            folders.push_back(std::move(folder));
    }
    for (std::size_t i = result.Committed; i < files.size(); ++i)
        ::unlink(files[i].Temp.c_str());
    // The renames survive a power cut only once their folder is on the disk.
    for (const auto& folder : folders) {
        if (auto reason = Sync(folder, O_RDONLY | O_DIRECTORY); reason && !result.FolderReason) {
            result.FolderReason = reason;
            result.Folder = folder;
        }
    }
    return result;
}

} // namespace lm417
