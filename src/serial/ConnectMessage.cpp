/*
 * Turns an ECommError from the port into the text for the user: a heading chosen by the error
 * code, a line break, and a sentence chosen by the code and errno that says what to do where that
 * is known. The shorter ConnectErrorText asks the system who owns the device, and only when access
 * was refused; it then calls the longer one, which works from its arguments alone. Each sentence
 * names the port and, through Where, the device or link behind it.
 */
#include "ConnectMessage.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lm417 {
namespace {

// The advice in NotAllowed spells this group out in its command, so a change here needs one there.
constexpr const char* SerialGroup = "dialout";

// Where the port led: nothing more for a device that is the port's own name.
std::string Where(const std::string& port, const std::string& device, const std::string& link,
                  const TTranslate& translate) {
    // The result follows the port's name directly, so it is empty or starts with a space: COM1 on
    // /dev/ttyS0 without a link gives "COM1 (/dev/ttyS0)".
    if (device.empty() || device == port)
        return {};
    if (link.empty())
        return Words(translate, QT_TRANSLATE_NOOP("Serial", " (%1)"), {device});
    return Words(translate, QT_TRANSLATE_NOOP("Serial", " at %1, where the link %2 points"),
                 {device, link});
}

std::string UserName(uid_t uid) {
    // The entry's strings lie in this buffer, so the name is copied into the result before the
    // buffer goes. An entry too big for it, or a user the system doesn't know, gives the number,
    // such as 1000.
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
    // A return of 0 alone does not mean the group exists: an unknown one gives 0 with found set to
    // null, hence both tests.
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

std::string NotAllowed(const std::string& port, const std::string& where,
                       const std::optional<TDeviceOwner>& owner, const TTranslate& translate) {
    // No owner is known when the device could not be looked up, so the text names none.
    if (!owner)
        return Words(translate,
                     QT_TRANSLATE_NOOP("Serial", "This user may not open %1%2. Ask the computer's "
                                                 "administrator for access to it, then choose "
                                                 "Communication > Connect."),
                     {port, where});
    if (owner->Group == SerialGroup)
        return Words(translate,
                     QT_TRANSLATE_NOOP("Serial",
                                       "This user may not open %1%2: the device belongs to the "
                                       "user %3 and the group %4. Add yourself to that group "
                                       "with sudo usermod -aG dialout $USER, log out and in "
                                       "again, then choose Communication > Connect."),
                     {port, where, owner->User, owner->Group});
    // Joining the device's group would not help where it is root's or a
    // group with no access.
    return Words(translate,
                 QT_TRANSLATE_NOOP("Serial",
                                   "This user may not open %1%2: the device belongs to the user "
                                   "%3 and the group %4. Ask the computer's administrator for "
                                   "access to it, then choose Communication > Connect."),
                 {port, where, owner->User, owner->Group});
}

} // namespace

std::optional<TDeviceOwner> DeviceOwner(const std::string& device) {
    struct stat status {};
    // stat() follows links, so this is the owner of the device and not of a link to it.
    if (device.empty() || ::stat(device.c_str(), &status) != 0)
        return std::nullopt;
    return TDeviceOwner{UserName(status.st_uid), GroupName(status.st_gid)};
}

std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device, const std::string& link,
                             const TTranslate& translate) {
    // The same test as in the longer overload, which uses the owner in that case alone; other
    // errors skip the look-up.
    const bool refused =
        error.Code == ceOpenFailed && (error.SystemError == EACCES || error.SystemError == EPERM);
    return ConnectErrorText(error, port, device, link,
                            refused ? DeviceOwner(device.empty() ? port : device) : std::nullopt,
                            translate);
}

std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device, const std::string& link,
                             const std::optional<TDeviceOwner>& owner,
                             const TTranslate& translate) {
    std::string text =
        Words(translate, error.Code == ceOpenFailed ? PortInUseText : PortErrorText, {});
    text += '\n';
    const std::string where = Where(port, device, link, translate);
    const auto reason = error.SystemError;
    // ENOENT also comes from Open itself, when the port's name led to no device.
    if (error.Code == ceOpenFailed && (reason == ENOENT || reason == ENODEV || reason == ENXIO)) {
        text += Words(translate,
                      QT_TRANSLATE_NOOP("Serial",
                                        "No serial adapter or port was found for %1%2. Plug the "
                                        "adapter in, then choose Communication > Connect."),
                      {port, where});
    } else if (error.Code == ceOpenFailed && (reason == EACCES || reason == EPERM)) {
        text += NotAllowed(port, where, owner, translate);
    } else if (error.Code == ceOpenFailed && reason == EBUSY) {
        // The link form ends in a clause of its own, which the sentence goes on after.
        text += link.empty() || where.empty()
                    ? Words(translate,
                            QT_TRANSLATE_NOOP("Serial",
                                              "%1%2 is in use by another program. Close that "
                                              "program, then choose Communication > Connect."),
                            {port, where})
                    : Words(translate,
                            QT_TRANSLATE_NOOP("Serial",
                                              "%1%2, is in use by another program. Close that "
                                              "program, then choose Communication > Connect."),
                            {port, where});
    } else {
        // All other failures, with the system's words or those for ceSharedInput: a refused rate
        // gives "COM1 (/dev/ttyS0): Invalid argument."
        text += Words(translate, QT_TRANSLATE_NOOP("Serial", "%1%2: %3."),
                      {port, where, SystemReason(error, translate)});
    }
    return text;
}

} // namespace lm417
