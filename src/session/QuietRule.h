#pragma once
// TQuietRule: when the line's silence decides a lone SUB at the end of the
// received bytes. Such a SUB may be the first half of a more-parts marker;
// it ended its transfer only once the line stayed silent for the quiet time
// after the SUB arrived. The owner (TReceiveSession) makes the calls to the
// processor and the capture, and the window keeps the timer and asks the
// receiver; the owner tells this rule what happened, with the receiver's
// times, and the rule says what to do: decide the SUB now, when to look
// next, whether the receiver must keep looking.
//
// The rule holds to the receiver's looks, whatever its reads and the
// window's delays: the deadline runs from the time by which the SUB had
// arrived (not from when it was read), silence counts only as far as the
// receiver saw it (QuietThrough), so bytes that arrived before the deadline
// count even when read after it, and bytes that arrived after it do not
// turn the SUB into a marker. NUL bytes are no sound: a chunk of only NUL
// bytes neither moves the deadline nor holds the decision off, and one read
// at or past the deadline decides.
//
// Times only, no clock and no threads: the owner passes now. Nothing here
// fails or throws. One thread (the owner's) calls everything.

#include "ChunkTimes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace lm417 {

// A chunk as the processor took it in.
struct TChunkSeen {
    // A lone SUB awaited its decision before the chunk, and after it.
    bool Awaited = false;
    bool Awaits = false;
    std::span<const std::uint8_t> Bytes;
    TChunkTimes Times;
};

// What the owner does after a pass.
struct TQuietPlan {
    // Whether the receiver looks at the silent line every QuietCheckPeriod.
    bool LookFinely = false;
    // When the timer goes off, from now; none: it stops.
    std::optional<std::chrono::milliseconds> TimerIn;
};

// What the owner does when its timer went off.
struct TQuietStep {
    // The line stayed silent: the SUB ended its transfer. A pass follows.
    bool Decide = false;
    // Not yet known: the timer goes off again after this.
    std::optional<std::chrono::milliseconds> LookAgainIn;
};

class TQuietRule {
public:
    using TTime = std::chrono::steady_clock::time_point;

    // A chunk is about to be taken in; quietThrough is the receiver's
    // QuietThrough then. True when the line was silent through the quiet
    // time before the chunk came: the SUB is decided ahead of it.
    bool SilentBefore(TTime quietThrough) const;
    // The processor took a chunk in. A chunk that leaves a lone SUB waiting
    // sets the deadline from its last byte's arrival. True when the SUB is
    // decided now: only NUL bytes came, and until at or past the deadline.
    bool ChunkTaken(const TChunkSeen& chunk, std::chrono::milliseconds quietTime);
    // After every pass, with whether a lone SUB awaits its decision. A SUB
    // that no chunk timed is silent from now on.
    TQuietPlan AfterPass(bool awaits, TTime now, std::chrono::milliseconds quietTime);
    // The timer went off. Without a running receiver no byte can come.
    TQuietStep TimerFired(bool receiverRuns, TTime quietThrough) const;

    // When the line has been silent long enough after the SUB; none while
    // no SUB waits.
    const std::optional<TTime>& SilentUntil() const { return Deadline; }

private:
    std::optional<TTime> Deadline;
};

} // namespace lm417
