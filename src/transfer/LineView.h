#pragma once
// The transfer processing sees the text view only through these operations, so
// that one algorithm drives both the window's view and a plain list of lines.
//
// Text is single-byte: every std::string here holds the bytes as received, one
// char per byte. Lines are numbered from 0 and never hold their line break.

#include <cstddef>
#include <string>
#include <string_view>

namespace lm417 {

class ILineView {
public:
    virtual ~ILineView() = default;

    // Brackets one pass: a view may defer showing its changes until EndUpdate.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;

    // Tabs accepted as text, six tab stops 60 points apart, plain text.
    virtual void ApplyViewSettings() = 0;

    // Replaces the whole content. CR LF, a lone CR and a lone LF each end a
    // line; a break after the last line does not start another, empty one.
    virtual void Load(std::string_view bytes) = 0;
    // Load, told how the new text came from the one the view was last loaded
    // with: that text's first droppedFront bytes were cut off and what is
    // left of it is exactly the first unchangedPrefix bytes of `bytes`, the
    // rest being appended, and nothing has changed the view since. 0 for
    // unchangedPrefix when that is not so. The cut may fall anywhere, inside
    // a line or between the CR and LF of a break. A view may then take in only
    // the two ends; the outcome must be what Load gives.
    virtual void Reload(std::string_view bytes, std::size_t /*unchangedPrefix*/,
                        std::size_t /*droppedFront*/) {
        Load(bytes);
    }

    // Index of the first line from `from` on equal to `line` ignoring ASCII
    // letter case, or -1.
    virtual int IndexOf(std::string_view line, int from = 0) const = 0;
    virtual std::string Line(int index) const = 0;
    virtual int Count() const = 0;
    virtual void Add(std::string_view line) = 0;
    virtual void DeleteFirst() = 0;

    virtual void CaretToStart() = 0;
    // Caret to the end of the text, scrolled into sight.
    virtual void CaretToEndAndScroll() = 0;
};

} // namespace lm417
