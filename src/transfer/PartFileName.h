#pragma once
// The file name of a part. A part's name is the first six bytes of a line the
// instrument sent, so it may hold `/`, `..` or control bytes; it must never
// lead out of the download folder, and it should read correctly on Linux.
//
// SafePartFileName      - the raw name as a file name, or none when it has no usable one
// FirstFreeFallbackName - the first of File0, File1, ... that is free in a folder
//
// `/` and control bytes (below 0x20, and 0x7F) become `_`, bytes from 0x80
// up are Latin-1 and come out as UTF-8. A name that is then empty, "." or
// ".." is not usable, and the part goes under the first free fallback name.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace lm417 {

// The safe file name for rawName, or nothing when it has no usable one.
std::optional<std::string> SafePartFileName(std::string_view rawName);

// The first of File0, File1, ... that names no entry of folder (an empty
// folder means the current one) and is not among taken, the names of files
// still on their way there. Sets reason, and returns the name it could not
// check, when the folder cannot be searched.
std::string FirstFreeFallbackName(const std::filesystem::path& folder, std::error_code& reason,
                                  const std::set<std::string>& taken = {});

} // namespace lm417
