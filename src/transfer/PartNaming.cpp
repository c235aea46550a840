#include "PartNaming.h"

#include "PartFileName.h"

#include <sys/stat.h>

namespace lm417 {

TPartName TPartNaming::NameFor(const std::filesystem::path& folder, const std::string& rawName,
                               std::error_code& reason) {
    reason.clear();
    const std::optional<std::string> clean = SafePartFileName(rawName);
    if (!clean) {
        // The first free fallback is free of this transfer's files too.
        std::string fallback = FirstFreeFallbackName(folder, reason, WrittenInTransfer);
        return {fallback, fallback};
    }
    if (!Taken(folder, *clean))
        return {rawName, *clean};
    unsigned& k = NextK.try_emplace(*clean, 2).first->second;
    std::string candidate = *clean + "-" + std::to_string(k);
    while (Taken(folder, candidate))
        candidate = *clean + "-" + std::to_string(++k);
    return {rawName + "-" + std::to_string(k), std::move(candidate)};
}

void TPartNaming::NotWritten(const std::vector<std::string>& fileNames) {
    for (const std::string& fileName : fileNames)
        WrittenInTransfer.erase(fileName);
    // Those names are free again: the counters count from 2.
    NextK.clear();
}

void TPartNaming::Protect(std::filesystem::path file) {
    const std::lock_guard lock(ProtectedMutex);
    Protected.push_back(std::move(file));
}

void TPartNaming::Protect(TFileIdentity file) {
    const std::lock_guard lock(ProtectedMutex);
    ProtectedIds.push_back(file);
}

void TPartNaming::TransferOver() {
    WrittenInTransfer.clear();
    NextK.clear();
}

bool TPartNaming::Taken(const std::filesystem::path& folder, const std::string& fileName) const {
    if (WrittenInTransfer.contains(fileName))
        return true;
    const std::lock_guard lock(ProtectedMutex);
    if (Protected.empty() && ProtectedIds.empty())
        return false;
    // One look at the name: a name that leads nowhere cannot be a protected
    // file, so the protected ones are looked at only when it leads somewhere.
    struct stat existing {};
    if (::stat((folder / fileName).c_str(), &existing) != 0)
        return false;
    const auto same = [&](dev_t device, ino_t inode) {
        return existing.st_dev == device && existing.st_ino == inode;
    };
    for (const TFileIdentity& file : ProtectedIds)
        if (same(file.Device, file.Inode))
            return true;
    // Looked at now, not when protected: the same file under any name (a
    // relative folder, a link, a second hard link), also one made since.
    for (const auto& file : Protected) {
        struct stat protectedFile {};
        if (::stat(file.c_str(), &protectedFile) == 0 &&
            same(protectedFile.st_dev, protectedFile.st_ino))
            return true;
    }
    return false;
}

} // namespace lm417
