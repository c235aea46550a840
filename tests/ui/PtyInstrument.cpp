/*
 * Opens a pseudo-terminal pair, sets it raw through the slave, then writes and polls on the master
 * until both descriptors are closed.
 */
#include "PtyInstrument.h"

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace lm417::test {

TPtyInstrument::TPtyInstrument() {
    char name[256] = {};
    if (::openpty(&Master, &Slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // Raw from the start: no echo, no line editing, bytes as they are.
    termios line{};
    ::tcgetattr(Slave, &line);
    ::cfmakeraw(&line);
    ::tcsetattr(Slave, TCSANOW, &line);
    Path = name;
}

TPtyInstrument::~TPtyInstrument() {
    HangUp();
}

void TPtyInstrument::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(Master, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("writing to the pseudo-terminal failed");
        // A write may take only part: if 4 of 10 bytes go, the loop sends the other 6.
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string TPtyInstrument::ReceiveUntil(std::string_view until,
                                         std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so bytes trickling in don't extend the wait; an empty `until` matches at once
    // and reads nothing.
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (!got.ends_with(until)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{Master, POLLIN, 0};
        // The cast rounds down: with 5.7 ms left, poll waits 6, so a quiet line sleeps past the
        // deadline instead of waking just short of it.
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0 || !(p.revents & POLLIN))
            continue;
        char buffer[4096];
        const ssize_t n = ::read(Master, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void TPtyInstrument::HangUp() {
    if (Master >= 0)
        ::close(Master);
    if (Slave >= 0)
        ::close(Slave);
    // Makes a second call harmless: the destructor, after an explicit HangUp, closes no descriptor
    // number since reused elsewhere.
    Master = Slave = -1;
}

} // namespace lm417::test
