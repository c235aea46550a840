#include "LineTable.h"

#include <algorithm>

namespace lm417 {

TLineTable::TLineTable(std::size_t narrowLimit)
    : Limit(std::min<std::size_t>(narrowLimit, std::numeric_limits<std::uint32_t>::max())) {}

void TLineTable::push_back(TSpan line) {
    if (!IsWide && !Fits(line))
        Widen();
    if (IsWide)
        Wide.push_back(line);
    else
        Narrow.push_back(
            {static_cast<std::uint32_t>(line.Offset), static_cast<std::uint32_t>(line.Length)});
}

void TLineTable::pop_back() {
    if (IsWide)
        Wide.pop_back();
    else
        Narrow.pop_back();
}

void TLineTable::Set(std::size_t slot, TSpan line) {
    if (!IsWide && !Fits(line))
        Widen();
    if (IsWide)
        Wide[slot] = line;
    else
        Narrow[slot] = {static_cast<std::uint32_t>(line.Offset),
                        static_cast<std::uint32_t>(line.Length)};
}

void TLineTable::EraseFront(std::size_t count) {
    if (IsWide)
        Wide.EraseFront(count);
    else
        Narrow.EraseFront(count);
}

void TLineTable::ShiftDown(std::size_t by) {
    if (IsWide)
        for (TSpan& line : Wide)
            line.Offset -= by;
    else
        for (TNarrowSpan& line : Narrow)
            line.Offset -= static_cast<std::uint32_t>(by);
}

void TLineTable::clear() {
    // The wide form's room goes: the next text is most likely small again.
    Wide.Release();
    Narrow.clear();
    IsWide = false;
}

void TLineTable::Widen() {
    Wide.reserve(std::max<std::size_t>(Narrow.size() * 2, 16));
    for (const TNarrowSpan& line : Narrow)
        Wide.push_back({line.Offset, line.Length});
    Narrow.Release();
    IsWide = true;
}

} // namespace lm417
