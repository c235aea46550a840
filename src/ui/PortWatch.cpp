#include "PortWatch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace lm417 {

TPortWatch::TPortWatch(std::function<void()> onBack,
                       std::function<void(const std::string&)> onRefused,
                       std::function<void()> onGone)
    : OnBack(std::move(onBack)), OnRefused(std::move(onRefused)), OnGone(std::move(onGone)) {
    connect(&Timer, &QTimer::timeout, this, [this] { Look(); });
    if (Folders.IsOpen()) {
        FoldersChanged.emplace(Folders.Descriptor(), QSocketNotifier::Read);
        connect(&*FoldersChanged, &QSocketNotifier::activated, this, [this] { FolderChanged(); });
    }
}

void TPortWatch::Start(TPortReturn port) {
    Port = std::move(port);
    Folders.Clear();
    Watch();
    BusyUntil = std::chrono::steady_clock::now() + PortWatchBusy;
    Timer.setInterval(PortWatchPeriod);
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
    Folders.Clear();
}

void TPortWatch::Watch() {
    for (std::filesystem::path folder : Port->FoldersToWatch()) {
        // A folder still missing (no ports folder yet) shows in its parent's changes.
        std::error_code ec;
        while (!std::filesystem::is_directory(folder, ec) && folder.has_relative_path())
            folder = folder.parent_path();
        if (!folder.empty() && !Folders.Watches(folder))
            Folders.Add(folder);
    }
}

void TPortWatch::FolderChanged() {
    const std::vector<TFolderWatch::TChange> changes = Folders.Take();
    if (!Port || std::none_of(changes.begin(), changes.end(), [this](const auto& change) {
            return Port->Concerns(change.Folder, change.Name, change.IsFolder);
        }))
        return;
    // A folder made or gone there is watched in its own right from now on.
    Watch();
    BusyUntil = std::chrono::steady_clock::now() + PortWatchBusy;
    // Already looking often: the next look comes soon enough.
    if (Timer.interval() != int(PortWatchPeriod.count()))
        Look();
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
    // OnRefused may have ended the wait.
    if (!Port)
        return;
    // Without a watch (no inotify to be had), only quick looks see a return in time.
    const auto period =
        std::chrono::steady_clock::now() < BusyUntil || !Folders.WatchesAny()
            ? PortWatchPeriod
            : std::chrono::duration_cast<std::chrono::milliseconds>(PortWatchIdlePeriod);
    if (Timer.interval() != int(period.count()))
        Timer.start(period);
}

} // namespace lm417
