#pragma once
// TQuitSignals: SIGINT, SIGTERM and SIGHUP (Ctrl+C in the terminal, the
// session ending, a script stopping the program) close the main window as
// File > Exit does, so the receiver stops and the port is closed cleanly and
// the program ends with its usual exit code. The signal handler only writes a
// byte to a socket pair; the Qt event loop reads it and runs onSignal.
//
// A signal ignored when the program started stays ignored: whoever started
// it so (nohup, for SIGHUP) meant it to outlive that signal.

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <functional>
#include <memory>

namespace lm417 {

class TQuitSignals final : public QObject {
public:
    // Only one instance may exist at a time.
    explicit TQuitSignals(std::function<void()> onSignal);
    ~TQuitSignals() override;
    TQuitSignals(const TQuitSignals&) = delete;
    TQuitSignals& operator=(const TQuitSignals&) = delete;

private:
    static constexpr std::array<int, 3> Signals{SIGINT, SIGTERM, SIGHUP};

    std::function<void()> OnSignal;
    std::array<int, 2> Sockets{-1, -1};
    std::array<struct sigaction, Signals.size()> Previous{};
    // Which of Signals got the handler; the others were ignored at start.
    std::array<bool, Signals.size()> Installed{};
    std::unique_ptr<QSocketNotifier> Notifier;
};

} // namespace lm417
