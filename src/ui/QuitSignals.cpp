/*
 * Runs onSignal from the event loop, and only when Drain returns true.
 */
#include "QuitSignals.h"

namespace lm417 {

// Pipe must be built before Notifier, which takes its descriptor.
TQuitSignals::TQuitSignals(std::function<void()> onSignal)
    : OnSignal(std::move(onSignal)), Pipe(TIgnoredSignals::StayIgnored),
      Notifier(Pipe.Fd(), QSocketNotifier::Read) {
    connect(&Notifier, &QSocketNotifier::activated, this, [this] {
        if (Pipe.Drain())
            OnSignal();
    });
}

} // namespace lm417
