#pragma once
// TUniqueFd: owns one file descriptor and closes it on every way out, so that
// no error path leaks one. Close is for the callers that must hear close's
// own error (a deferred write error, as on NFS); the destructor ignores it.

#include "LastError.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace lm417 {

class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int fd) : Fd(fd) {}
    ~TUniqueFd() { Reset(); }
    TUniqueFd(TUniqueFd&& other) noexcept : Fd(other.Release()) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    int Get() const { return Fd; }
    bool IsOpen() const { return Fd >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(Fd, -1); }
    // Closes the descriptor held, if any, and holds fd instead.
    void Reset(int fd = -1) {
        if (const int old = std::exchange(Fd, fd); old >= 0) {
            // A close in a destructor must not change what errno told before it.
            const int saved = errno;
            ::close(old);
            errno = saved;
        }
    }
    // Closes now, with close's error; Linux frees the descriptor either way.
    std::error_code Close() {
        if (Fd < 0)
            return {};
        if (::close(Release()) != 0)
            return LastError();
        return {};
    }

private:
    int Fd = -1;
};

} // namespace lm417
