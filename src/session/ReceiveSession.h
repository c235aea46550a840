#pragma once
// TReceiveSession: the one order in which received bytes, and the moments
// that change what they split into, go through the capture, the quiet-time
// rule and the transfer processing. The window drives it from its receiver
// and its quiet timer; lm417-split drives it from a capture and its events
// file. Both run these same calls, so a capture split by the tool gives the
// window's part files by construction.
//
// Chunk          - a chunk with its times: decided ahead if the line was silent, captured, taken in
// Quiet          - the line went quiet: a lone SUB at the end ended its transfer
// TimerFired     - the quiet timer went off: decides the SUB once the line stayed silent
// Plan           - after every pass: whether the receiver looks finely, when the timer goes off
// Clear          - File > Clear: a transfer that has fully arrived is split first, then forgotten
// ConnectionLost - the line is gone: the transfer it cut ends here
// BytesMissing   - bytes of the line never reached the window: a gap between two chunks
// End            - no byte can come any more: a lone SUB at the end ended its transfer
// HeldAtStart    - the events that open a capture started while the window holds bytes
//
// The capture hears of every decision before the processor does, at the
// count of bytes captured so far: each Quiet that decides a SUB, Clear, a
// lost line and a gap are marked there, and a chunk is appended before it is taken in,
// so a decision made ahead of a chunk stands before its bytes. A replay has
// no capture.
//
// A replay has no times either: it passes NoTimes, at which the line never
// counts as silent, and calls Quiet where the events say the window did.
//
// Threads: the owner's only. Nothing here throws but what the processor does.

#include "CaptureEvents.h"
#include "ChunkTimes.h"
#include "QuietRule.h"
#include "TransferProcessor.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace lm417 {

// Where the received bytes and the session's events are written: the
// window's capture, while one runs.
class ICapture {
public:
    virtual ~ICapture() = default;
    virtual void Append(std::span<const std::uint8_t> chunk) = 0;
    virtual void Mark(TCaptureEvent::TKind kind) = 0;
    // count bytes of the line never reached the window here.
    virtual void MarkGap(std::uint64_t count) = 0;

protected:
    ICapture() = default;
    ICapture(const ICapture&) = default;
    ICapture& operator=(const ICapture&) = default;
};

// The times of a chunk that has none (a replay): the line never counts as
// silent at them, so no deadline passes.
inline constexpr TChunkTimes NoTimes{};

// What a capture started now must say first, so that its split starts
// where the processor stands: the bytes it holds (none: nothing) with where
// bytes of the line were lost among them, a decision already made on a lone
// SUB at their end, and bytes lost after them. The capture gives them their
// offset.
std::vector<TCaptureEvent> HeldAtStart(const TTransferProcessor& processor);

class TReceiveSession {
public:
    using TTime = std::chrono::steady_clock::time_point;

    // processor, and capture when given, must outlive the session.
    explicit TReceiveSession(TTransferProcessor& processor, ICapture* capture = nullptr)
        : Processor(processor), Capture(capture) {}
    TReceiveSession(const TReceiveSession&) = delete;
    TReceiveSession& operator=(const TReceiveSession&) = delete;

    // A chunk from the line. A lone SUB that the line's silence before it
    // decided is decided first; the chunk is captured, taken in, and a SUB
    // that NUL bytes read past its deadline leave waiting is decided after.
    void Chunk(std::span<const std::uint8_t> bytes, const TChunkTimes& times);
    // The line went quiet: a lone SUB at the end ended its transfer (marked
    // in the capture only when one waited).
    void Quiet();
    // The quiet timer went off; receiverRuns and quietThrough as the receiver
    // tells them now. Decides when the rule says so (a pass follows).
    TQuietStep TimerFired(bool receiverRuns, TTime quietThrough);
    // After every pass: what the receiver and the timer do next.
    TQuietPlan Plan(TTime now);
    // File > Clear: a lone SUB at the end ended its transfer, which is split
    // before the buffer and the view are emptied.
    void Clear();
    // The line is gone (see TTransferProcessor::ConnectionLost).
    TTransferCut ConnectionLost();
    // count bytes of the line were lost after the last chunk (see
    // TTransferProcessor::BytesMissing).
    void BytesMissing(std::uint64_t count);
    // No byte can come any more (the receiver has ended, or the input has).
    void End();

    // How long the line must stay silent after a lone SUB; tests lengthen it.
    std::chrono::milliseconds QuietTime = StreamQuietTime;

private:
    void Mark(TCaptureEvent::TKind kind) {
        if (Capture)
            Capture->Mark(kind);
    }

    TTransferProcessor& Processor;
    ICapture* Capture;
    TQuietRule Rule;
};

} // namespace lm417
