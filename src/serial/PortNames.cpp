#include "PortNames.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace lm417 {
namespace {

// n for "COMn" (n >= 1), nothing for any other name.
std::optional<unsigned> ComNumber(std::string_view name) {
    constexpr std::string_view prefix = "COM";
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return std::nullopt;
    unsigned n = 0;
    const auto* first = name.data() + prefix.size();
    const auto* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc{} || end != last || n == 0)
        return std::nullopt;
    return n;
}

// The first line of a small system file; empty when it cannot be read.
std::string FirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// ttyS ports exist whether or not hardware stands behind them; only those the
// serial driver knows a UART for are real. sysfs tells without opening the
// device: its type is 0 (no UART) or missing for the others.
bool HasUart(const std::filesystem::path& root, const std::string& device) {
    const std::string type = FirstLine(root / "sys/class/tty" / device / "type");
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(type.data(), type.data() + type.size(), value);
    return ec == std::errc{} && value != 0;
}

// The devices the kernel writes its console to ("ttyS0", ...). sysfs lists
// them on one line; /proc/consoles, one a line, first on each.
std::set<std::string> ConsoleDevices(const std::filesystem::path& root) {
    std::set<std::string> names;
    std::istringstream active(FirstLine(root / "sys/class/tty/console/active"));
    for (std::string name; active >> name;)
        names.insert(name);
    std::ifstream consoles(root / "proc/consoles");
    for (std::string line; std::getline(consoles, line);) {
        std::istringstream fields(line);
        if (std::string name; fields >> name)
            names.insert(name);
    }
    return names;
}

// The devices prefix0, prefix1 ... in dev, in numeric order.
std::vector<std::filesystem::path> NumberedDevices(const std::filesystem::path& dev,
                                                   std::string_view prefix) {
    std::vector<std::pair<unsigned, std::filesystem::path>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dev, ec)) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with(prefix) || file.size() == prefix.size())
            continue;
        unsigned n = 0;
        const auto* last = file.data() + file.size();
        const auto [end, err] = std::from_chars(file.data() + prefix.size(), last, n);
        if (err == std::errc{} && end == last)
            found.emplace_back(n, entry.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> result;
    for (auto& [n, path] : found)
        result.push_back(std::move(path));
    return result;
}

} // namespace

std::filesystem::path DefaultPortLinksFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config != nullptr && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "") / ".config";
    }
    return base / "lm417-transfer" / "ports";
}

TPortFolders DefaultPortFolders() {
    return TPortFolders{DefaultPortLinksFolder(), "/"};
}

TResolvedPort ResolvePort(const std::string& name, const TPortFolders& folders) {
    if (name.starts_with('/'))
        return {name, {}};
    const auto n = ComNumber(name);
    if (!n)
        return {name, {}};

    const auto link = folders.Links / name;
    std::error_code ec;
    if (std::filesystem::is_symlink(link, ec)) {
        const auto target = std::filesystem::read_symlink(link, ec);
        if (!ec)
            return {(folders.Links / target).lexically_normal().string(), link.string()};
    }

    const auto dev = folders.Root / "dev";
    const auto consoles = ConsoleDevices(folders.Root);
    std::vector<std::filesystem::path> present;
    for (const std::string_view prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
        const bool builtIn = prefix == "ttyS";
        for (auto& device : NumberedDevices(dev, prefix)) {
            const std::string file = device.filename().string();
            // The console's line belongs to the kernel, whatever else it could be.
            if (consoles.contains(file) || (builtIn && !HasUart(folders.Root, file)))
                continue;
            present.push_back(std::move(device));
        }
    }
    if (*n <= present.size())
        return {present[*n - 1].string(), {}};
    return {};
}

std::string ResolvePortName(const std::string& name, const TPortFolders& folders) {
    return ResolvePort(name, folders).Device;
}

} // namespace lm417
