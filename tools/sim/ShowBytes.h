#pragma once
// How the simulator shows what it receives: printable characters as they are,
// CR and LF by name, every other byte as <0xNN>. A line ends after each <CR>,
// since that is where the program ends what it sends.

#include <span>
#include <string>

namespace lm417::sim {

std::string ShowBytes(std::span<const unsigned char> bytes);

} // namespace lm417::sim
