#include "ConnectMessage.h"

#include <cerrno>

namespace lm417 {
namespace {

constexpr const char* ConnectAgain = "then choose Communication > Connect.";

// Where the port led: nothing more for a device that is the port's own name.
std::string Where(const std::string& port, const std::string& device, const std::string& link) {
    if (device.empty() || device == port)
        return {};
    if (link.empty())
        return " (" + device + ")";
    return " at " + device + ", where the link " + link + " points";
}

} // namespace

std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device, const std::string& link) {
    std::string text = error.Code == ceOpenFailed ? PortInUseText : PortErrorText;
    text += '\n';
    const std::string where = Where(port, device, link);
    const auto reason = error.SystemError;
    if (error.Code == ceOpenFailed && (reason == ENOENT || reason == ENODEV || reason == ENXIO)) {
        text += "No serial adapter or port was found for " + port + where +
                ". Plug the adapter in, " + ConnectAgain;
    } else if (error.Code == ceOpenFailed && (reason == EACCES || reason == EPERM)) {
        text += "This user may not open " + port + where +
                ": serial ports belong to the group \"dialout\". Add yourself with sudo usermod "
                "-aG dialout $USER, log out and in again, " +
                ConnectAgain;
    } else {
        text += port + where + ": " + SystemReason(error) + ".";
    }
    return text;
}

} // namespace lm417
