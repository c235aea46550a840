#pragma once
// TLineList: the received text as lines, the one model of it. The transfer
// processing reads and cuts its lines; a view (ILineView) only shows them, told
// after each pass what changed. The lines are read straight from the receive
// buffer's bytes (TByteStore), so the text is held once, not once more here.
//
// Load       - reads every line anew
// Reload     - the bytes lost their front and grew at the end: reads only the two ends
// IndexOf    - the first line from a place on that equals a text, ignoring ASCII case
// Line       - one line's bytes
// Offset     - where a line starts among the bytes
// Add        - a line of its own at the end, not among the bytes ("Done.")
// DeleteFirst- the first line goes from the lines (the bytes stay as they are)
// TakeChange - what changed since the last call, for a view to show it
//
// Only where each line starts is kept (TLineTable), 32 bits each, since an
// unbounded split's lines are a few bytes each: a line ends where the break
// before the next one begins, and the last line's length is kept apart.
// Bytes that leave the buffer's front stay in memory (TByteStore retains
// them) while lines read from them are still shown, and are let go at the
// next load, or once they are more than half of what is held. A list made
// without a store keeps bytes of its own (tests, benchmarks).

#include "ByteStore.h"
#include "LineTable.h"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace lm417 {

// The lines' change since a view last showed them: with Reloaded, show every
// line anew; else the first Gone lines went whole, the line now first lost
// FirstCut bytes at its front, the last line shown may have grown at its end,
// and every line after it is new.
struct TLineChange {
    bool Reloaded = false;
    std::size_t Gone = 0;
    std::size_t FirstCut = 0;
};

class TLineList {
public:
    // Lines over bytes of the list's own.
    TLineList() : Store(&Own) {}
    // narrowLimit: see TLineTable; for tests only.
    explicit TLineList(std::size_t narrowLimit) : Store(&Own), Lines(narrowLimit) {}
    // Lines over bytes, which must outlive the list.
    explicit TLineList(TByteStore& bytes) : Store(&bytes) {}
    TLineList(const TLineList&) = delete;
    TLineList& operator=(const TLineList&) = delete;

    // Reads every line of the bytes anew.
    void Load();
    // The bytes' first droppedFront bytes went since the last load, what was
    // left of them is their first unchangedPrefix bytes now, and the rest is
    // new; nothing but Load or Reload changed the lines meanwhile. Else, or
    // with 0 for unchangedPrefix, as Load. The cut may fall anywhere, inside
    // a line or between the CR and LF of a break.
    void Reload(std::size_t unchangedPrefix, std::size_t droppedFront);
    // For a list of its own bytes: replaces them, then as above.
    void Load(std::string_view bytes);
    void Reload(std::string_view bytes, std::size_t unchangedPrefix, std::size_t droppedFront);

    // Index of the first line from `from` on equal to `line` ignoring ASCII
    // letter case, or -1.
    int IndexOf(std::string_view line, int from = 0) const;
    // Valid until the lines or the bytes change.
    std::string_view Line(int index) const;
    int Count() const;
    // Where line `index` starts among the bytes (from their front); their
    // size for a line added or past the last.
    std::size_t Offset(int index) const;
    void Add(std::string_view line);
    void DeleteFirst();
    TLineChange TakeChange();

    // The whole text as a save writes it: every line followed by CR LF.
    std::string Text() const;

private:
    std::string_view At(std::size_t slot) const;
    std::size_t Length(std::size_t slot) const;
    std::size_t TableLines() const { return Lines.size() - First; }
    // Splits the bytes into lines from offset on; its first clean bytes are
    // known to hold no break.
    void Parse(std::size_t offset, std::size_t clean = 0);
    // The text now starts at cut: the lines before it go, the one it falls
    // in loses its front.
    void CutFront(std::size_t cut);
    // Lets the bytes ahead of the text go once they are most of what is held.
    void Compact();
    void LineGone();

    TByteStore Own;
    TByteStore* Store;
    // The text is the store's bytes from Base to End, counted from the first
    // byte held (retained ones included).
    std::size_t Base = 0;
    std::size_t End = 0;
    TLineTable Lines;
    std::size_t LastLength = 0;
    std::size_t First = 0; // slot of line 0 in Lines
    std::size_t TextSize = 0;
    // Lines put at the end, not read from the bytes.
    std::vector<std::string> Added;
    // Lines were added or deleted since the last load.
    bool Touched = false;
    // For TakeChange: of the lines the view shows, how many are still at the
    // front, and what went since it was told.
    std::size_t Seen = 0;
    TLineChange Change{true};
};

} // namespace lm417
