#include "CaptureFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lm417 {

TCaptureFile::~TCaptureFile() {
    Close();
}

std::error_code TCaptureFile::Open(const std::filesystem::path& file) {
    Close();
    Fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (Fd < 0)
        return {errno, std::system_category()};
    Path = file;
    return {};
}

std::error_code TCaptureFile::Append(std::span<const std::uint8_t> chunk) {
    while (!chunk.empty()) {
        const ssize_t written = ::write(Fd, chunk.data(), chunk.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that takes nothing without an error is a full disk.
            const std::error_code reason(written < 0 ? errno : ENOSPC, std::system_category());
            Close();
            return reason;
        }
        chunk = chunk.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code TCaptureFile::Close() {
    if (Fd < 0)
        return {};
    // Some file systems report a failed write only here; the descriptor is
    // gone either way, so close is not tried again.
    const int result = ::close(Fd);
    Fd = -1;
    return result == 0 ? std::error_code() : std::error_code(errno, std::system_category());
}

} // namespace lm417
