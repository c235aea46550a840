#include "SignalPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace lm417 {

namespace {

// The write end for the handler; a plain int is all a handler may touch.
volatile std::sig_atomic_t SignalWriteEnd = -1;

extern "C" void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(SignalWriteEnd, &byte, 1);
    errno = saved;
}

} // namespace

TSignalPipe::TSignalPipe(TIgnoredSignals ignored) {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the pipe for signals");
    ReadEnd.Reset(ends[0]);
    WriteEnd.Reset(ends[1]);
    SignalWriteEnd = WriteEnd.Get();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Signals.size(); ++i) {
        if (::sigaction(Signals[i], nullptr, &Previous[i]) != 0 ||
            (Previous[i].sa_handler == SIG_IGN && ignored == TIgnoredSignals::StayIgnored))
            continue;
        Installed[i] = ::sigaction(Signals[i], &action, nullptr) == 0;
    }
}

TSignalPipe::~TSignalPipe() {
    for (std::size_t i = 0; i < Signals.size(); ++i) {
        if (Installed[i])
            ::sigaction(Signals[i], &Previous[i], nullptr);
    }
    SignalWriteEnd = -1;
}

bool TSignalPipe::Drain() {
    bool came = false;
    char bytes[16];
    while (::read(ReadEnd.Get(), bytes, sizeof bytes) > 0)
        came = true;
    return came;
}

} // namespace lm417
