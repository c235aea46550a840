#pragma once
// TPartNaming: the names of a transfer's parts. Within one transfer a part
// never replaces a file an earlier part of it wrote, nor a protected file (a
// capture being written, or the input being split): the k-th part of a name
// is saved as NAME-k.
//
// NameFor      - a part's name and file name, from the first six bytes of its first line
// Written      - a part's file name is taken in this transfer
// NotWritten   - those files were not written after all: their names are free
// TransferOver - a new transfer: every name is free again
// Protect      - a file no part may replace
//
// A part's file takes the clean form of its name (PartFileName), or the
// first free fallback name when the name has none. Each name keeps the k from
// which its NAME-k names may be free, so that thousands of parts of one name
// cost what thousands of distinct names cost.
//
// Threads: naming looks at the disk, so it runs where the part files are
// written (the disk's jobs), one call at a time. Only Protect may come from
// any thread at any time: a capture is protected as its file opens.

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace lm417 {

// A file as the system knows it, whatever its names.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
};

struct TPartName {
    // As the user is told it: the raw name, NAME-k, or the fallback name.
    std::string Name;
    // The file's name within the download folder.
    std::string FileName;
};

class TPartNaming {
public:
    // The name of a part named rawName whose file goes to folder; reason is
    // set, with the file name it could not check, when the folder cannot be
    // searched for a free fallback name.
    TPartName NameFor(const std::filesystem::path& folder, const std::string& rawName,
                      std::error_code& reason);
    // A part's file was written under fileName (or is on its way there).
    void Written(const std::string& fileName) { WrittenInTransfer.insert(fileName); }
    // Parts that were staged under these file names did not reach the disk.
    void NotWritten(const std::vector<std::string>& fileNames);
    // A new transfer starts: the files of the last one may be replaced.
    void TransferOver();
    void Protect(std::filesystem::path file);
    // The same for a file known only by what it is, such as a redirected
    // standard input.
    void Protect(TFileIdentity file);

private:
    bool Taken(const std::filesystem::path& folder, const std::string& fileName) const;

    // File names written by the parts of the transfer being split.
    std::set<std::string> WrittenInTransfer;
    // For each clean file name taken in this transfer, the k from which its
    // NAME-k names may be free: every one below it is taken.
    std::unordered_map<std::string, unsigned> NextK;
    mutable std::mutex ProtectedMutex;
    std::vector<std::filesystem::path> Protected;
    std::vector<TFileIdentity> ProtectedIds;
};

} // namespace lm417
