#pragma once
// TTransferProcessor: keeps what the instrument sent as lines, names the
// current transfer from its header, and cuts a finished multi-file transfer
// into one file per part. The part files must not depend on where a poll cut
// the stream, and nothing is dropped without a word. It coordinates parts
// with one job each and holds the little state that ties them together: the
// transfer's name and mode, a lone SUB decided by silence, the bound.
//
// DataReceived    - one chunk: append, drop NUL bytes, one pass
// StreamQuiet     - no byte came for a while: a lone SUB at the end is decided
// RetrySplit      - the split again on what is held, as the next chunk would
// Clear           - empties the buffer and the lines
// ConnectionLost  - the line is gone: a cut transfer ends here
// BytesMissing    - bytes of the line were lost here: the part they fall in is not whole
// MissingBytes    - where bytes are missing among those held
// PartsNotWritten - the waiting part and those held behind it
// TransferLines   - the lines as received, which the view shows
//
// The parts: the bytes and their lines, and what the view is told
// (TReceivedText); the header (ReadHeader); the split rule (TSplitRule, over
// the walk of WalkParts); the held split and its disk session (THeldSplit,
// TSplitWrite); the bytes no part file will hold (TTransferLoss); the gaps
// where bytes went missing (TTransferGaps); what the owner is told
// (TProcessorReports).
//
// A pass: the trim (unless a split is held), the header, the lines read
// again, the split of a finished transfer, one erase of the front. A
// finished split can leave a transfer that followed a decided SUB directly
// at the front; it gets a pass of its own. Then, once, whether a transfer
// stands unsplit behind other bytes.
//
// The owner (the main window, or the command-line splitter) calls on one
// thread; nothing here locks. A part file that cannot be written is told
// through the reports and never thrown: the split of that pass stops at the
// failing part (the pending part), and the next chunk, or RetrySplit, tries
// again. While a split's files are on their way to the disk the split is
// held: later bytes are taken in and shown, but nothing is split, trimmed or
// dropped from the front; then the outcome is applied as a split in place
// would have applied it, "Done." included.
//
// The bound: past TrimThreshold the front is trimmed to TrimmedSize. A part
// whose start the trim dropped is not saved (its first line would be a data
// line): its bytes count as lost, told once when the transfer ends however
// it ends (its split, the trim taking its end, Clear or a lost line).
//
// Cost: a pass costs what the new bytes cost when nothing but new bytes and
// the trim of the front changed since the last one: the lines are read again
// only at the two ends, the view is shown only those, and the searches go on
// where they stopped. Any other change at the front searches again from the
// first line. An unbounded buffer so splits in linear time.

#include "DiskWork.h"
#include "HeldSplit.h"
#include "LineList.h"
#include "LineView.h"
#include "Markers.h"
#include "PartNaming.h"
#include "ProcessorReports.h"
#include "ReceivedText.h"
#include "SplitRule.h"
#include "ToldOnce.h"
#include "TransferGaps.h"
#include "TransferHeader.h"
#include "TransferLoss.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lm417 {

constexpr std::size_t TrimThreshold = 0x28000;
constexpr std::size_t TrimmedSize = TrimThreshold - 0x400;
constexpr std::size_t ReservedRoom = 0x29000;
constexpr std::string_view DoneLine{"Done."};
// The silence after a lone SUB after which an owner calls StreamQuiet. The
// window's receiver tells by when bytes had arrived and until when the line
// was silent to one of its looks, some 10 ms, whatever its 100 ms reads, so
// the time holds to a few milliseconds: long enough for the pause a sender
// may make between the SUB and the FS of a more-parts marker, short enough
// that a transfer sent 0.5 s after a lone SUB is always one of its own.
constexpr std::chrono::milliseconds StreamQuietTime{400};

// What a lost connection did to the multi-file transfer in progress.
struct TTransferCut {
    // A transfer was in progress (or had just ended) when the line went.
    bool InTransfer = false;
    // Its last part had arrived: every part of it is written.
    bool Complete = false;
    // Its last byte was a lone SUB that no silence had decided yet: taken as
    // its end, though more parts may have been on their way.
    bool EndedUndecided = false;
    // The part files written at the loss, in the order of their parts.
    std::vector<std::string> Saved;
    // Parts that arrived whole but whose file could not be written.
    std::vector<std::string> NotWritten;
    // The part that was cut: what its naming line held (at most six bytes),
    // empty when not even that arrived.
    std::string CutPart;
    // Bytes of the cut part (and of whatever else stood unsplit) dropped.
    std::size_t DroppedBytes = 0;
};

class TTransferProcessor {
public:
    // view (which may be null: nothing shows the lines) and disk must
    // outlive the processor. Part files go to the process's current folder
    // until SetDownloadFolder says otherwise. By default they are written in
    // place, before DataReceived returns.
    explicit TTransferProcessor(ILineView* view, TProcessorReports reports = {},
                                IDiskWork& disk = InlineDiskWork());
    ~TTransferProcessor();
    TTransferProcessor(const TTransferProcessor&) = delete;
    TTransferProcessor& operator=(const TTransferProcessor&) = delete;

    // One chunk from the line: append, drop NUL bytes, one pass (a further
    // one for a transfer that a finished split left at the buffer's front).
    void DataReceived(std::span<const std::uint8_t> chunk);
    // No byte has come for a while: a lone SUB at the very end ended its
    // line (and its transfer). Runs a pass when that decides anything.
    void StreamQuiet();
    // Runs the split again on what is held, as the next chunk would.
    void RetrySplit();
    // Empties the buffer and the lines; name and mode as at the start. Part
    // files on their way to the disk still get there; their failures are
    // still told.
    void Clear();
    // The line is gone: no byte of what was on its way will come. A lone SUB
    // at the end ended its transfer; a transfer cut short ends here, its whole
    // parts written and the cut one dropped, so that the next transfer starts
    // clean, as after Clear. The lines stay shown until the next chunk.
    TTransferCut ConnectionLost();
    // count bytes the line sent after the last chunk were lost before they
    // came here: within a multi-file transfer, the part they fall in is not
    // whole.
    void BytesMissing(std::uint64_t count);

    // Where bytes are missing among those held: count of them before the
    // byte at At of TransferBuffer (At may be its size), oldest first.
    using TMissing = TTransferGaps::TMissing;
    std::vector<TMissing> MissingBytes() const;

    // The last byte is a SUB starting a line, which StreamQuiet or the next
    // byte must decide.
    bool AwaitsMarkerDecision() const;
    // The part whose file could not be written, while it waits for a retry.
    const std::optional<std::string>& PendingPart() const { return Held.Pending(); }
    // The pending part and the parts of its transfer behind it, as the user
    // knows them: the pending part's name, then the first six bytes of each
    // later part's first line. Empty when no part waits.
    std::vector<std::string> PartsNotWritten() const;
    // The parts of a split are on their way to the disk; the split is held.
    bool WritingParts() const { return Held.Writing(); }

    std::span<const std::uint8_t> TransferBuffer() const { return Text.Bytes().Span(); }
    // The lines as received, which the view shows; lines the user typed over
    // in the view are still as received here.
    const TLineList& TransferLines() const { return Text.Lines(); }
    const std::string& TransferName() const { return Name; }
    bool MultiFileTransfer() const { return MultiFile; }

    const std::filesystem::path& DownloadFolder() const { return Folder; }
    void SetDownloadFolder(std::filesystem::path folder) { Folder = std::move(folder); }
    // Without the bound the buffer keeps every byte: for splitting a capture
    // of any size, where nothing needs to stay small.
    void SetBounded(bool bounded) {
        Bounded = bounded;
        Text.CountDropped(bounded);
    }
    // A part file never replaces this file (a capture being written, or the
    // input being split): a part of its name is saved as a second one would be.
    // Any thread: a capture's file is protected as the disk opens it.
    void ProtectFile(std::filesystem::path file) { Held.Names().Protect(std::move(file)); }
    void ProtectFile(TFileIdentity file) { Held.Names().Protect(file); }

private:
    void RunPasses();
    // True when the pass finished a split.
    bool ProcessTransfer();
    void Trim();
    // Removes the first count bytes; every front removal goes through here so
    // that the gaps move and the searches start again.
    void DropFront(std::size_t count);
    // Plans the split of a finished transfer and hands its files to the disk;
    // applies it when they are written in place. True when the transfer is
    // done; consumed: the bytes at the front that the saved parts took, for
    // the pass to drop (their lines are gone already). lineGone: the line was
    // lost, so the parts before the cut are split without waiting for a last
    // part that will not come.
    bool SplitFinishedTransfer(std::size_t& consumed, bool lineGone = false);
    // Takes the saved parts of a written split from the lines.
    bool ApplySplit(TSplitWrite& write, std::size_t& consumed);
    // Tells, once, a whole transfer that stands in the lines unsplit.
    void CheckNotSplit();
    // The one reset of Clear and a lost line: nothing held, no transfer.
    void Forget();
    // The multi-file transfer is over: a loss in it is told, and its notices
    // may come again.
    void TransferOver();

    static IDiskWork& InlineDiskWork();

    TProcessorReports Reports;
    TReceivedText Text;
    TSplitRule Rule;
    THeldSplit Held;
    // What of the transfer in progress no part file will hold.
    TTransferLoss Loss;
    TTransferGaps Gaps;
    std::string Name;
    bool MultiFile = false;
    bool Bounded = true;
    std::filesystem::path Folder;
    // The SUB at the buffer's end was decided by StreamQuiet: it ended its line.
    bool EndDecided = false;
    // The part files a split put in place, while ConnectionLost listens.
    std::vector<std::string>* SavedLog = nullptr;
};

} // namespace lm417
