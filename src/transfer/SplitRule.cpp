#include "SplitRule.h"

#include "LineText.h"
#include "TransferHeader.h"

#include <algorithm>

namespace lm417 {

std::optional<int> TSplitRule::Finished(const TLineList& lines, bool subAwaits, bool lineGone) {
    if (lineGone)
        return lines.IndexOf(LastPartMarker, 0);
    const int last = lines.IndexOf(LastPartMarker, Places.LastPart);
    // The last line may still grow, so it is looked at again next time; a
    // marker found stays in reach for a split that is retried.
    Places.LastPart = last >= 0 ? last : std::max(0, lines.Count() - 1);
    if (last < 0 || (last == lines.Count() - 1 && subAwaits))
        return std::nullopt;
    return last;
}

void TSplitRule::PlanPart(const TLineList& lines, const TPartLines& part, std::string& name,
                          TSplitWrite& write) {
    if (!part.HasLines()) {
        // Nothing to save and no name to give; move past the marker all the same.
        name = FallbackName;
        write.Parts.push_back(Unsaved(part.Marker, name));
        return;
    }
    // Named on the disk's thread, as its job comes (SplitWrite.h).
    write.Parts.push_back(
        {part.Marker,
         {},
         {},
         part.FirstSaved(),
         part.LastSaved(),
         {},
         true,
         std::string(lines.Line(part.NameLine()).substr(0, LongestTransferName))});
}

std::optional<TNotSplit> TSplitRule::NewlyUnsplit(const TLineList& lines, bool transferAtFront,
                                                  bool subAwaits,
                                                  std::optional<std::size_t> firstGap) {
    if (!CheckUnsplit)
        return std::nullopt;
    CheckUnsplit = false;
    if (Told || transferAtFront)
        return std::nullopt;
    // A transfer's first line, or the marker of a part of one that Clear or
    // other bytes cut in the middle.
    const int fs = lines.IndexOf(TransferStartLine, Places.TransferStart);
    const int more = lines.IndexOf(MorePartsMarker, Places.TransferStart);
    const int start = fs < 0 ? more : (more < 0 ? fs : std::min(fs, more));
    // The last line may still grow into one, so it is looked at again next time.
    Places.TransferStart = start >= 0 ? start : std::max(0, lines.Count() - 1);
    if (start < 0)
        return std::nullopt;
    const int sub = lines.IndexOf(LastPartMarker, start + 1);
    // A SUB at the very end may still turn into a more-parts marker.
    if (sub < 0 || (sub == lines.Count() - 1 && subAwaits))
        return std::nullopt;
    Told = true;
    return firstGap && StartLostBefore(lines, start, *firstGap) ? TNotSplit::StartLost
                                                                : TNotSplit::BytesAhead;
}

bool TSplitRule::StartLostBefore(const TLineList& lines, int start, std::size_t firstGap) {
    // No line before start is a transfer's first line or a more-parts
    // marker, so a marker after the first gap came without its start.
    if (firstGap > lines.Offset(start))
        return false;
    if (lines.Line(start) == MorePartsMarker)
        return true;
    int last = -1;
    for (int sub = lines.IndexOf(LastPartMarker); sub >= 0 && sub < start;
         sub = lines.IndexOf(LastPartMarker, sub + 1))
        last = sub;
    return last >= 0 && lines.Offset(last) >= firstGap;
}

std::size_t TSplitRule::LastPartEndWithin(std::string_view bytes, std::size_t count) {
    // Glued markers have their break by now, so a SUB that starts a line and
    // is not followed by FS ends the transfer.
    const std::string_view within = bytes.substr(0, count);
    constexpr char sub = static_cast<char>(SubByte);
    for (std::size_t i = within.find(sub); i != std::string_view::npos;
         i = within.find(sub, i + 1)) {
        if (SubStartsLine(bytes, i) && bytes[i + 1] != static_cast<char>(MultiFileMark))
            return i + 1;
    }
    return 0;
}

void TSplitRule::Resume(TSearched before, int gone, std::string_view front) {
    // The lines kept move up; the one the cut fell in has lost its front, so
    // it may read as a marker now and is searched again.
    Places.LastPart = std::max(0, before.LastPart - gone);
    Places.TransferStart = std::max(0, before.TransferStart - gone);
    if (FirstLineIs(front, LastPartMarker) || FirstLineIs(front, MorePartsMarker))
        Places.LastPart = 0;
    if (FirstLineIs(front, TransferStartLine) || FirstLineIs(front, MorePartsMarker))
        Places.TransferStart = 0;
}

} // namespace lm417
