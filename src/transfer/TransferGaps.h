#pragma once
// TTransferGaps: where bytes of the line went missing inside a multi-file
// transfer. A part that a gap falls in is not whole, so it must not be
// saved as if it were: it is passed over, as a cut part is, and its name is
// told once.
//
// Add       - bytes went missing at an offset into the receive buffer
// FallsIn   - whether a gap falls in a part; tells the part's name the first time
// DropFront - the buffer lost its front: the gaps move with it
// Clear     - nothing is held any more
//
// A gap right behind a marker's SUB (or its FS, or between the break's CR
// and LF) falls in the part after the marker: the part before is whole.

#include "LineList.h"
#include "PartWalk.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lm417 {

class TTransferGaps {
public:
    void Add(std::size_t at) { Gaps.push_back({at}); }
    bool empty() const { return Gaps.empty(); }
    // bytes are the lines' bytes; tell gets what the part's naming line held
    // (at most six bytes), empty when that line came after the gap.
    bool FallsIn(const TLineList& lines, std::string_view bytes, const TPartLines& part,
                 const std::function<void(const std::string&)>& tell);
    // The first count bytes went; inTransfer: a transfer goes on at the new
    // front, so a gap there falls in its part; else it only came before
    // whatever follows.
    void DropFront(std::size_t count, bool inTransfer) {
        if (!Gaps.empty())
            MoveUp(count, inTransfer);
    }
    void Clear() { Gaps.clear(); }

private:
    void MoveUp(std::size_t count, bool inTransfer);

    // Oldest first, and whether the part around each was told.
    struct TGap {
        std::size_t At;
        bool Told = false;
    };
    std::vector<TGap> Gaps;
};

} // namespace lm417
