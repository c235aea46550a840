#include "QuietRule.h"

#include <algorithm>

namespace lm417 {

bool TQuietRule::SilentBefore(TTime quietThrough) const {
    return Deadline && quietThrough >= *Deadline;
}

bool TQuietRule::ChunkTaken(const TChunkSeen& chunk, std::chrono::milliseconds quietTime) {
    // The same SUB still waits, and nothing but NUL bytes came: the line was
    // silent as far as the SUB is concerned until the chunk was read.
    const bool onlyNuls = chunk.Awaited && chunk.Awaits &&
                          std::ranges::all_of(chunk.Bytes, [](std::uint8_t b) { return b == 0; });
    if (onlyNuls)
        return Deadline && chunk.Times.ReadAt >= *Deadline;
    // A SUB that came with the chunk: silent from when it had arrived.
    if (chunk.Awaits)
        Deadline = chunk.Times.LastByteBy + quietTime;
    return false;
}

TQuietPlan TQuietRule::AfterPass(bool awaits, TTime now, std::chrono::milliseconds quietTime) {
    if (!awaits) {
        Deadline.reset();
        return {};
    }
    if (!Deadline)
        Deadline = now + quietTime;
    // Rounded up: a timer that went off before the deadline would only look again.
    return {true, std::max(std::chrono::milliseconds(0),
                           std::chrono::ceil<std::chrono::milliseconds>(*Deadline - now))};
}

TQuietStep TQuietRule::TimerFired(bool receiverRuns, TTime quietThrough) const {
    if (!Deadline)
        return {};
    if (!receiverRuns || quietThrough >= *Deadline)
        return {.Decide = true, .LookAgainIn = std::nullopt};
    // Bytes wait to be read, or the receiver has not looked since the
    // deadline: they decide, or its next look does.
    return {.Decide = false, .LookAgainIn = QuietCheckPeriod};
}

} // namespace lm417
