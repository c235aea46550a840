/*
 * Turns raw name bytes into a single path component, and separately searches a folder for an
 * unused numbered name.
 */
#include "PartFileName.h"

#include <cerrno>
#include <sys/stat.h>

namespace lm417 {

std::optional<std::string> SafePartFileName(std::string_view rawName) {
    std::string name;
    name.reserve(rawName.size() * 2);
    for (const char c : rawName) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '/' || byte < 0x20 || byte == 0x7F) {
            name.push_back('_');
        } else if (byte >= 0x80) {
            // Latin-1 is the first 256 code points, so two UTF-8 bytes suffice.
            name.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            // Byte 0xE9, for example, becomes 0xC3 0xA9.
            name.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        } else {
            name.push_back(c);
        }
    }
    // Tested after the replacement: "../" has become ".._" and passes, a bare ".." does not.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return name;
}

std::string FirstFreeFallbackName(const std::filesystem::path& folder, std::error_code& reason,
                                  const std::set<std::string>& taken) {
    reason.clear();
    for (unsigned long n = 0;; ++n) {
        std::string name = "File" + std::to_string(n);
        if (taken.contains(name))
            continue;
        struct stat entry {};
        // lstat: a dangling link or a folder of that name is taken too.
        if (::lstat((folder / name).c_str(), &entry) == 0)
            continue;
        // ENOENT means free, also when the folder itself is missing, so reason stays clear. Any
        // other error ends the search too, as it could recur for every number and loop forever.
        if (errno != ENOENT)
            reason = std::error_code(errno, std::system_category());
        return name;
    }
}

} // namespace lm417
