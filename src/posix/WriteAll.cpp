/*
 * Shrinks its view of the buffer from the front by what each call took, so an empty buffer returns
 * success without a call.
 */
#include "WriteAll.h"

#include "LastError.h"

#include <cerrno>
#include <unistd.h>

namespace lm417 {

std::error_code WriteAll(int fd, std::string_view bytes, std::uint64_t* written, TWriteCall call) {
    if (call == nullptr)
        call = ::write;
    while (!bytes.empty()) {
        const ssize_t n = call(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // Nothing was taken, so the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (n == 0)
            return {ENOSPC, std::system_category()};
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (written)
            *written += static_cast<std::uint64_t>(n);
    }
    return {};
}

} // namespace lm417
