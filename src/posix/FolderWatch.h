#pragma once
// TFolderWatch: which entries of some folders were made, removed, renamed or
// had their mode or owner changed, through inotify, so that a program that
// waits for a file to appear need not list the folders on a timer. The
// owner waits for Descriptor to become readable (poll, an event loop) and
// then calls Take. One thread owns it. Where inotify is not to be had (a
// per-user limit), IsOpen is false, Add fails, and the owner keeps to its
// timer.

#include "UniqueFd.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lm417 {

class TFolderWatch {
public:
    TFolderWatch();

    bool IsOpen() const { return Fd.IsOpen(); }
    int Descriptor() const { return Fd.Get(); }
    // Watches folder; false when it cannot (missing, not a folder, no
    // rights, the watch limit reached).
    bool Add(const std::filesystem::path& folder);
    bool Watches(const std::filesystem::path& folder) const;
    bool WatchesAny() const { return !Folders.empty(); }
    // Watches nothing any more; changes not yet taken are dropped.
    void Clear();

    struct TChange {
        std::filesystem::path Folder; // empty when the queue overflowed
        std::string Name;             // empty when the folder itself changed or went
        bool IsFolder = false;
    };
    // What changed since the last call, without waiting. A folder that went
    // is no longer watched.
    std::vector<TChange> Take();

private:
    TUniqueFd Fd;
    std::map<int, std::filesystem::path> Folders; // by watch descriptor
};

} // namespace lm417
