/*
 * Turns the byte offset of a gap into a line number to see which part it spoils, and shifts the
 * offsets when the buffer loses its front. The lines and bytes passed in must show the same text,
 * or the gap lands in the wrong part.
 */
#include "TransferGaps.h"

#include "LineText.h"
#include "Markers.h"
#include "TransferHeader.h"

#include <algorithm>
#include <utility>

namespace lm417 {

bool TTransferGaps::FallsIn(const TLineList& lines, std::string_view bytes, const TPartLines& part,
                            const std::function<void(const std::string&)>& tell) {
    for (TGap& gap : Gaps) {
        if (!gap.InTransfer)
            continue;
        // The line the gap falls in, or the one that starts at it.
        auto line = static_cast<int>(LinesEndingWithin(bytes, gap.At));
        if (line < lines.Count() && gap.At > 0) {
            const std::string_view text = lines.Line(line);
            const char before = bytes[gap.At - 1];
            if ((text == MorePartsMarker || text == LastPartMarker) &&
                (before == static_cast<char>(SubByte) ||
                 before == static_cast<char>(MultiFileMark) ||
                 (before == '\r' && gap.At < bytes.size() && bytes[gap.At] == '\n')))
                ++line;
        }
        if (line < part.First || line > part.Marker)
            continue;
        // Told is set even when tell is empty. A gap on the naming line itself gives an empty
        // name, since the bytes there may not be the real ones.
        if (!std::exchange(gap.Told, true) && tell)
            tell(part.HasLines() && line > part.NameLine()
                     ? std::string(lines.Line(part.NameLine()).substr(0, LongestTransferName))
                     : std::string());
        return true;
    }
    return false;
}

void TTransferGaps::MoveUp(std::size_t count, bool inTransfer) {
    // Gaps before the cut go first, or the unsigned subtraction below would wrap. With count 100,
    // gaps at 40, 100 and 130 become 0 and 30.
    std::erase_if(Gaps, [&](const TGap& gap) { return gap.At < count; });
    for (TGap& gap : Gaps) {
        if (gap.At == count && !inTransfer)
            gap.InTransfer = false;
        gap.At -= count;
    }
}

std::vector<TTransferGaps::TMissing> TTransferGaps::Missing() const {
    std::vector<TMissing> missing;
    for (const TGap& gap : Gaps)
        missing.push_back({gap.At, gap.Count});
    return missing;
}

} // namespace lm417
