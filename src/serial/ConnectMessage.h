#pragma once
// The text of the message box that Connect shows when the port would not open.
// Its first line is one of the two fixed texts users and their documentation
// know; a second line names the port, the device tried and the system's
// reason, and a permission error adds how to get the right to use the port.

#include "CommPort.h"

#include <string>

namespace lm417 {

constexpr const char* PortInUseText = "Error opening comm port. Port already in use?";
constexpr const char* PortErrorText = "Error opening comm port.";

std::string ConnectErrorText(const ECommError& error, const std::string& port,
                             const std::string& device);

} // namespace lm417
