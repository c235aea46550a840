/*
 * Spells bytes out for a terminal one at a time, in no encoding, so a UTF-8 letter comes out as
 * several hex groups.
 */
#include "Printable.h"

namespace lm417 {

std::string Printable(std::string_view bytes, TSpelling spelling) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    const bool tagged = spelling == TSpelling::Tagged;
    std::string text;
    for (const char c : bytes) {
        // Unsigned first: where char is signed, 0xE9 would be negative and the shift below would
        // index before Hex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(c);
        } else if (tagged && byte == '\r') {
            text += "<CR>\n";
        } else if (tagged && byte == '\n') {
            text += "<LF>";
        } else {
            text += tagged ? "<0x" : "\\x";
            text.push_back(Hex[byte >> 4]);
            text.push_back(Hex[byte & 0x0F]);
            if (tagged)
                text.push_back('>');
        }
    }
    return text;
}

} // namespace lm417
