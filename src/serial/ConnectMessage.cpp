#include "ConnectMessage.h"

#include <cerrno>

namespace lm417 {

std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device) {
    std::string text = error.Code == ceOpenFailed ? PortInUseText : PortErrorText;
    text += '\n';
    text += port;
    if (!device.empty() && device != port)
        text += " (" + device + ")";
    text += ": " + SystemReason(error) + ".";
    if (error.SystemError == EACCES)
        text += "\nTo use serial ports, your user must be in the group \"dialout\": "
                "sudo usermod -aG dialout $USER, then log out and in again.";
    return text;
}

} // namespace lm417
