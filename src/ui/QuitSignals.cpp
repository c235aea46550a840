#include "QuitSignals.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lm417 {

namespace {

// The write end for the handler; a plain int is all a handler may touch.
volatile std::sig_atomic_t SignalSocket = -1;

extern "C" void OnQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full socket already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(SignalSocket, &byte, 1);
    errno = saved;
}

} // namespace

TQuitSignals::TQuitSignals(std::function<void()> onSignal) : OnSignal(std::move(onSignal)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, Sockets.data()) != 0)
        throw std::runtime_error("cannot create the socket pair for quit signals");
    SignalSocket = Sockets[0];
    Notifier = std::make_unique<QSocketNotifier>(Sockets[1], QSocketNotifier::Read);
    connect(Notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(Sockets[1], bytes, sizeof bytes) > 0) {
        }
        OnSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Signals.size(); ++i) {
        if (::sigaction(Signals[i], nullptr, &Previous[i]) != 0 ||
            Previous[i].sa_handler == SIG_IGN)
            continue;
        Installed[i] = ::sigaction(Signals[i], &action, nullptr) == 0;
    }
}

TQuitSignals::~TQuitSignals() {
    for (std::size_t i = 0; i < Signals.size(); ++i) {
        if (Installed[i])
            ::sigaction(Signals[i], &Previous[i], nullptr);
    }
    Notifier.reset();
    SignalSocket = -1;
    ::close(Sockets[0]);
    ::close(Sockets[1]);
}

} // namespace lm417
