/*
 * Puts a chunk's state into one line that ends in its own line break, so the caller can write it
 * as it stands.
 */
#include "TraceLine.h"

#include "Printable.h"

namespace lm417 {

std::string TraceLine(std::size_t chunkNumber, std::string_view transferName, bool multiFile,
                      std::size_t bufferSize) {
    std::string line = "chunk " + std::to_string(chunkNumber) + ": name=" + Printable(transferName);
    line += multiFile ? " multi=1" : " multi=0";
    line += " buffer=" + std::to_string(bufferSize) + "\n";
    return line;
}

} // namespace lm417
