#pragma once
// The text of the message box that Connect shows when the port would not open.
// Its first line is one of the two fixed texts users and their documentation
// know. The line after it says what happened and what to do in plain words:
// nothing was found for the port (plug it in), another program has it open
// (close that program), or this user may not open it. For the last the box
// names the device's owner and group, and advises joining "dialout" only
// where the device belongs to that group: for a device of root's alone that
// cannot help. Any other failure names the port, the device tried and the
// system's reason. The ports folder's link is named only when one named the
// device: a user who made none must not be sent looking for it.
// The texts are worded as Wording.h describes .

#include "CommPort.h"
#include "Wording.h"

#include <optional>
#include <string>

namespace lm417 {

constexpr const char* PortInUseText =
    QT_TRANSLATE_NOOP("Serial", "Error opening comm port. Port already in use?");
constexpr const char* PortErrorText = QT_TRANSLATE_NOOP("Serial", "Error opening comm port.");

// Who a device belongs to: names, or numbers where the system knows no name.
struct TDeviceOwner {
    std::string User;
    std::string Group;
};

// The owner of the file a path leads to; nothing when it cannot be looked at.
std::optional<TDeviceOwner> DeviceOwner(const std::string& device);

// device: what the port resolved to, empty when nothing stood for it; link:
// the ports folder's link that named it, empty when none did. A refusal
// looks up the device's owner.
std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device, const std::string& link = {},
                             const TTranslate& translate = {});

// The same with the device's owner given, nothing when it is not known.
std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device, const std::string& link,
                             const std::optional<TDeviceOwner>& owner,
                             const TTranslate& translate = {});

} // namespace lm417
