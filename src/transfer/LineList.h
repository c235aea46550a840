#pragma once
// TLineList: the plain in-memory ILineView. It stands in for the window's
// text view wherever there is no window (the splitter, the tests, the
// benchmark), so it keeps exactly what a view keeps and nothing more.
//
// Every pass reloads the whole view from a buffer of up to 160 KiB, so the
// lines live in one byte string with a table of where each starts rather
// than as thousands of small strings; deleting the first line only moves the
// start of the table. Only the starts are kept (TLineTable), since an
// unbounded split's lines are a few bytes each: a line ends where the break
// before the next one begins, and the last line's length is kept apart.

#include "ByteStore.h"
#include "LineTable.h"
#include "LineView.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lm417 {

class TLineList final : public ILineView {
public:
    TLineList() = default;
    // narrowLimit: see TLineTable; for tests only.
    explicit TLineList(std::size_t narrowLimit) : Lines(narrowLimit) {}

    void BeginUpdate() override;
    void EndUpdate() override;
    void ApplyViewSettings() override {}

    void Load(std::string_view bytes) override;
    // Cuts the lines at the front and parses only the last line again and
    // what follows it.
    void Reload(std::string_view bytes, std::size_t unchangedPrefix,
                std::size_t droppedFront) override;
    int IndexOf(std::string_view line, int from = 0) const override;
    std::string Line(int index) const override;
    int Count() const override;
    void Add(std::string_view line) override;
    void DeleteFirst() override;

    // The caret is an offset into Text(), as a save would write it.
    void CaretToStart() override { CaretPos = 0; }
    void CaretToEndAndScroll() override { CaretPos = TextSize; }

    // The whole text as a save writes it: every line followed by CR LF.
    std::string Text() const;
    std::size_t Caret() const { return CaretPos; }
    // How deep the update bracket is open; 0 outside a pass.
    int UpdateDepth() const { return Depth; }

private:
    std::string_view At(std::size_t slot) const;
    std::size_t Length(std::size_t slot) const;
    // Splits Bytes into lines from offset on; its first clean bytes are known
    // to hold no break.
    void Parse(std::size_t offset, std::size_t clean = 0);
    // The text now starts at Bytes[cut]: the lines before it go, the one it
    // falls in loses its front.
    void CutFront(std::size_t cut);
    // Moves the text to the start of Bytes once most of Bytes is cut off.
    void Compact();

    // The text is Bytes from Base on; spans count from the start of Bytes.
    TByteStore Bytes;
    std::size_t Base = 0;
    TLineTable Lines;
    std::size_t LastLength = 0;
    std::size_t First = 0; // slot of line 0 in Lines
    std::size_t TextSize = 0;
    std::size_t CaretPos = 0;
    int Depth = 0;
    // Lines were added or deleted since the last load.
    bool Touched = false;
};

} // namespace lm417
