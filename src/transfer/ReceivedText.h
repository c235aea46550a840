#pragma once
// TReceivedText: the bytes received, the lines read from them, and what a
// view is told of them. The text is held once: the lines are read straight
// from the receive buffer's bytes. A view only shows the lines: it is told
// once a pass, at the end of the outermost one, just what changed since it
// was told last, and never asked anything.
//
// Append      - a chunk in: NUL bytes dropped, a break after each glued marker
// DropFront   - the first bytes went (a split took them, or the trim)
// Clear       - nothing held
// Load        - reads the lines from the bytes; only the two ends while in step
// TakeLines   - the first lines went with a split; their bytes go with DropFront
// AddLine     - a line of its own at the end, not among the bytes ("Done.")
// TPass       - one pass: the view is shown the lines as it ends, on every way out
// DataCame    - data came: the view takes tabs as text from now on
//
// Lines read from the bytes stay in step with them while nothing but new
// bytes at the end and a dropped front changed them (InStep); a line taken
// or added, or Clear, puts them out of step, and the next load reads them
// all anew.

#include "LineList.h"
#include "LineView.h"
#include "ReceiveBuffer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lm417 {

class TReceivedText {
public:
    // view may be null (nothing shows the lines); it must outlive the text.
    TReceivedText(ILineView* view, std::size_t room)
        : View(view), Buffer(room), TextLines(Buffer.Store()) {}
    TReceivedText(const TReceivedText&) = delete;
    TReceivedText& operator=(const TReceivedText&) = delete;

    const TReceiveBuffer& Bytes() const { return Buffer; }
    const TLineList& Lines() const { return TextLines; }
    bool InStep() const { return Buffer.ViewInSync(); }

    // Returns where the new bytes start; subDecided: see TReceiveBuffer::Append.
    std::size_t Append(std::span<const std::uint8_t> chunk, bool subDecided) {
        return Buffer.Append(chunk, subDecided);
    }
    void DropFront(std::size_t count) { Buffer.DropFront(count); }
    void Clear() { Buffer.Clear(); }
    void Load() { Buffer.LoadInto(TextLines); }
    void TakeLines(int count) {
        for (int i = 0; i < count; ++i)
            TextLines.DeleteFirst();
        Buffer.ViewChanged();
    }
    void AddLine(std::string_view line) {
        TextLines.Add(line);
        Buffer.ViewChanged();
    }
    // Keeps where NUL bytes were dropped (TReceiveBuffer::CountDropped).
    void CountDropped(bool on) { Buffer.CountDropped(on); }

    void DataCame() {
        if (View != nullptr)
            View->ApplyViewSettings();
    }

    class TPass {
    public:
        explicit TPass(TReceivedText& text) : Text(text) { ++Text.Passes; }
        ~TPass() {
            if (--Text.Passes == 0 && Text.View != nullptr)
                Text.View->Show(Text.TextLines, Text.TextLines.TakeChange());
        }
        TPass(const TPass&) = delete;
        TPass& operator=(const TPass&) = delete;

    private:
        TReceivedText& Text;
    };

private:
    ILineView* View;
    TReceiveBuffer Buffer;
    TLineList TextLines;
    // Passes open; the view is shown the lines when the last one ends.
    int Passes = 0;
};

} // namespace lm417
