#include "PortWatch.h"

namespace lm417 {

TPortWatch::TPortWatch(std::function<void()> onBack) : OnBack(std::move(onBack)) {
    Timer.setInterval(PortWatchPeriod);
    connect(&Timer, &QTimer::timeout, this, [this] { Look(); });
}

void TPortWatch::Start(TPortReturn port) {
    Port = std::move(port);
    // At once, while the lost device is surely gone: a quick return, or a
    // new device that gets the old one's name, still counts as back. A first
    // look never finds the port back, since it has not yet seen it gone.
    Port->Check();
    Timer.start();
}

void TPortWatch::Stop() {
    Timer.stop();
    Port.reset();
}

void TPortWatch::Look() {
    if (Port && Port->Check()) {
        Stop();
        OnBack();
    }
}

} // namespace lm417
