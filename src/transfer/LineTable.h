#pragma once
// TLineTable: where each line of a TLineList starts in its bytes, kept as
// small as it can be: an unbounded split holds millions of lines of a few
// bytes each, so only the starts are kept (a line's length follows from the
// next start and its break), 32 bits each.
//
// push_back / pop_back / Set - a line's start at the end, or changed
// EraseFront                 - the first lines go
// ShiftDown                  - every start moves down, as the bytes lost their front
// Widen                      - full-width starts from now on
//
// A quarter of the room of an (offset, length) pair of size_t. Once a line
// would start beyond what 32 bits can count (the bytes grew past 4 GiB), the
// whole table turns into full-width starts and stays so until it is cleared,
// so that a larger text still works, only at twice the room. The table grows
// by remapping (TPodArray), never held twice while it grows. One thread;
// std::bad_alloc when memory runs out.

#include "PodArray.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace lm417 {

class TLineTable {
public:
    // narrowLimit: the furthest start the narrow form holds; below 32 bits
    // only so that a test can cross it without 4 GiB of bytes.
    explicit TLineTable(std::size_t narrowLimit = std::numeric_limits<std::uint32_t>::max());

    std::size_t size() const { return IsWide ? Wide.size() : Narrow.size(); }
    bool empty() const { return size() == 0; }
    std::size_t operator[](std::size_t slot) const { return IsWide ? Wide[slot] : Narrow[slot]; }
    std::size_t back() const { return (*this)[size() - 1]; }

    void push_back(std::size_t start);
    void pop_back();
    // Puts start in place of the one at slot.
    void Set(std::size_t slot, std::size_t start);
    // Removes the first count lines.
    void EraseFront(std::size_t count);
    // Every start less by: the bytes moved to the front.
    void ShiftDown(std::size_t by);
    // Empty, and narrow again.
    void clear();
    bool IsWideForm() const { return IsWide; }

private:
    void Widen();

    std::size_t Limit;
    bool IsWide = false;
    TPodArray<std::uint32_t> Narrow;
    TPodArray<std::size_t> Wide;
};

} // namespace lm417
