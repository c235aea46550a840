#include "PortReturn.h"

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lm417 {

namespace {

// A character device this user may open for reading and writing.
bool Usable(const std::string& device) {
    struct stat entry {};
    return ::stat(device.c_str(), &entry) == 0 && S_ISCHR(entry.st_mode) &&
           ::access(device.c_str(), R_OK | W_OK) == 0;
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
    return place.string();
}

TPortReturn::TPortReturn(std::string port, std::string lostDevice, std::string place,
                         TPortFolders folders)
    : PortName(std::move(port)), LostDevice(std::move(lostDevice)), Place(std::move(place)),
      Folders(std::move(folders)) {}

std::optional<std::string> TPortReturn::Candidate() const {
    const TResolvedPort resolved = ResolvePort(PortName, Folders);
    const std::string& device = resolved.Device;
    if (!Usable(device))
        return std::nullopt;
    // Behind a link, whatever device it names now is the port.
    if (!resolved.Link.empty())
        return device;
    if (Place.empty())
        return device == LostDevice ? std::optional(device) : std::nullopt;
    return DevicePlace(device, Folders.Root) == Place ? std::optional(device) : std::nullopt;
}

std::optional<std::string> TPortReturn::Check() {
    std::optional<std::string> device = Candidate();
    if (!device) {
        SeenGone = true;
        return std::nullopt;
    }
    if (!SeenGone)
        return std::nullopt;
    return device;
}

} // namespace lm417
