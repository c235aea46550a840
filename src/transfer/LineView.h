#pragma once
// ILineView: what shows the received lines (the window's text view). The
// lines are the transfer processing's (TLineList); a view only shows them and
// is never asked about them.
//
// ApplyViewSettings - data came: tabs are text from now on
// Show              - shows what changed in the lines; the caret goes to the end
//
// Text is single-byte: every line holds the bytes as received, one char per
// byte, without its line break.

#include "LineList.h"

namespace lm417 {

class ILineView {
public:
    virtual ~ILineView() = default;

    // Tabs accepted as text, six tab stops 60 points apart, plain text.
    virtual void ApplyViewSettings() = 0;
    // The lines changed as `change` says since the last Show (or this is the
    // first): the view shows them as they are now, its caret at the end of
    // the text, scrolled into sight. A view that the user edited since shows
    // them all anew.
    virtual void Show(const TLineList& lines, const TLineChange& change) = 0;
};

} // namespace lm417
