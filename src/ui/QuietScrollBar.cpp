/*
 * Compares the look last painted with the present one, once for a run of slider changes, and asks
 * for a repaint only where they differ.
 */
#include "QuietScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <utility>

namespace lm417 {

void TQuietScrollBar::sliderChange(SliderChange /*change*/) {
    // The first change queues a check; further ones before it runs find the flag set and add none.
    if (std::exchange(CheckPending, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            CheckPending = false;
            if (!Drawn || *Drawn != Look())
                update();
        },
        Qt::QueuedConnection);
}

void TQuietScrollBar::paintEvent(QPaintEvent* event) {
    Drawn = Look();
    QScrollBar::paintEvent(event);
}

TQuietScrollBar::TLook TQuietScrollBar::Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

} // namespace lm417
