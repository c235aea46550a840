#include "PortNames.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <linux/serial.h>
#include <optional>
#include <string_view>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>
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

// ttyS ports exist whether or not hardware stands behind them; only those the
// serial driver knows a UART for are real.
bool HasUart(const std::filesystem::path& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    const bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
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
    return TPortFolders{DefaultPortLinksFolder(), "/dev"};
}

std::string ResolvePortName(const std::string& name, const TPortFolders& folders) {
    if (name.starts_with('/'))
        return name;
    const auto n = ComNumber(name);
    if (!n)
        return name;

    const auto link = folders.Links / name;
    std::error_code ec;
    if (std::filesystem::is_symlink(link, ec)) {
        const auto target = std::filesystem::read_symlink(link, ec);
        if (!ec)
            return (folders.Links / target).lexically_normal().string();
    }

    std::vector<std::filesystem::path> present;
    for (auto& uart : NumberedDevices(folders.Dev, "ttyS"))
        if (HasUart(uart))
            present.push_back(std::move(uart));
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (auto& device : NumberedDevices(folders.Dev, prefix))
            present.push_back(std::move(device));
    if (*n <= present.size())
        return present[*n - 1].string();
    return link.string();
}

} // namespace lm417
