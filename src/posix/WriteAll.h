#pragma once
// WriteAll: every byte of a buffer into a descriptor, or the system's reason
// why not. write() may take part of a buffer and be interrupted by a signal,
// so it is called until the bytes are gone; a write that takes nothing yet
// reports no error would loop for good, and is a full disk (ENOSPC). On a
// failure the bytes before it may have been written: `written` counts them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace lm417 {

// The write call; tests give one that takes nothing.
using TWriteCall = ssize_t (*)(int fd, const void* bytes, std::size_t count);

// written, when given, grows by every byte written, also on failure.
std::error_code WriteAll(int fd, std::string_view bytes, std::uint64_t* written = nullptr,
                         TWriteCall call = nullptr);

} // namespace lm417
