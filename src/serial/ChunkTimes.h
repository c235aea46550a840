#pragma once
// When a received chunk's bytes came, and how finely the receiver looks at a
// silent line: what the quiet-time rule needs of the receiver, without it.

#include <chrono>

namespace lm417 {

// How often the receiver's thread looks at the driver between passes.
constexpr std::chrono::milliseconds QuietCheckPeriod{10};

// When the newest bytes of a chunk were read, and by when they had arrived
// (the first look that saw the driver hold all of them).
// QuietThrough: how far the receiver had seen the line silent before the
// chunk's bytes, so that the owner never calls back into the receiver from
// inside the hand-off: the later of its last look that found the driver empty
// before it read them and its QuietThrough as the chunk was handed over.
struct TChunkTimes {
    std::chrono::steady_clock::time_point ReadAt;
    std::chrono::steady_clock::time_point LastByteBy;
    std::chrono::steady_clock::time_point QuietThrough{};
};

} // namespace lm417
