#include "TraceLine.h"

namespace lm417 {

std::string TraceLine(std::size_t chunkNumber, std::string_view transferName, bool multiFile,
                      std::size_t bufferSize) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string line = "chunk " + std::to_string(chunkNumber) + ": name=";
    for (const char c : transferName) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            line.push_back(c);
        } else {
            line += "\\x";
            line.push_back(Hex[byte >> 4]);
            line.push_back(Hex[byte & 0x0F]);
        }
    }
    line += multiFile ? " multi=1" : " multi=0";
    line += " buffer=" + std::to_string(bufferSize) + "\n";
    return line;
}

} // namespace lm417
