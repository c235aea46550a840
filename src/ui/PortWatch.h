#pragma once
// TPortWatch: while the program waits for a lost port to come back, it looks
// every PortWatchPeriod (without opening anything, see TPortReturn) and runs
// onBack once the port is back; the owner then connects as Connect does. A
// device that is back but that this user may not open goes to onRefused,
// once a wait, and the wait goes on. onGone hears when a device that stayed
// at the loss has gone after all (an adapter's node may outlive its line's
// failure by a moment).

#include "PortReturn.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lm417 {

// Short enough that the program is connected again well within 2 s of the
// device's return; a look costs a few reads of small system files.
inline constexpr std::chrono::milliseconds PortWatchPeriod{500};

class TPortWatch final : public QObject {
public:
    explicit TPortWatch(std::function<void()> onBack,
                        std::function<void(const std::string&)> onRefused = {},
                        std::function<void()> onGone = {});

    void Start(TPortReturn port);
    void Stop();
    bool Watching() const { return Port.has_value(); }
    // The device that failed is still there: nothing but its going away and
    // coming back, or another device behind the port's link, ends the wait.
    bool LostDeviceStays() const { return Port && Port->LostDeviceStays(); }

private:
    void Look();

    std::function<void()> OnBack;
    std::function<void(const std::string&)> OnRefused;
    std::function<void()> OnGone;
    std::optional<TPortReturn> Port;
    QTimer Timer;
};

} // namespace lm417
