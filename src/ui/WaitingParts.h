#pragma once
// What the user is told when the program is to end while parts of a transfer
// still wait for their files (a folder stands in the way, and the box about
// it was answered Cancel): every waiting part by name, so that nothing ends
// unwritten in silence. The window asks with Retry and Cancel; a quit signal
// has nobody to ask, so the names go to standard error instead.

#include <QString>
#include <string>
#include <vector>

namespace lm417 {

// The box's text; names holds at least one name.
QString WaitingPartsQuestion(const std::vector<std::string>& names);
// The line for standard error when a signal ends the program.
QString WaitingPartsLost(const std::vector<std::string>& names);

} // namespace lm417
