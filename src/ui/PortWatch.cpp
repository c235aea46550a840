#include "PortWatch.h"

namespace lm417 {

TPortWatch::TPortWatch(std::function<void()> onBack,
                       std::function<void(const std::string&)> onRefused,
                       std::function<void()> onGone)
    : OnBack(std::move(onBack)), OnRefused(std::move(onRefused)), OnGone(std::move(onGone)) {
    Timer.setInterval(PortWatchPeriod);
    connect(&Timer, &QTimer::timeout, this, [this] { Look(); });
}

void TPortWatch::Start(TPortReturn port) {
    Port = std::move(port);
    // At once, while the lost device is surely gone: a quick return, or a
    // new device that gets the old one's name, still counts as back. A link
    // already re-pointed at another device is taken from the event loop, once
    // the owner has done with the loss.
    const bool back = Port->Check().has_value();
    Timer.start();
    if (back)
        QTimer::singleShot(0, this, [this] { Look(); });
}

void TPortWatch::Stop() {
    Timer.stop();
    Port.reset();
}

void TPortWatch::Look() {
    if (!Port)
        return;
    const bool stayed = Port->LostDeviceStays();
    if (Port->Check()) {
        Stop();
        OnBack();
        return;
    }
    if (stayed && !Port->LostDeviceStays() && OnGone)
        OnGone();
    if (const std::optional<std::string> refused = Port->TakeRefused(); refused && OnRefused)
        OnRefused(*refused);
}

} // namespace lm417
