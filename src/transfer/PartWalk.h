#pragma once
// The parts of transfers as the lines show them: each part ends at its marker
// line, a more-parts marker or the last-part marker that ends its transfer.
//
// WalkParts   - visits the parts from a line on, in order
//
// A part's first line is the FS line (or the line after the marker before
// it); its file holds the lines after that one up to, not including, the line
// just before its marker, and is named after the first six bytes of the first
// of them. The walk goes on past a
// last-part marker into whatever transfer follows, until the visitor stops it
// or no marker line is left. Each search goes on from the part it stopped
// at, so a walk over the whole view stays linear.

#include "LineList.h"
#include "Markers.h"

namespace lm417 {

struct TPartLines {
    int First = 0;
    int Marker = 0;
    // Its marker ends its transfer.
    bool Last = false;

    // The part has lines of its own to save (and a name to give).
    bool HasLines() const { return First + 1 <= Marker - 2; }
    // The line the part is named after.
    int NameLine() const { return First + 1; }
    // The lines its file holds.
    int FirstSaved() const { return First + 1; }
    int LastSaved() const { return Marker - 2; }
};

// For WalkParts: the caller has not searched for the last-part marker.
constexpr int LastPartUnsearched = -2;

// Calls visit(TPartLines) for each part from line `from` on; visit returns
// false to stop. `last` is the first last-part marker line from `from` on when
// a caller has searched already (-1: none).
template <class Visit>
void WalkParts(const TLineList& lines, int from, Visit&& visit, int last = LastPartUnsearched) {
    if (last == LastPartUnsearched)
        last = lines.IndexOf(LastPartMarker, from);
    int more = lines.IndexOf(MorePartsMarker, from);
    for (int start = from;;) {
        if (more >= 0 && more < start)
            more = lines.IndexOf(MorePartsMarker, start);
        if (last >= 0 && last < start)
            last = lines.IndexOf(LastPartMarker, start);
        const bool lastPart = last >= 0 && (more < 0 || last < more);
        const int marker = lastPart ? last : more;
        if (marker < 0 || !visit(TPartLines{start, marker, lastPart}))
            return;
        start = marker + 1;
    }
}

} // namespace lm417
