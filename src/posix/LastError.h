#pragma once
// The system's reason for the call that just failed, as the error_code every
// layer reports failures with. Read at once: any later call may change errno.

#include <cerrno>
#include <system_error>

namespace lm417 {

inline std::error_code LastError() {
    return {errno, std::system_category()};
}

} // namespace lm417
