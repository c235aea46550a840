/*
 * Every method works on whichever of two arrays IsWide selects; the other one stays empty, and
 * only push_back and Set can cause the switch to full width.
 */
#include "LineTable.h"

#include <algorithm>

namespace lm417 {

// Capped at 32 bits whatever is passed, since the narrowing casts below check nothing themselves.
TLineTable::TLineTable(std::size_t narrowLimit)
    : Limit(std::min<std::size_t>(narrowLimit, std::numeric_limits<std::uint32_t>::max())) {}

void TLineTable::push_back(std::size_t start) {
    if (!IsWide && start > Limit)
        Widen();
    if (IsWide)
        Wide.push_back(start);
    else
        Narrow.push_back(static_cast<std::uint32_t>(start));
}

void TLineTable::pop_back() {
    if (IsWide)
        Wide.pop_back();
    else
        Narrow.pop_back();
}

void TLineTable::Set(std::size_t slot, std::size_t start) {
    if (!IsWide && start > Limit)
        Widen();
    if (IsWide)
        Wide[slot] = start;
    else
        Narrow[slot] = static_cast<std::uint32_t>(start);
}

void TLineTable::EraseFront(std::size_t count) {
    if (IsWide)
        Wide.EraseFront(count);
    else
        Narrow.EraseFront(count);
}

// No start may be smaller than by, or it wraps: shifting by 10 turns 10 and 25 into 0 and 15.
void TLineTable::ShiftDown(std::size_t by) {
    if (IsWide)
        for (std::size_t& start : Wide)
            start -= by;
    else
        for (std::uint32_t& start : Narrow)
            start -= static_cast<std::uint32_t>(by);
}

void TLineTable::clear() {
    // The wide form's room goes: the next text is most likely small again.
    Wide.Release();
    Narrow.clear();
    IsWide = false;
}

void TLineTable::Widen() {
    // Reserved first: if this throws, Narrow still holds every start and IsWide is still false.
    Wide.reserve(std::max<std::size_t>(Narrow.size() * 2, 16));
    for (const std::uint32_t start : Narrow)
        Wide.push_back(start);
    Narrow.Release();
    IsWide = true;
}

} // namespace lm417
