/*
 * Slider changes queue one later comparison of Look with Drawn, which paintEvent keeps current.
 */
#include "RepaintOnChangeScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <utility>

namespace lm417 {

void TRepaintOnChangeScrollBar::sliderChange(SliderChange /*change*/) {
    if (std::exchange(CheckPending, true))
        return;
    // Queued, so range and value have both settled when the look is taken; a direct call would
    // compare a half-made change.
    QMetaObject::invokeMethod(
        this,
        [this] {
            CheckPending = false;
            // Drawn is empty until the first paint, and then an update is always asked for.
            if (!Drawn || *Drawn != Look())
                update();
        },
        Qt::QueuedConnection);
}

void TRepaintOnChangeScrollBar::paintEvent(QPaintEvent* event) {
    Drawn = Look();
    QScrollBar::paintEvent(event);
}

TRepaintOnChangeScrollBar::TLook TRepaintOnChangeScrollBar::Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

} // namespace lm417
