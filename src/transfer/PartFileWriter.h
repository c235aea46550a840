#pragma once
// Writes one part file so that a reader never sees half of it: the lines go
// to a temporary file in the same folder, which is flushed to the disk and
// then renamed over the part's name. Whatever fails, an older file of that
// name stays as it was and no temporary file is left behind.
//
// Every line is followed by CR LF, the last one included; the bytes are
// written exactly as received.

#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace lm417 {

// The system's reason on failure, an empty error_code on success.
std::error_code WritePartFile(const std::filesystem::path& file,
                              std::span<const std::string> lines);

} // namespace lm417
