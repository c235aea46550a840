#pragma once
// TQuitSignals: the signals of TSignalPipe close the main window as File >
// Exit does, so the receiver stops, the port is closed cleanly and the
// program ends with its usual exit code. The Qt event loop watches the pipe
// and runs onSignal. A signal ignored when the program started stays ignored.

#include "SignalPipe.h"

#include <QObject>
#include <QSocketNotifier>
#include <functional>

namespace lm417 {

class TQuitSignals final : public QObject {
public:
    // Only one instance may exist at a time.
    explicit TQuitSignals(std::function<void()> onSignal);

private:
    std::function<void()> OnSignal;
    TSignalPipe Pipe;
    QSocketNotifier Notifier;
};

} // namespace lm417
