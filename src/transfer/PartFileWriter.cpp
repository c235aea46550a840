#include "PartFileWriter.h"

#include "LastError.h"
#include "WriteAll.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace lm417 {

namespace {

std::error_code Sync(const std::filesystem::path& path, int flags) {
    TUniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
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

// Asked once: the temporary names only need to differ from this process's
// others, and O_EXCL takes care of any other file, a child's after a fork too.
const std::string& ProcessId() {
    static const std::string id = std::to_string(::getpid());
    return id;
}

} // namespace

TPartFileBatch::TCommitSteps TPartFileBatch::SystemSteps() {
    return {.SyncFileSystem = [](int fd) { return ::syncfs(fd); },
            .Rename = [](const char* from, const char* to) { return ::rename(from, to); }};
}

TPartFileBatch::TPartFileBatch(TCommitSteps steps) : Steps(std::move(steps)) {}

TPartFileBatch::~TPartFileBatch() {
    for (const TStaged& staged : Files)
        ::unlink(staged.Temp.c_str());
}

std::error_code TPartFileBatch::Stage(const std::filesystem::path& file, std::string_view text) {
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
        name += ProcessId();
        name += '-';
        name += std::to_string(serial++);
        name += ".tmp";
        temp.replace_filename(name);
        opened = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (opened < 0 && errno != EEXIST)
            return LastError();
    }
    TUniqueFd fd(opened);
    std::error_code reason = WriteAll(fd.Get(), text);
    if (!reason && replaces && ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
        reason = LastError();
    if (!reason && !FileSystem.IsOpen()) {
        FileSystem.Reset(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
        if (!FileSystem.IsOpen())
            reason = LastError();
    }
    if (!reason)
        reason = fd.Close();
    if (reason) {
        ::unlink(temp.c_str());
        return reason;
    }
    Files.push_back({std::move(temp).native(), file.native()});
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
        const TUniqueFd fileSystem = std::move(FileSystem);
        if (Steps.SyncFileSystem(fileSystem.Get()) != 0) {
            result.Reason = LastError();
            result.Failed = std::filesystem::path(files.front().File);
            synced = 0;
        }
    }
    std::vector<std::filesystem::path> folders;
    for (; result.Committed < synced; ++result.Committed) {
        const TStaged& staged = files[result.Committed];
        if (Steps.Rename(staged.Temp.c_str(), staged.File.c_str()) != 0) {
            result.Reason = LastError();
            result.Failed = std::filesystem::path(staged.File);
            break;
        }
        std::filesystem::path folder = FolderOf(std::filesystem::path(staged.File));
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
