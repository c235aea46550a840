#include "UartPacer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace lm417::test {

TUartPacer::TUartPacer(int master, std::string bytes)
    : Master(master), Bytes(std::move(bytes)),
      Thread([this](const std::stop_token& stop) { Run(stop); }) {}

TUartPacer::~TUartPacer() {
    Thread.request_stop();
}

void TUartPacer::Run(const std::stop_token& stop) {
    using Clock = std::chrono::steady_clock;
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
    const auto start = Clock::now();
    std::size_t sent = 0;
    while (sent < Bytes.size() && !stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = std::min(Bytes.size(), static_cast<std::size_t>(seconds * BytesPerSecond));
        if (due <= sent)
            continue;
        const ssize_t n = ::write(Master, Bytes.data() + sent, due - sent);
        const std::size_t taken = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        // The UART sends on: what the pty would not take is gone.
        RefusedCount += due - sent - taken;
        sent = due;
    }
    Finished = true;
}

} // namespace lm417::test
