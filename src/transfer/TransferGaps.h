#pragma once
// TTransferGaps: where bytes of the line went missing among those held. A
// part that a gap inside a multi-file transfer falls in is not whole, so it
// must not be saved as if it were: it is passed over, as a cut part is, and
// its name is told once. A gap outside a transfer is no part's, but may have
// taken a transfer's start.
//
// Add        - bytes went missing at an offset into the receive buffer
// FallsIn    - whether a gap falls in a part; tells the part's name the first time
// First      - where the oldest gap is
// Missing    - every gap: where, and how many bytes
// DropFront  - the buffer lost its front: the gaps move with it
// BreakPutIn - a break not received was put in where a gap is: the gap goes behind it
// Clear      - nothing is held any more
//
// A gap right behind a marker's SUB (or its FS, or between the break's CR
// and LF) falls in the part after the marker: the part before is whole.

#include "LineList.h"
#include "PartWalk.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lm417 {

class TTransferGaps {
public:
    // inTransfer: a multi-file transfer was in progress.
    void Add(std::size_t at, std::uint64_t count, bool inTransfer) {
        Gaps.push_back({at, count, inTransfer});
    }
    bool empty() const { return Gaps.empty(); }
    // The oldest gap's offset; only when not empty.
    std::size_t First() const { return Gaps.front().At; }
    struct TMissing {
        std::size_t At;
        std::uint64_t Count;
    };
    std::vector<TMissing> Missing() const;
    // bytes are the lines' bytes; tell gets what the part's naming line held
    // (at most six bytes), empty when that line came after the gap.
    bool FallsIn(const TLineList& lines, std::string_view bytes, const TPartLines& part,
                 const std::function<void(const std::string&)>& tell);
    // The first count bytes went; inTransfer: a transfer goes on at the new
    // front, so a gap there falls in its part; else it is no part's, and
    // only says that what followed may have lost its start.
    void DropFront(std::size_t count, bool inTransfer) {
        if (!Gaps.empty())
            MoveUp(count, inTransfer);
    }
    // A break of size bytes was put in at at, ahead of a gap there.
    void BreakPutIn(std::size_t at, std::size_t size) {
        for (TGap& gap : Gaps)
            gap.At += gap.At == at ? size : 0;
    }
    void Clear() { Gaps.clear(); }

private:
    void MoveUp(std::size_t count, bool inTransfer);

    // Oldest first: how many bytes, whether a transfer was in progress, and
    // whether the part around it was told.
    struct TGap {
        std::size_t At;
        std::uint64_t Count;
        bool InTransfer;
        bool Told = false;
    };
    std::vector<TGap> Gaps;
};

} // namespace lm417
