#pragma once
// TSplitRule: when a transfer in the lines has fully arrived and is split,
// which of its parts get a file, and when a transfer stands in the lines that
// will not be split. It reads the lines and decides; what is written, held
// and told is the processor's. The decisions must not depend on where a poll
// cut the stream.
//
// Finished          - the first transfer's last-part marker line, once it has fully arrived
// Plan              - its parts, each with a file to write or passed over
// MayStandUnsplit   - a SUB came in or a split ended: NewlyUnsplit is due
// NewlyUnsplit      - a whole transfer stands unsplit: why, once a transfer
// LastPartEndWithin - just past the first last-part marker among the first bytes (for the trim)
// Searched / Resume - where the searches stand, and going on after the trim moved the lines
// ForgetSearches    - the lines moved or changed: search again from the first line
//
// The rule, whatever the chunking:
// - A SUB at the start of a line ends its line: followed by FS it is a
//   more-parts marker, which the FS ends in turn; followed by any other byte
//   than a line break it is a last-part marker (the receive buffer puts a
//   break after such a marker where the stream had none).
// - A lone SUB that is the very last byte received may be the first half of
//   a more-parts marker: nothing ending there is split until it is decided.
// - A split handles one transfer: the parts up to the first last-part
//   marker. A part's file holds its lines between its first (the FS line, or
//   the line after the marker before it) and the one just before its marker,
//   and is named after the first six bytes of the first it holds; a part
//   without such lines has no file and leaves the name "File0".
// - A transfer that does not start at the front of the lines (other bytes
//   stood ahead of it) is not split, and that is told once. When bytes went
//   missing ahead of its marker with no transfer's first line between, they
//   took its start: that is the reason told.
//
// Cost: each search goes on from the line where the last one stopped (the
// one it found, or the last line, which may still grow), so a stream that
// only grows is searched once; the trim moves those places up by the lines it
// took whole, and searches again from the first line when the line it cut
// into now reads as a marker.

#include "LineList.h"
#include "Markers.h"
#include "PartWalk.h"
#include "ProcessorReports.h"
#include "SplitWrite.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lm417 {

class TSplitRule {
public:
    // Lines at the front known to hold no last-part marker, and no
    // transfer's first line or more-parts marker.
    struct TSearched {
        int LastPart = 0;
        int TransferStart = 0;
    };

    // Whether the first transfer is split now: its first last-part marker
    // line, or nothing while its last part has not come or a lone SUB at the
    // end (subAwaits) may yet turn into a more-parts marker. When the line is
    // gone (lineGone), the parts before the cut go ahead, and -1 says that no
    // last part came.
    std::optional<int> Finished(const TLineList& lines, bool subAwaits, bool lineGone);

    // Plans the parts of the first transfer, up to the last-part marker line
    // `last` (-1: every part that ends in a more-parts marker) into write.
    // passOver(part) says a part gets no file (its bytes are not whole).
    // name is the transfer's name, and what the plan leaves it.
    template <class PassOver>
    static void Plan(const TLineList& lines, int last, std::string& name, TSplitWrite& write,
                     PassOver&& passOver) {
        WalkParts(
            lines, 0,
            [&](const TPartLines& part) {
                if (passOver(part))
                    write.Parts.push_back(Unsaved(part.Marker, name));
                else
                    PlanPart(lines, part, name, write);
                write.Finished = part.Last;
                return !part.Last;
            },
            last);
        write.NameAfter = name;
    }

    // A SUB came in, or a split ended: a transfer may now stand unsplit.
    void MayStandUnsplit() { CheckUnsplit = true; }
    bool UnsplitCheckDue() const { return CheckUnsplit; }
    // Once a transfer, after MayStandUnsplit, when a whole transfer, or the
    // rest of one (an FS line or a more-parts marker, then a decided
    // last-part marker), stands in the lines: why it is not split.
    // transferAtFront: the lines start with a transfer in progress, or hold
    // nothing, and no other bytes stand ahead; firstGap: the offset of the
    // oldest bytes missing among them, if any.
    std::optional<TNotSplit> NewlyUnsplit(const TLineList& lines, bool transferAtFront,
                                          bool subAwaits, std::optional<std::size_t> firstGap);

    // Just past the first last-part marker's SUB among the first count bytes;
    // 0 when they hold none. The byte after them must be there to look at.
    static std::size_t LastPartEndWithin(std::string_view bytes, std::size_t count);

    TSearched Searched() const { return Places; }
    // The trim took `gone` whole lines from the front after the searches
    // stood at `before`; front is the text now.
    void Resume(TSearched before, int gone, std::string_view front);
    void ForgetSearches() { Places = {}; }

    // The transfer is over: a later one that stands unsplit is told again.
    void TransferOver() { Told = false; }
    // Nothing is held any more.
    void Forget() {
        ForgetSearches();
        CheckUnsplit = false;
        Told = false;
    }

private:
    static TSplitWrite::TPart Unsaved(int marker, const std::string& name) {
        return {marker, name, {}, 0, -1, {}, false, {}};
    }
    static void PlanPart(const TLineList& lines, const TPartLines& part, std::string& name,
                         TSplitWrite& write);
    // The gap at firstGap, before the transfer's first line at start (or its
    // marker), took the start of the transfer whose marker follows it.
    static bool StartLostBefore(const TLineList& lines, int start, std::size_t firstGap);

    TSearched Places;
    bool CheckUnsplit = false;
    bool Told = false;
};

} // namespace lm417
