#pragma once
// TDiskNotice: what the status line says, beside the link's state, while the
// window waits for the disk: "Writing part files…" while the part files of a
// split wait for a slow disk, so that a "Done." that has not yet come is
// explained; "Closing the capture…" while a capture's last writes and its
// closing do; and while a quit waits for the disk, that it does.
//
// Update   - what waits for the disk now, after anything that may have changed it
// Quitting - a quit waits for the disk from now until it is told otherwise
// Text     - what the status line says beside the link's state; empty for nothing
//
// A part file write or a closing that ends within Delay shows nothing, so the
// status line does not flicker at every transfer. A quit's wait is said at
// once: the window shows nothing new until it ends. `changed` runs whenever
// Text changes. User-interface thread only.

#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <chrono>
#include <functional>

namespace lm417 {

inline constexpr char WritingPartFilesText[] =
    QT_TRANSLATE_NOOP("TDiskNotice", "Writing part files…");
inline constexpr char ClosingCaptureText[] =
    QT_TRANSLATE_NOOP("TDiskNotice", "Closing the capture…");
inline constexpr char QuitWaitsForDiskText[] =
    QT_TRANSLATE_NOOP("TDiskNotice", "Quitting: waiting for the disk…");

class TDiskNotice {
public:
    static constexpr std::chrono::milliseconds Delay{300};

    explicit TDiskNotice(std::function<void()> changed);
    void Update(bool writingParts, bool closingCapture);
    void Quitting(bool waiting);
    QString Text() const;

private:
    // Runs changed when the text is not what it was.
    void Changed(const QString& before);

    std::function<void()> OnChange;
    QTimer Timer;
    bool WritingParts = false;
    bool ClosingCapture = false;
    bool QuitWaits = false;
    // The waits have lasted Delay.
    bool Due = false;
};

} // namespace lm417
