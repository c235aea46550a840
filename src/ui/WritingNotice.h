#pragma once
// TWritingNotice: the status line says "Writing part files…" while the part
// files of a split wait for a slow disk, so that a "Done." that has not yet
// come is explained. A write that ends within Delay shows nothing, so the
// status line does not flicker at every transfer. User-interface thread only.

#include <QStatusBar>
#include <QTimer>
#include <QtGlobal>
#include <chrono>

namespace lm417 {

inline constexpr char WritingPartFilesText[] =
    QT_TRANSLATE_NOOP("TWritingNotice", "Writing part files…");

class TWritingNotice {
public:
    static constexpr std::chrono::milliseconds Delay{300};

    explicit TWritingNotice(QStatusBar& bar);
    // Called after anything that may have started or ended a write.
    void Update(bool writing);

private:
    QStatusBar& Bar;
    QTimer Timer;
    bool Shown = false;
};

} // namespace lm417
