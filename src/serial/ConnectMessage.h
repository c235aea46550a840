#pragma once
// The text of the message box that Connect shows when the port would not open.
// Its first line is one of the two fixed texts users and their documentation
// know. The line after it says what to do in plain words when nothing was
// found for the port (plug it in) or this user may not open it (the dialout
// group), and otherwise names the port, the device tried and the system's
// reason. The ports folder's link is named only when one named the device: a
// user who made none must not be sent looking for it.

#include "CommPort.h"

#include <string>

namespace lm417 {

constexpr const char* PortInUseText = "Error opening comm port. Port already in use?";
constexpr const char* PortErrorText = "Error opening comm port.";

// device: what the port resolved to, empty when nothing stood for it; link:
// the ports folder's link that named it, empty when none did.
std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device, const std::string& link = {});

} // namespace lm417
