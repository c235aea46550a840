/*
 * Reads inotify events without blocking and turns them into changes named by folder. Folders maps
 * each watch descriptor to its path: Add fills it and Take looks events up in it. An event whose
 * descriptor has no entry is dropped, which Clear relies on.
 */
#include "FolderWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace lm417 {
namespace {

constexpr std::uint32_t Changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

TFolderWatch::TFolderWatch() : Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

bool TFolderWatch::Add(const std::filesystem::path& folder) {
    if (!Fd.IsOpen())
        return false;
    const int wd = ::inotify_add_watch(Fd.Get(), folder.c_str(), Changes);
    if (wd < 0)
        return false;
    // Adding a folder again yields the descriptor it already has, so the entry is overwritten, not
    // doubled.
    Folders[wd] = folder;
    return true;
}

bool TFolderWatch::Watches(const std::filesystem::path& folder) const {
    return std::any_of(Folders.begin(), Folders.end(),
                       [&](const auto& entry) { return entry.second == folder; });
}

void TFolderWatch::Clear() {
    for (const auto& [wd, folder] : Folders)
        ::inotify_rm_watch(Fd.Get(), wd);
    Folders.clear();
    // Runs after Folders is emptied, so events still queued, including the IN_IGNORED each removal
    // causes, match nothing and do not reach a later Take.
    Take();
}

std::vector<TFolderWatch::TChange> TFolderWatch::Take() {
    std::vector<TChange> changes;
    if (!Fd.IsOpen())
        return changes;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(Fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return changes;
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            // len includes the name's NUL padding, so this lands on the next event; it must
            // precede every continue below.
            at += ssize_t(sizeof event + event.len);
            // The queue overflowed: what changed is lost, only that something did.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                changes.push_back({{}, {}, true});
                continue;
            }
            const auto folder = Folders.find(event.wd);
            if (folder == Folders.end())
                continue;
            changes.push_back({folder->second, event.len > 0 ? std::string(name) : std::string(),
                               (event.mask & IN_ISDIR) != 0});
            // IN_IGNORED is a watch's last event; the entry goes only after the change has copied
            // its path.
            if ((event.mask & IN_IGNORED) != 0)
                Folders.erase(folder);
        }
    }
}

} // namespace lm417
