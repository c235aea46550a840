#include "ReceiveBuffer.h"

#include "LineList.h"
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
    if (CountingDropped) {
        // Kept bytes move down over the NUL bytes; each run of them is noted
        // ahead of the byte that follows it.
        std::size_t to = from;
        std::size_t run = 0;
        for (std::size_t at = from; at < Bytes.size(); ++at) {
            if (Bytes[at] == 0) {
                ++run;
                continue;
            }
            if (run > 0) {
                NoteDroppedNuls(to, run);
                run = 0;
            }
            Bytes.begin()[to++] = Bytes[at];
        }
        if (run > 0)
            NoteDroppedNuls(to, run);
        if (to == Bytes.size())
            return;
        Bytes.Truncate(to);
        if (from < ViewLoadedBytes)
            ViewChanged();
        return;
    }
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
    // Only a SUB among the new bytes, or one of the last two before them, can
    // be glued to one of them.
    const auto scanFrom = Bytes.begin() + static_cast<std::ptrdiff_t>(from >= 2 ? from - 2 : 0);
    if (!subDecided && std::find(scanFrom, Bytes.end(), SubByte) == Bytes.end())
        return;
    const std::vector<std::uint8_t> fresh(Bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                          Bytes.end());
    Bytes.Truncate(from);
    const std::size_t breaksBefore = InsertedBreaks.size();
    // A break can only go in before the first new byte or one that follows a
    // SUB or FS: the bytes between are copied as they stand, in one go.
    const auto follows = [](std::uint8_t b) { return b == SubByte || b == MultiFileMark; };
    const std::span<const std::uint8_t> all(fresh);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < fresh.size();) {
        Bytes.append(all.subspan(copied, i - copied));
        copied = i;
        const std::uint8_t b = fresh[i];
        const std::size_t n = Bytes.size();
        bool breakFirst = false;
        if (!isBreak(b) && n > 0) {
            const std::string_view kept = Bytes.Chars();
            if (SubStartsLine(kept, n - 1))
                // A decided SUB ended its transfer; otherwise only FS may follow.
                breakFirst = (subDecided && n == from) || b != MultiFileMark;
            else if (n > 1 && Bytes[n - 1] == MultiFileMark && SubStartsLine(kept, n - 2))
                breakFirst = true;
        }
        if (breakFirst) {
            InsertedBreaks.push_back(n);
            Bytes.push_back('\r');
            Bytes.push_back('\n');
        }
        const auto next =
            std::find_if(fresh.begin() + static_cast<std::ptrdiff_t>(i), fresh.end(), follows);
        i = next == fresh.end() ? fresh.size() : static_cast<std::size_t>(next - fresh.begin()) + 1;
    }
    Bytes.append(all.subspan(copied));
    // NUL bytes dropped among the new ones move behind the breaks put in
    // ahead of them.
    if (CountingDropped && InsertedBreaks.size() > breaksBefore) {
        std::size_t shift = 0;
        std::size_t next = breaksBefore;
        for (TDroppedNuls& nuls : DroppedNuls) {
            if (nuls.At < from)
                continue;
            // Breaks are at their new index; one put in before the byte at
            // old index i sits at i plus the breaks before it.
            while (next < InsertedBreaks.size() && InsertedBreaks[next] <= nuls.At + shift) {
                shift += 2;
                ++next;
            }
            nuls.At += shift;
        }
    }
}

void TReceiveBuffer::NoteDroppedNuls(std::size_t at, std::size_t count) {
    if (!DroppedNuls.empty() && DroppedNuls.back().At == at)
        DroppedNuls.back().Count += count;
    else
        DroppedNuls.push_back({at, count});
}

std::size_t TReceiveBuffer::ReceivedFor(std::size_t count) const {
    if (!CountingDropped)
        return count;
    std::size_t received = count;
    for (const std::size_t at : InsertedBreaks) {
        if (at >= count)
            break;
        received -= std::min<std::size_t>(2, count - at);
    }
    for (const TDroppedNuls& nuls : DroppedNuls) {
        if (nuls.At >= count)
            break;
        received += nuls.Count;
    }
    return received;
}

void TReceiveBuffer::CountDropped(bool on) {
    CountingDropped = on;
    if (!on)
        DroppedNuls.clear();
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
    std::erase_if(DroppedNuls, [count](const TDroppedNuls& nuls) { return nuls.At < count; });
    for (TDroppedNuls& nuls : DroppedNuls)
        nuls.At -= count;
}

void TReceiveBuffer::Clear() {
    Bytes.clear();
    InsertedBreaks.clear();
    DroppedNuls.clear();
    ViewChanged();
}

bool TReceiveBuffer::BreakInsertedAt(std::size_t at) const {
    return std::binary_search(InsertedBreaks.begin(), InsertedBreaks.end(), at);
}

void TReceiveBuffer::LoadInto(TLineList& lines) {
    if (ViewLoadedBytes > 0)
        lines.Reload(ViewLoadedBytes, ViewDroppedBytes);
    else
        lines.Load();
    ViewLoadedBytes = Bytes.size();
    ViewDroppedBytes = 0;
}

void TReceiveBuffer::ViewChanged() {
    ViewLoadedBytes = 0;
    ViewDroppedBytes = 0;
}

} // namespace lm417
