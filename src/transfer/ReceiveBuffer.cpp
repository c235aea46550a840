#include "ReceiveBuffer.h"

#include "Markers.h"

#include <algorithm>

namespace lm417 {

std::size_t TReceiveBuffer::Append(std::span<const std::uint8_t> chunk, bool subDecided) {
    const std::size_t oldSize = Bytes.size();
    const bool loneNul = oldSize == 1 && Bytes.front() == 0;
    Bytes.append(chunk);
    // A lone NUL kept from the last chunk is the only older one.
    RemoveNulBytes(loneNul ? 0 : oldSize);
    const std::size_t from = loneNul && !Bytes.empty() && Bytes.front() != 0 ? 0 : oldSize;
    if (Bytes.size() > from)
        BreakGluedMarkers(from, subDecided);
    return from;
}

void TReceiveBuffer::RemoveNulBytes(std::size_t from) {
    // A lone byte stays, even NUL, until the next chunk joins it.
    if (Bytes.size() < 2)
        return;
    const auto start = Bytes.begin() + static_cast<std::ptrdiff_t>(from);
    const auto kept = std::remove(start, Bytes.end(), std::uint8_t{0});
    if (kept == Bytes.end())
        return;
    Bytes.Truncate(static_cast<std::size_t>(kept - Bytes.begin()));
    // Only a lone NUL at the front lies before what the view has.
    if (from < ViewLoadedBytes)
        ViewChanged();
}

void TReceiveBuffer::BreakGluedMarkers(std::size_t from, bool subDecided) {
    const auto isBreak = [](std::uint8_t b) { return b == '\r' || b == '\n'; };
    // Whether Bytes[at] starts a line.
    const auto lineStart = [&](std::size_t at) { return at == 0 || isBreak(Bytes[at - 1]); };
    // Only a SUB among the new bytes, or one of the last two before them, can
    // be glued to one of them.
    const auto scanFrom = Bytes.begin() + static_cast<std::ptrdiff_t>(from >= 2 ? from - 2 : 0);
    if (!subDecided && std::find(scanFrom, Bytes.end(), SubByte) == Bytes.end())
        return;
    const std::vector<std::uint8_t> fresh(Bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                          Bytes.end());
    Bytes.Truncate(from);
    for (const std::uint8_t b : fresh) {
        const std::size_t n = Bytes.size();
        bool breakFirst = false;
        if (!isBreak(b) && n > 0) {
            if (Bytes[n - 1] == SubByte && lineStart(n - 1))
                // A decided SUB ended its transfer; otherwise only FS may follow.
                breakFirst = (subDecided && n == from) || b != MultiFileMark;
            else if (n > 1 && Bytes[n - 1] == MultiFileMark && Bytes[n - 2] == SubByte &&
                     lineStart(n - 2))
                breakFirst = true;
        }
        if (breakFirst) {
            InsertedBreaks.push_back(n);
            Bytes.push_back('\r');
            Bytes.push_back('\n');
        }
        Bytes.push_back(b);
    }
}

void TReceiveBuffer::DropFront(std::size_t count) {
    count = std::min(count, Bytes.size());
    Bytes.EraseFront(count);
    // While in sync, the next load tells the view to cut these bytes from its
    // front too, so that it need not compare its lines to find what changed.
    if (count < ViewLoadedBytes) {
        ViewLoadedBytes -= count;
        ViewDroppedBytes += count;
    } else {
        ViewChanged();
    }
    std::erase_if(InsertedBreaks, [count](std::size_t at) { return at < count; });
    for (std::size_t& at : InsertedBreaks)
        at -= count;
}

void TReceiveBuffer::Clear() {
    Bytes.clear();
    InsertedBreaks.clear();
    ViewChanged();
}

bool TReceiveBuffer::BreakInsertedAt(std::size_t at) const {
    return std::binary_search(InsertedBreaks.begin(), InsertedBreaks.end(), at);
}

void TReceiveBuffer::LoadInto(ILineView& view) {
    view.Reload(Bytes.Chars(), ViewLoadedBytes, ViewDroppedBytes);
    ViewLoadedBytes = Bytes.size();
    ViewDroppedBytes = 0;
}

void TReceiveBuffer::ViewChanged() {
    ViewLoadedBytes = 0;
    ViewDroppedBytes = 0;
}

} // namespace lm417
