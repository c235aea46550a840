#pragma once
// TRepaintOnChangeScrollBar: a scroll bar that repaints only when what it
// draws changes. Every pass of the view moves its range and value by some lines of
// thousands, which leaves the slider where it was, pinned to the bottom while
// the caret follows the data; a plain scroll bar would redraw itself for each
// pass all the same. Within a pass the range grows before the value follows
// it, so the slider is looked at once the pass is over.

#include <QRect>
#include <QScrollBar>
#include <optional>

namespace lm417 {

class TRepaintOnChangeScrollBar final : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style draws from the range, page and value: the slider, and
    // whether either end is reached, which some styles show on the arrows.
    struct TLook {
        QRect Slider;
        bool AtMinimum;
        bool AtMaximum;
        bool operator==(const TLook&) const = default;
    };
    TLook Look() const;

    std::optional<TLook> Drawn;
    bool CheckPending = false;
};

} // namespace lm417
