/*
 * Opens a pseudo-terminal pair and moves bytes through its master end. Send pushes until all is
 * written, while the two receive methods poll against a steady-clock deadline and return what they
 * have when it passes, so a caller must check the result. HangUp closes the ends and is also what
 * the destructor runs.
 */
#include "Pty.h"

#include "UartPacer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace lm417::test {

TPty::TPty(TLine line) {
    char name[256] = {};
    if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    if (line == TLine::Raw) {
        termios settings{};
        ::tcgetattr(Slave, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(Slave, TCSANOW, &settings);
    }
    Path = name;
}

TPty::~TPty() {
    HangUp(true);
}

void TPty::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(Master, bytes.data(), bytes.size());
        // EINTR and EAGAIN fall through to another try with the same bytes; other errors throw.
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("write to the master failed");
        if (n > 0)
            bytes.remove_prefix(std::size_t(n));
    }
}

std::size_t TPty::SendAsUart(std::string_view bytes, int baud) const {
    std::atomic<std::size_t> refused = 0;
    return FeedAsUart(Master, bytes, baud, refused);
}

std::string TPty::Receive(std::size_t count, std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{Master, POLLIN, 0};
        // The time left is cut to whole milliseconds, so one is added: 7.6 ms left counts as 7 and
        // polls for 8, not waking short of the deadline.
        if (::poll(&p, 1, int(left.count()) + 1) <= 0)
            continue;
        char buffer[4096];
        // Reads no further than count, so later bytes stay in the terminal for the next call. With
        // count 5000, a full first read of 4096 leaves 904 to ask for.
        const std::size_t want = std::min(sizeof buffer, count - got.size());
        const ssize_t n = ::read(Master, buffer, want);
        if (n > 0)
            got.append(buffer, std::size_t(n));
    }
    return got;
}

std::string TPty::ReceiveUntil(std::string_view until, std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::string got;
    // Tested only between reads: if "OK\r\n" arrives in one read while waiting for "OK", the loop
    // goes on to the deadline.
    while (!got.ends_with(until)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{Master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0 || !(p.revents & POLLIN))
            continue;
        char buffer[4096];
        const ssize_t n = ::read(Master, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void TPty::HangUp(bool closeSlave) {
    if (Master >= 0)
        ::close(Master);
    // Marks the end as closed, so the destructor can call this again after a test did and close
    // just what is left.
    Master = -1;
    if (closeSlave && Slave >= 0) {
        ::close(Slave);
        Slave = -1;
    }
}

int OpenDescriptorCount() {
    int count = 0;
    // The iterator's own descriptor is counted too, so compare two counts instead of relying on
    // one.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace lm417::test
