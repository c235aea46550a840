#pragma once
// Paces a burst of bytes at a baud rate, ten bits a byte (start, eight data
// bits, stop), as a real line would deliver them. Baud 0 sets no pace.

#include <chrono>
#include <cstddef>

namespace lm417::sim {

class TPacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit TPacer(long baud) : BytesPerSecond(double(baud) / 10.0) {}

    // A new burst begins: the pace counts from now.
    void Start(Clock::time_point now) {
        Begin = now;
        SentInBurst = 0;
    }
    void Sent(std::size_t count) { SentInBurst += count; }

    // Bytes that may go at now.
    std::size_t Allowed(Clock::time_point now) const {
        if (BytesPerSecond <= 0)
            return SIZE_MAX;
        const double seconds = std::chrono::duration<double>(now - Begin).count();
        const auto due = std::size_t(seconds * BytesPerSecond) + 1;
        return due > SentInBurst ? due - SentInBurst : 0;
    }

    // Milliseconds until the next byte may go.
    int WaitMs(Clock::time_point now) const {
        const double next = double(SentInBurst) / BytesPerSecond;
        const double seconds = std::chrono::duration<double>(now - Begin).count();
        const double wait = (next - seconds) * 1000.0;
        return wait < 1.0 ? 1 : int(wait) + 1;
    }

private:
    double BytesPerSecond;
    Clock::time_point Begin;
    std::size_t SentInBurst = 0;
};

} // namespace lm417::sim
