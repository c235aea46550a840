/*
 * Turns received bytes into text with no state kept between calls, so input may be split anywhere
 * without changing the result.
 */
#include "ShowBytes.h"

#include <cstdio>

namespace lm417::sim {

std::string ShowBytes(std::span<const unsigned char> bytes) {
    std::string shown;
    for (const unsigned char byte : bytes) {
        if (byte == '\r') {
            shown += "<CR>\n";
        } else if (byte == '\n') {
            shown += "<LF>";
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += char(byte);
        } else {
            // Six characters and the terminating NUL take 7 of the 8.
            char hex[8];
            std::snprintf(hex, sizeof hex, "<0x%02X>", unsigned(byte));
            shown += hex;
        }
    }
    return shown;
}

} // namespace lm417::sim
