#pragma once
// TLineTable: where each line of a TLineList lies in its bytes, as (offset,
// length) pairs. An unbounded split holds millions of lines of a few bytes
// each, so the pairs are kept in 32 bits each, half the room of two size_t;
// once a line would end beyond what 32 bits can count (the bytes grew past
// 4 GiB), the whole table turns into full-width pairs and stays so until it
// is cleared, so that a larger text still works, only at twice the room.
// The table grows by remapping (TPodArray), never held twice while it grows.
// One thread; no errors beyond the containers' own (std::bad_alloc).

#include "PodArray.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace lm417 {

class TLineTable {
public:
    struct TSpan {
        std::size_t Offset;
        std::size_t Length;
        bool operator==(const TSpan&) const = default;
    };

    // narrowLimit: the furthest end a line may have in the narrow form; below
    // 32 bits only so that a test can cross it without 4 GiB of bytes.
    explicit TLineTable(std::size_t narrowLimit = std::numeric_limits<std::uint32_t>::max());

    std::size_t size() const { return IsWide ? Wide.size() : Narrow.size(); }
    bool empty() const { return size() == 0; }
    TSpan operator[](std::size_t slot) const {
        if (IsWide)
            return Wide[slot];
        return {Narrow[slot].Offset, Narrow[slot].Length};
    }
    TSpan back() const { return (*this)[size() - 1]; }

    void push_back(TSpan line);
    void pop_back();
    // Puts line in place of the one at slot.
    void Set(std::size_t slot, TSpan line);
    // Removes the first count lines.
    void EraseFront(std::size_t count);
    // Every line's offset less by: its bytes moved to the front.
    void ShiftDown(std::size_t by);
    // Empty, and narrow again.
    void clear();
    bool IsWideForm() const { return IsWide; }

private:
    struct TNarrowSpan {
        std::uint32_t Offset;
        std::uint32_t Length;
    };
    bool Fits(TSpan line) const {
        return line.Length <= Limit && line.Offset <= Limit - line.Length;
    }
    void Widen();

    std::size_t Limit;
    bool IsWide = false;
    TPodArray<TNarrowSpan> Narrow;
    TPodArray<TSpan> Wide;
};

} // namespace lm417
