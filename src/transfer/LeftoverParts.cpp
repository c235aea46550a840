/*
 * Deletes temporary part files whose writing process no longer runs. The process id is read out of
 * the file name, and a file goes only if it is also a regular file owned by the current effective
 * user. An entry that fails a check is passed over without a report, and the count returned covers
 * successful deletions only.
 */
#include "LeftoverParts.h"

#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lm417 {
namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ProcessRuns(pid_t pid) {
    // EPERM: it runs, as another user.
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

// Gives 0 for a name of another form. For .a.lm417-123-0.tmp the trimmed name is a.lm417-123-0,
// the mark is found at 1, the numbers are 123-0 and the result is 123.
pid_t LeftoverPartPid(std::string_view name) {
    constexpr std::string_view mark = ".lm417-";
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(suffix))
        return 0;
    name.remove_prefix(1);
    name.remove_suffix(suffix.size());
    const std::size_t at = name.rfind(mark);
    if (at == std::string_view::npos || at == 0)
        return 0;
    const std::string_view numbers = name.substr(at + mark.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos)
        return 0;
    const std::string_view pid = numbers.substr(0, dash);
    const std::string_view serial = numbers.substr(dash + 1);
    // Exactly as the writer prints them: no sign, no leading zero.
    if (!AllDigits(pid) || !AllDigits(serial) || pid.front() == '0' ||
        (serial.size() > 1 && serial.front() == '0') || pid.size() > 9)
        return 0;
    // At most nine digits get here, so the largest value, 999999999, fits a 32-bit pid_t.
    return pid_t(std::stol(std::string(pid)));
}

std::size_t RemoveLeftoverParts(const std::filesystem::path& folder) noexcept {
    const std::string path = folder.empty() ? std::string(".") : folder.string();
    const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0)
        return 0;
    // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
    // fd keeps its own for fstatat and unlinkat.
    const int listed = ::dup(fd.Get());
    if (listed < 0)
        return 0;
    DIR* const dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return 0;
    }
    std::size_t removed = 0;
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = LeftoverPartPid(entry->d_name);
        if (pid <= 0 || ProcessRuns(pid))
            continue;
        struct stat info {};
        // A symbolic link is judged as itself, so it fails the regular-file test.
        if (::fstatat(fd.Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != me)
            continue;
        if (::unlinkat(fd.Get(), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace lm417
