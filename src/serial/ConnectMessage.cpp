#include "ConnectMessage.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lm417 {
namespace {

constexpr const char* ConnectAgain = "then choose Communication > Connect.";
constexpr const char* SerialGroup = "dialout";

// Where the port led: nothing more for a device that is the port's own name.
std::string Where(const std::string& port, const std::string& device, const std::string& link) {
    if (device.empty() || device == port)
        return {};
    if (link.empty())
        return " (" + device + ")";
    return " at " + device + ", where the link " + link + " points";
}

std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

std::string NotAllowed(const std::string& port, const std::string& where,
                       const std::optional<TDeviceOwner>& owner) {
    std::string text = "This user may not open " + port + where;
    if (!owner)
        return text + ". Ask the computer's administrator for access to it, " + ConnectAgain;
    text += ": the device belongs to the user " + owner->User + " and the group " + owner->Group;
    if (owner->Group == SerialGroup)
        return text +
               ". Add yourself to that group with sudo usermod -aG dialout $USER, log out "
               "and in again, " +
               ConnectAgain;
    // Joining the device's group would not help where it is root's or a
    // group with no access.
    return text + ". Ask the computer's administrator for access to it, " + ConnectAgain;
}

} // namespace

std::optional<TDeviceOwner> DeviceOwner(const std::string& device) {
    struct stat status {};
    if (device.empty() || ::stat(device.c_str(), &status) != 0)
        return std::nullopt;
    return TDeviceOwner{UserName(status.st_uid), GroupName(status.st_gid)};
}

std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device, const std::string& link) {
    const bool refused =
        error.Code == ceOpenFailed && (error.SystemError == EACCES || error.SystemError == EPERM);
    return ConnectErrorText(error, port, device, link,
                            refused ? DeviceOwner(device.empty() ? port : device) : std::nullopt);
}

std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device, const std::string& link,
                             const std::optional<TDeviceOwner>& owner) {
    std::string text = error.Code == ceOpenFailed ? PortInUseText : PortErrorText;
    text += '\n';
    const std::string where = Where(port, device, link);
    const auto reason = error.SystemError;
    if (error.Code == ceOpenFailed && (reason == ENOENT || reason == ENODEV || reason == ENXIO)) {
        text += "No serial adapter or port was found for " + port + where +
                ". Plug the adapter in, " + ConnectAgain;
    } else if (error.Code == ceOpenFailed && (reason == EACCES || reason == EPERM)) {
        text += NotAllowed(port, where, owner);
    } else if (error.Code == ceOpenFailed && reason == EBUSY) {
        // The link form ends in a clause of its own, which the sentence goes on after.
        text += port + where + (link.empty() || where.empty() ? "" : ",") +
                " is in use by another program. Close that program, " + ConnectAgain;
    } else {
        text += port + where + ": " + SystemReason(error) + ".";
    }
    return text;
}

} // namespace lm417
