#include "ReceiveSession.h"

#include "Markers.h"

#include <string>

namespace lm417 {

void TReceiveSession::Chunk(std::span<const std::uint8_t> bytes, const TChunkTimes& times) {
    // Ahead of the capture's append, so that its event stands before these bytes.
    if (Rule.SilentBefore(times.QuietThrough))
        Quiet();
    if (Capture)
        Capture->Append(bytes);
    const bool awaited = Processor.AwaitsMarkerDecision();
    Processor.DataReceived(bytes);
    if (Rule.ChunkTaken({awaited, Processor.AwaitsMarkerDecision(), bytes, times}, QuietTime))
        Quiet();
}

void TReceiveSession::Quiet() {
    // Only a decision is an event: the split replays each as one.
    if (!Processor.AwaitsMarkerDecision())
        return;
    Mark(TCaptureEvent::TKind::Quiet);
    Processor.StreamQuiet();
}

TQuietStep TReceiveSession::TimerFired(bool receiverRuns, TTime quietThrough) {
    const TQuietStep step = Rule.TimerFired(receiverRuns, quietThrough);
    if (step.Decide)
        Quiet();
    return step;
}

TQuietPlan TReceiveSession::Plan(TTime now) {
    return Rule.AfterPass(Processor.AwaitsMarkerDecision(), now, QuietTime);
}

void TReceiveSession::Clear() {
    // A transfer that has fully arrived is split, not cleared away.
    Quiet();
    Mark(TCaptureEvent::TKind::Clear);
    Processor.Clear();
}

TTransferCut TReceiveSession::ConnectionLost() {
    // A capture's split must end the cut transfer at the same byte.
    Mark(TCaptureEvent::TKind::Lost);
    return Processor.ConnectionLost();
}

std::vector<TCaptureEvent> HeldAtStart(const TTransferProcessor& processor) {
    const std::span<const std::uint8_t> held = processor.TransferBuffer();
    std::vector<TCaptureEvent> events;
    std::vector<TCaptureEvent> gapsAtEnd;
    std::vector<THeldGap> gapsWithin;
    // Bytes lost among the held ones go with them; those lost after the last
    // are lost where the capture starts.
    for (const TTransferProcessor::TMissing& missing : processor.MissingBytes()) {
        if (missing.At < held.size())
            gapsWithin.push_back({missing.At, missing.Count});
        else
            gapsAtEnd.push_back({TCaptureEvent::TKind::Gap, 0, {}, missing.Count});
    }
    if (!held.empty()) {
        std::string bytes(held.begin(), held.end());
        // A lone SUB at their end that the quiet time decided stays decided.
        const bool decided =
            SubStartsLine(bytes, bytes.size() - 1) && !processor.AwaitsMarkerDecision();
        events.push_back(
            {TCaptureEvent::TKind::Held, 0, std::move(bytes), 0, std::move(gapsWithin)});
        if (decided)
            events.push_back({TCaptureEvent::TKind::Quiet, 0});
    }
    events.insert(events.end(), gapsAtEnd.begin(), gapsAtEnd.end());
    return events;
}

void TReceiveSession::BytesMissing(std::uint64_t count) {
    // A capture's split must see the same gap at the same byte.
    if (Capture)
        Capture->MarkGap(count);
    Processor.BytesMissing(count);
}

void TReceiveSession::End() {
    // Nothing can come to say otherwise.
    Quiet();
}

} // namespace lm417
