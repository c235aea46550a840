/*
 * Plays bytes into a pseudo-terminal at line speed from a background thread. TUartPacer owns the
 * bytes and the thread, which runs FeedAsUart; the two share only atomic counters and the stop
 * token.
 */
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
    // Only asks: the jthread, declared last and so destroyed first, then joins while the members
    // it uses still exist.
    Thread.request_stop();
}

std::size_t TUartPacer::Stop() {
    Thread.request_stop();
    if (Thread.joinable())
        Thread.join();
    // Read after the join, so the count is final.
    return OfferedCount;
}

void TUartPacer::Run(const std::stop_token& stop) {
    FeedAsUart(Master, Bytes, 115200, RefusedCount, stop, &OfferedCount);
    Finished = true;
}

std::size_t FeedAsUart(int master, std::string_view bytes, int baud,
                       std::atomic<std::size_t>& refused, const std::stop_token& stop,
                       std::atomic<std::size_t>* offered) {
    using Clock = std::chrono::steady_clock;
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    const double bytesPerSecond = baud / 10.0;
    const auto start = Clock::now();
    std::size_t sent = 0;
    std::size_t dropped = 0;
    while (sent < bytes.size() && !stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Reckoned from the start, not the last wake, so a late wake catches up: at 115,200 baud 2
        // ms makes 23 bytes due, 10 ms makes 115.
        const auto due = std::min(bytes.size(), static_cast<std::size_t>(seconds * bytesPerSecond));
        while (sent < due) {
            // A short write loops to offer the rest; only a write that takes nothing gives up what
            // is due.
            const ssize_t n = ::write(master, bytes.data() + sent, due - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                if (offered != nullptr)
                    *offered = sent;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The UART sends on: what the pty would not take (or a reader
            // that has gone) loses those bytes.
            dropped += due - sent;
            refused += due - sent;
            sent = due;
            if (offered != nullptr)
                *offered = sent;
        }
    }
    ::fcntl(master, F_SETFL, flags);
    return dropped;
}

} // namespace lm417::test
