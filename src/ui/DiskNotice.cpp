/*
 * Turns two disk-wait flags and a quit flag into one status text. Each change takes Text() first
 * and hands it to Changed, which compares it with the text afterwards, so the callback runs only
 * on a real difference. The quit's text takes precedence over the others and needs no delay.
 */
#include "DiskNotice.h"

#include <QCoreApplication>
#include <QStringList>
#include <utility>

namespace lm417 {

TDiskNotice::TDiskNotice(std::function<void()> changed) : OnChange(std::move(changed)) {
    Timer.setSingleShot(true);
    Timer.setInterval(Delay);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
        const QString before = Text();
        Due = true;
        Changed(before);
    });
}

void TDiskNotice::Update(bool writingParts, bool closingCapture) {
    const QString before = Text();
    WritingParts = writingParts;
    ClosingCapture = closingCapture;
    // Only the end of both waits resets the delay. When one wait takes over from the other in a
    // single call, Due or the running timer is kept, so the text changes without another 300 ms.
    if (!WritingParts && !ClosingCapture) {
        Timer.stop();
        Due = false;
    } else if (!Due && !Timer.isActive()) {
        Timer.start();
    }
    Changed(before);
}

void TDiskNotice::Quitting(bool waiting) {
    const QString before = Text();
    QuitWaits = waiting;
    Changed(before);
}

QString TDiskNotice::Text() const {
    if (QuitWaits)
        return QCoreApplication::translate("TDiskNotice", QuitWaitsForDiskText);
    if (!Due)
        return {};
    QStringList said;
    if (WritingParts)
        said << QCoreApplication::translate("TDiskNotice", WritingPartFilesText);
    if (ClosingCapture)
        said << QCoreApplication::translate("TDiskNotice", ClosingCaptureText);
    return said.join(QStringLiteral("    "));
}

void TDiskNotice::Changed(const QString& before) {
    if (Text() != before && OnChange)
        OnChange();
}

} // namespace lm417
