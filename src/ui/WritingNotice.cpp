/*
 * A one-shot timer puts up the message, and Update(false) either stops that timer or clears what
 * it showed.
 */
#include "WritingNotice.h"

#include <QCoreApplication>

namespace lm417 {

TWritingNotice::TWritingNotice(QStatusBar& bar) : Bar(bar) {
    Timer.setSingleShot(true);
    Timer.setInterval(Delay);
    QObject::connect(&Timer, &QTimer::timeout, &Bar, [this] {
        Bar.showMessage(QCoreApplication::translate("TWritingNotice", WritingPartFilesText));
        Shown = true;
    });
}

void TWritingNotice::Update(bool writing) {
    if (writing) {
        // A repeated Update(true) must not restart the timer, or frequent calls would keep
        // postponing the message.
        if (!Shown && !Timer.isActive())
            Timer.start();
        return;
    }
    Timer.stop();
    if (Shown)
        Bar.clearMessage();
    Shown = false;
}

} // namespace lm417
