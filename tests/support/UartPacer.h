#pragma once
// Feeds bytes into a pseudo-terminal's master as a UART at 115,200 baud
// (8N1: 11,520 bytes a second) would: on its own thread, on time whatever
// the reader does. A real line has no back-pressure, so the writes do not
// wait: what the pty refuses is counted as a byte the driver would have
// dropped, and skipped.

#include <atomic>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace lm417::test {

// Writes bytes into master as a UART at baud would deliver them (ten bits a
// byte), never waiting for the reader; what the pty does not take at once is
// skipped and added to refused as it happens, and each byte whose time came
// to offered (when given). Ends early once stop is requested; returns the
// bytes refused.
std::size_t FeedAsUart(int master, std::string_view bytes, int baud,
                       std::atomic<std::size_t>& refused, const std::stop_token& stop = {},
                       std::atomic<std::size_t>* offered = nullptr);

class TUartPacer {
public:
    static constexpr double BytesPerSecond = 115200.0 / 10.0;

    // Starts at once. master must stay open while the pacer lives.
    TUartPacer(int master, std::string bytes);
    ~TUartPacer();
    TUartPacer(const TUartPacer&) = delete;
    TUartPacer& operator=(const TUartPacer&) = delete;

    bool Done() const { return Finished; }
    // Stops the line before its next write; returns how many bytes it had
    // sent (the refused ones among them), the first of bytes.
    std::size_t Stop();
    // Bytes the line would have dropped so far.
    std::size_t Refused() const { return RefusedCount; }

private:
    void Run(const std::stop_token& stop);

    int Master;
    std::string Bytes;
    std::atomic<bool> Finished = false;
    std::atomic<std::size_t> RefusedCount = 0;
    std::atomic<std::size_t> OfferedCount = 0;
    std::jthread Thread;
};

} // namespace lm417::test
