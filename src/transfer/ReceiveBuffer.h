#pragma once
// TReceiveBuffer: the bytes received, as the lines show them and the split
// reads them: NUL bytes dropped, and a line break put after every marker
// that the stream glued to the next byte, so that the text after it reads as
// a line of its own in every later pass, whatever the chunking.
//
// Append          - a chunk in: its NUL bytes dropped, a break after each glued marker
// DropFront       - the first bytes go (a split took them, or the trim)
// Clear           - nothing held
// BreakInsertedAt - a break at a place was put in, not received
// ReceivedFor     - how many bytes came from the line for the first ones held
// LoadInto        - reads the lines from these bytes; only the two ends while in step
// ViewChanged     - the lines no longer read these bytes as last loaded
//
// It remembers how its lines (TLineList, over these same bytes) were last
// read: while nothing but new bytes at the end and a dropped front changed
// it, a load tells the lines so, and they read only the two ends. Bytes that
// leave the front stay in memory until the lines let them go (TByteStore).

#include "ByteStore.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lm417 {

class TLineList;

class TReceiveBuffer {
public:
    explicit TReceiveBuffer(std::size_t room) { Bytes.reserve(room); }

    std::span<const std::uint8_t> Span() const { return Bytes.Span(); }
    std::string_view Chars() const { return Bytes.Chars(); }
    std::size_t size() const { return Bytes.size(); }
    bool empty() const { return Bytes.empty(); }
    std::uint8_t front() const { return Bytes.front(); }
    std::uint8_t back() const { return Bytes.back(); }
    std::uint8_t operator[](std::size_t at) const { return Bytes[at]; }

    // Appends a chunk without its NUL bytes, with a break after each glued
    // marker; subDecided: the SUB that ends what was held ended its line.
    // Returns where the new bytes start.
    std::size_t Append(std::span<const std::uint8_t> chunk, bool subDecided);
    // Removes the first count bytes.
    void DropFront(std::size_t count);
    void Clear();
    // A line break was put in at index at, not received.
    bool BreakInsertedAt(std::size_t at) const;
    // How many bytes came from the line for the first count bytes: the NUL
    // bytes dropped among them counted, the breaks put in not. Known only
    // while CountDropped is on; otherwise count itself.
    std::size_t ReceivedFor(std::size_t count) const;
    // Keeps where NUL bytes were dropped, for ReceivedFor; only a bounded
    // buffer, which stays small, needs it.
    void CountDropped(bool on);

    // The bytes themselves, for the lines read from them.
    TByteStore& Store() { return Bytes; }
    // Reads lines anew from these bytes; only the two ends while in sync.
    void LoadInto(TLineList& lines);
    // The lines no longer show these bytes as last loaded.
    void ViewChanged();
    bool ViewInSync() const { return ViewLoadedBytes > 0; }

private:
    // Drops the NUL bytes from `from` on: earlier appends left none before it.
    void RemoveNulBytes(std::size_t from);
    void NoteDroppedNuls(std::size_t at, std::size_t count);
    // Puts a line break after every marker from `from` on that the stream
    // glued to the next byte, and after a decided SUB at `from` - 1.
    void BreakGluedMarkers(std::size_t from, bool subDecided);

    TByteStore Bytes;
    // Where a line break was put after a marker, as indices into Bytes.
    std::vector<std::size_t> InsertedBreaks;
    // Where NUL bytes were dropped, ahead of which index into Bytes, and how
    // many, in order of index; while counting.
    struct TDroppedNuls {
        std::size_t At;
        std::size_t Count;
    };
    std::vector<TDroppedNuls> DroppedNuls;
    bool CountingDropped = false;
    // How many of the first bytes the view shows exactly as loaded, after the
    // ViewDroppedBytes ahead of them that left the front since; 0 when
    // something else changed it.
    std::size_t ViewLoadedBytes = 0;
    std::size_t ViewDroppedBytes = 0;
};

} // namespace lm417
