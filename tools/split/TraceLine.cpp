#include "TraceLine.h"

namespace lm417 {

std::string Printable(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(c);
        } else {
            text += "\\x";
            text.push_back(Hex[byte >> 4]);
            text.push_back(Hex[byte & 0x0F]);
        }
    }
    return text;
}

std::string TraceLine(std::size_t chunkNumber, std::string_view transferName, bool multiFile,
                      std::size_t bufferSize) {
    std::string line = "chunk " + std::to_string(chunkNumber) + ": name=" + Printable(transferName);
    line += multiFile ? " multi=1" : " multi=0";
    line += " buffer=" + std::to_string(bufferSize) + "\n";
    return line;
}

} // namespace lm417
