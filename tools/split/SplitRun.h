#pragma once
// TSplitRun: a byte stream through the transfer processing as lm417-split
// runs it, through the window's receive session (ReceiveSession.h), so that
// each byte and event takes the window's path. The input comes in
// consecutive pieces of any size; the capture's events are replayed at their
// offsets (Quiet where the window's quiet time ended a transfer, Clear where
// the user cleared the view, ConnectionLost where the line was lost,
// BytesMissing where bytes never reached the window), and the end of the
// input is the end of the stream.
//
// A "session" event starts the stream afresh, as a new window did: the end of
// the earlier session ends a transfer whose lone SUB came last, and the
// buffer and view start empty. A "held" event gives the bytes the window
// held as the capture started, ahead of the capture's own, and where bytes
// were lost among them.
//
// Every report the window shows in a box becomes one line for standard error,
// said once, and the exit status says what went wrong. Every part that is not
// written is named: a failed one with its reason, and those held behind it,
// which a transfer saves only in order, when their stream ends. Without events, a lone SUB
// directly followed by FS is read as a more-parts marker, as the window reads
// it when no quiet time came between; where that happened is noted once, at
// the end, since the bytes alone cannot tell it from two transfers back to
// back.

#include "CaptureEvents.h"
#include "LineList.h"
#include "ReceiveSession.h"
#include "ToldOnce.h"
#include "TransferProcessor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace lm417 {

constexpr int ExitOk = 0;
constexpr int ExitPartFileFailed = 1;
constexpr int ExitUsageOrInput = 2;
constexpr int ExitNotSplit = 3;
constexpr int ExitBytesLost = 4;

struct TSplitSettings {
    std::filesystem::path Into;
    bool Bounded = false;
    // Nothing: there are no events, and NoEventsWhy says why in a note.
    std::optional<std::vector<TCaptureEvent>> Events;
    std::string NoEventsWhy;
    // Files a part must never replace: the input and its events file.
    std::vector<std::filesystem::path> Protected;
    std::vector<TFileIdentity> ProtectedIds;
};

// How many of the part files written the events-beyond-the-end note names.
constexpr std::size_t NamedWritten = 10;

// The stderr note for events beyond the input's end: where they point, and
// the part files already written (count of them, the first of which are in
// written), which the events may have cut wrongly.
std::string EventsBeyondEndNote(std::uint64_t eventOffset, std::uint64_t inputEnd,
                                const std::vector<std::string>& written, std::size_t count);

class TSplitRun {
public:
    // say takes one report line, without the program's name or line break.
    TSplitRun(TSplitSettings settings, std::function<void(const std::string&)> say);
    TSplitRun(const TSplitRun&) = delete;
    TSplitRun& operator=(const TSplitRun&) = delete;

    // The next bytes of the input.
    void Feed(std::span<const std::uint8_t> bytes);
    // The end of the input.
    void Finish();

    // After Finish: ExitOk, or the highest of ExitPartFileFailed,
    // ExitNotSplit and ExitBytesLost that happened; ExitUsageOrInput when the
    // events name offsets beyond the input's end.
    int ExitStatus() const;
    const TLineList& View() const { return Transfer.TransferLines(); }
    const TTransferProcessor& Processor() const { return Transfer; }

private:
    void ApplyEvents();
    // Forgets the failure said for a waiting part once none waits.
    void AfterPass();
    // The stream ends (the input's end, or a session's at Offset): says what
    // it leaves unsplit.
    void EndOfStream(bool session);
    void SayPartsHeldBehind(bool session);
    // The bytes of a "held" event, with its gaps, ahead of the capture's.
    void ReplayHeld(const TCaptureEvent& event);
    // Bytes of a "held" event still stand at the buffer's front.
    bool HeldAhead() const;
    void FeedPiece(std::span<const std::uint8_t> piece);
    void NoteSubFollowedByFs(std::uint64_t offset);
    // Says what a lost connection cut off.
    void TellCut(const TTransferCut& cut);
    void SayNotedOffsets();

    TSplitSettings Settings;
    std::function<void(const std::string&)> Say;
    TTransferProcessor Transfer;
    TReceiveSession Session{Transfer};
    std::uint64_t Offset = 0;
    std::size_t NextEvent = 0;
    // Where the capture's bytes start behind those a "held" event gave, until
    // a clear, a new session or a lost line forgets them.
    std::optional<std::uint64_t> HeldAt;
    // Offset of a lone SUB that the next byte decides.
    std::optional<std::uint64_t> UndecidedSub;
    // The first NotedOffsets of them are named; all are counted.
    static constexpr std::size_t NotedOffsets = 10;
    std::vector<std::uint64_t> SubsFollowedByFs;
    std::size_t SubFollowedByFsCount = 0;
    // The failure said for the part that waits; a later part's failure, once
    // that one is gone, is news again.
    TToldOnce SaidForPending;
    // Each folder's flush failure is said once for each reason.
    std::set<std::pair<std::string, std::error_code>> FlushesSaid;
    // The first NamedWritten part files written, and how many were.
    std::vector<std::string> Written;
    std::size_t WrittenCount = 0;
    bool PartFileFailed = false;
    bool NotSplit = false;
    bool BytesLost = false;
    // Bytes never reached the window (a gap in the events).
    bool Gapped = false;
    bool EventsBeyondEnd = false;
};

} // namespace lm417
