/*
 * Finds out, look by look, whether the device of a lost connection can be taken again, without
 * opening it. Each Check has Candidate resolve the port's name afresh and sort the result into
 * gone, refused or present, then weighs that against what earlier looks saw. The caller learns of
 * a usable device from Check's result and of a refused one from TakeRefused afterwards.
 */
#include "PortReturn.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace lm417 {

namespace {

bool CharacterDevice(const std::string& device) {
    // stat follows symbolic links, so a link to a device passes, while a dangling link or an empty
    // name does not.
    struct stat entry {};
    return ::stat(device.c_str(), &entry) == 0 && S_ISCHR(entry.st_mode);
}

// This user may open it for reading and writing; asked with the rights an
// open uses, not the real user's.
bool Permitted(const std::string& device) {
    return ::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return a == b ||
           std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

} // namespace

std::string DevicePlace(const std::string& device, const std::filesystem::path& root) {
    const std::string name = std::filesystem::path(device).filename().string();
    if (name.empty())
        return {};
    std::error_code ec;
    std::filesystem::path place =
        std::filesystem::canonical(root / "sys/class/tty" / name / "device", ec);
    if (ec)
        return {};
    // USB adapters list a port device named like the tty under their interface.
    if (place.filename() == name)
        place = place.parent_path();
    // An adapter seen as ttyUSB0 under 1-2:1.0 and later as ttyUSB1 there gives the same path both
    // times, ending in 1-2:1.0.
    return place.string();
}

TPortReturn::TPortReturn(std::string port, std::string lostDevice, std::string place,
                         TPortFolders folders)
    : PortName(std::move(port)), LostDevice(std::move(lostDevice)), Place(std::move(place)),
      Folders(std::move(folders)) {}

TPortReturn::TCandidate TPortReturn::Candidate() const {
    const TResolvedPort resolved = ResolvePort(PortName, Folders);
    TCandidate candidate{TState::Gone, resolved.Device, !resolved.Link.empty()};
    // An empty device, when the name resolved to nothing, ends here too and counts as gone.
    if (!CharacterDevice(candidate.Device))
        return candidate;
    // Behind a link, whatever device it names now is the port.
    const bool isPort = candidate.Linked ? true
                        : Place.empty()  ? candidate.Device == LostDevice
                                         : DevicePlace(candidate.Device, Folders.Root) == Place;
    if (isPort)
        candidate.State = Permitted(candidate.Device) ? TState::Present : TState::Refused;
    return candidate;
}

std::optional<std::string> TPortReturn::Check() {
    const TCandidate candidate = Candidate();
    Stays = false;
    if (candidate.State == TState::Gone) {
        SeenGone = true;
        RefusedInARow = 0;
        return std::nullopt;
    }
    // A device the link names instead of the failed one is new, gone before or not.
    if (!SeenGone && !(candidate.Linked && !SameFile(candidate.Device, LostDevice))) {
        // This comes before the access test, so a device that never left is not counted as
        // refused.
        Stays = true;
        return std::nullopt;
    }
    if (candidate.State == TState::Refused) {
        // The count rises before it is compared, so the fourth refused look in a row sets Refused.
        // A look that finds the device gone or usable starts the count again, but RefusedTold
        // stays set.
        if (++RefusedInARow >= RefusedLooks && !RefusedTold) {
            RefusedTold = true;
            Refused = candidate.Device;
        }
        return std::nullopt;
    }
    RefusedInARow = 0;
    return candidate.Device;
}

std::vector<std::filesystem::path> TPortReturn::FoldersToWatch() const {
    std::vector<std::filesystem::path> folders{Folders.Root / "dev", Folders.Links};
    // The port is resolved at the time of the call, so a link re-pointed later can change this
    // list.
    for (const std::string& device : {LostDevice, ResolvePort(PortName, Folders).Device})
        if (const std::filesystem::path folder = std::filesystem::path(device).parent_path();
            !folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    return folders;
}

bool TPortReturn::Concerns(const std::filesystem::path& folder, const std::string& name,
                           bool isFolder) const {
    if (isFolder || name.empty() || folder == Folders.Links || name.starts_with("tty"))
        return true;
    const auto named = [&](const std::string& device) {
        return !device.empty() && std::filesystem::path(device).filename() == name;
    };
    // Resolving reads links and sysfs, so it comes last, after the cheaper tests on the name.
    return named(LostDevice) || named(ResolvePort(PortName, Folders).Device);
}

std::optional<std::string> TPortReturn::TakeRefused() {
    return std::exchange(Refused, std::nullopt);
}

} // namespace lm417
