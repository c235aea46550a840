#pragma once
// TPortWatch: while the program waits for a lost port to come back, it looks
// (without opening anything, see TPortReturn) and runs onBack once the port
// is back; the owner then connects as Connect does. A program may wait for
// days: it looks every PortWatchPeriod only for PortWatchBusy after the wait
// began and after a change in a folder where the port may come back (a new
// device node, udev setting its group or adding its links, a link moved;
// told by TFolderWatch, sifted by TPortReturn::Concerns), and otherwise every
// PortWatchIdlePeriod, for a change no watch saw; where no folder can be
// watched, every PortWatchPeriod throughout. A
// device that is back but that this user may not open goes to onRefused,
// once a wait, and the wait goes on. onGone hears when a device that stayed
// at the loss has gone after all (an adapter's node may outlive its line's
// failure by a moment).

#include "FolderWatch.h"
#include "PortReturn.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lm417 {

// Short enough that the program is connected again well within 2 s of the
// device's return; a look costs a few reads of small system files.
inline constexpr std::chrono::milliseconds PortWatchPeriod{500};
// Long enough for udev to finish with a device that appeared, and for the
// looks a refused device needs before it is told.
inline constexpr std::chrono::seconds PortWatchBusy{3};
inline constexpr std::chrono::seconds PortWatchIdlePeriod{5};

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
    void Watch();
    void FolderChanged();

    std::function<void()> OnBack;
    std::function<void(const std::string&)> OnRefused;
    std::function<void()> OnGone;
    std::optional<TPortReturn> Port;
    QTimer Timer;
    TFolderWatch Folders;
    std::optional<QSocketNotifier> FoldersChanged;
    std::chrono::steady_clock::time_point BusyUntil;
};

} // namespace lm417
