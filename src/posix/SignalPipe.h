#pragma once
// TSignalPipe: SIGINT, SIGTERM and SIGHUP (Ctrl+C in the terminal, the
// session ending, a script stopping the program) become readable bytes on a
// descriptor that an event loop or poll() watches beside its others, so the
// program can end as its own Exit does. The handler only writes a byte to a
// pipe. Handlers, unlike a blocked signal mask, are not passed on to the
// programs this one starts (a file manager, a shell), so those still take
// the signals as usual.
//
// The program says what becomes of a signal ignored when it started. The
// window leaves it ignored: whoever started it so (nohup, for SIGHUP) meant
// it to outlive that signal. The simulator takes it: a script's shell starts
// it in the background with SIGINT ignored, and ends it with kill -INT.

#include "UniqueFd.h"

#include <array>
#include <csignal>

namespace lm417 {

enum class TIgnoredSignals { StayIgnored, Taken };

class TSignalPipe {
public:
    // Only one instance may exist at a time.
    explicit TSignalPipe(TIgnoredSignals ignored);
    // Puts back the handlers that were there before.
    ~TSignalPipe();
    TSignalPipe(const TSignalPipe&) = delete;
    TSignalPipe& operator=(const TSignalPipe&) = delete;

    // Readable once a signal came.
    int Fd() const { return ReadEnd.Get(); }
    // Takes what came; true when any signal did.
    bool Drain();

    static constexpr std::array<int, 3> Signals{SIGINT, SIGTERM, SIGHUP};

private:
    TUniqueFd ReadEnd;
    TUniqueFd WriteEnd;
    std::array<struct sigaction, Signals.size()> Previous{};
    // Which of Signals got the handler; the others stay ignored.
    std::array<bool, Signals.size()> Installed{};
};

} // namespace lm417
