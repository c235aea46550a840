#pragma once
// Transfer processing: keeps what the instrument sent as lines, names the
// current transfer from its header, and cuts a finished multi-file transfer
// into one file per part. The part files must not depend on where a poll cut
// the stream, and nothing is dropped without a word. The lines are the
// processor's own, read from the receive buffer's bytes; a view only shows
// them, told after each pass what changed, and is never read.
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
// The owner (the main window, or the command-line splitter) hands every chunk
// to DataReceived on one thread; nothing here locks. A part file that cannot
// be written is reported through the owner's callback and never thrown: the
// split of that pass stops at the failing part (the pending part), and the
// next chunk, or RetrySplit, tries again.
//
// The header is ReadHeader's; the split rule is SplitFinishedTransfer, which
// walks the parts with WalkParts; TReceiveBuffer keeps the bytes, with the
// breaks put after glued markers, and how the lines were last read from them
// (TLineList).
//
// The split rule, whatever the chunking:
// - A SUB at the start of a line ends its line: followed by FS it is a
//   more-parts marker, which the FS ends in turn; followed by any other byte
//   than a line break it is a last-part marker. A line break is put into the
//   buffer after such a marker where the stream had none, so that the lines
//   and every later pass read the text after it as a line of its own.
// - A lone SUB that is the very last byte received may be the first half of a
//   more-parts marker. It is decided by the next byte, or by StreamQuiet when
//   no byte comes: then it ended its transfer, and whatever comes next starts
//   a line of its own.
// - A split handles one transfer: the parts up to the first last-part marker.
//   The buffer loses the bytes of the lines the split takes, through the SUB
//   of the last saved part's marker line; a SUB elsewhere never counts. A transfer
//   that follows a decided SUB directly starts with FS once the one before
//   it is done, and is split in a further pass of its own.
// - Within one transfer a part never replaces a file that an earlier part of
//   it wrote: the k-th part of a file name is saved as NAME-k (TPartNaming).
//
// The held split: the part files of a split (TSplitWrite) are named and
// written through the owner's IDiskWork, so that a slow disk holds up neither
// the line nor the window.
// Until they are on the disk the split is held: later bytes are taken in and
// shown, but nothing is split, trimmed or dropped from the front, so that the
// lines the parts came from stay where they were; then the outcome is applied
// as a synchronous split would have applied it, "Done." included.
//
// Losses: the owner hears of a part file that cannot be written, of a waiting
// part or of transfer bytes that the trim drops, and of a transfer that
// stands unsplit behind other bytes. A part whose start the trim dropped is
// not saved (its first line would be a data line): it counts with the bytes
// lost, told once by TTransferLoss, when the transfer ends however it ends
// (its split, the trim taking its end, Clear or a lost line). Bytes lost
// between two chunks (BytesMissing) leave a gap: the part it falls in is not
// saved under any name, as a cut part is, and the owner hears its name once.
// A gap outside a transfer belongs to no part, but a marker line after it
// with no transfer's first line between says it took a transfer's start:
// the transfer left unsplit behind it is told with that reason.
//
// Cost: a pass costs what the new bytes cost when nothing but new bytes and
// the trim of the front changed since the last one: the lines are read again
// only at the two ends, and the view is shown only those; the searches of
// the lines (for a last-part marker, for a transfer's start) go on from the
// line where the last one stopped (the one it found, or the last line, which
// may still grow); the trim moves that place up by the lines it took whole,
// and searches again from the first line when the line it cut into now reads
// as a marker. Any other change at the front (a split, the bytes ahead of a
// signature, each left in one erase) or lines read anew search again from the
// first line. Each name counts its own NAME-k. An unbounded buffer so splits
// in linear time, and a full view needs no search for what changed.

#include "DiskWork.h"
#include "LineList.h"
#include "LineView.h"
#include "Markers.h"
#include "PartNaming.h"
#include "ReceiveBuffer.h"
#include "ToldOnce.h"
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

// Why a transfer stands in the lines unsplit.
enum class TNotSplit {
    // Other bytes stood ahead of it.
    BytesAhead,
    // Bytes missing from the line held the start of a multi-file transfer:
    // what is left of that one stands unsplit, and so does any transfer
    // received behind it.
    StartLost,
};

// What the processor tells its owner. Each may be empty; each is called on
// the processor's thread, inside the pass, so an owner only records it.
struct TProcessorReports {
    // A part file could not be written; called at every attempt.
    std::function<void(const TPartFileError&)> PartFileFailed{};
    // A part whose file could not be written was pushed out by the trim
    // before a retry succeeded; called with the part's name.
    std::function<void(const std::string&)> PendingPartLost{};
    // The trim dropped bytes of a multi-file transfer before it was split;
    // called once, when the transfer ends, the trim takes its end or Clear
    // forgets it, with every byte of it that no part file holds (the trimmed
    // ones and the rest of a part whose start they took, counted as they
    // came from the line: NUL bytes among them too) and the name of the
    // first part saved after them (empty if none).
    std::function<void(std::size_t, const std::string&)> TransferBytesLost{};
    // A whole multi-file transfer, or the rest of one (an FS line or a
    // more-parts marker, later a decided last-part marker), stands in the lines
    // but was not split, because other bytes stood ahead of it; called once,
    // with why.
    std::function<void(TNotSplit)> TransferNotSplit{};
    // The part files of a split are in place, but their folder (File) could
    // not be flushed to the disk, so their names may not survive a power cut.
    // Nothing is left to retry.
    std::function<void(const TPartFileError&)> FolderNotFlushed{};
    // A part file is in place (a list of what a run wrote).
    std::function<void(const std::filesystem::path&)> PartSaved{};
    // Bytes missing from the line (BytesMissing) fell inside a part, which
    // is not saved under any name; called once a part, as its transfer is
    // split, with what its naming line held (at most six bytes), empty when
    // that line came after the gap.
    std::function<void(const std::string&)> PartNotWhole{};
};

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

class TPartFileBatch;
struct TPartLines;
struct TSplitWrite;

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
    struct TMissing {
        std::size_t At;
        std::uint64_t Count;
    };
    std::vector<TMissing> MissingBytes() const;

    // The last byte is a SUB starting a line, which StreamQuiet or the next
    // byte must decide.
    bool AwaitsMarkerDecision() const;
    // The part whose file could not be written, while it waits for a retry.
    const std::optional<std::string>& PendingPart() const { return Pending; }
    // The pending part and the parts of its transfer behind it, as the user
    // knows them: the pending part's name, then the first six bytes of each
    // later part's first line. Empty when no part waits.
    std::vector<std::string> PartsNotWritten() const;
    // The parts of a split are on their way to the disk; the split is held.
    bool WritingParts() const { return Writing; }

    std::span<const std::uint8_t> TransferBuffer() const { return Buffer.Span(); }
    // The lines as received, which the view shows; lines the user typed over
    // in the view are still as received here.
    const TLineList& TransferLines() const { return Lines; }
    const std::string& TransferName() const { return Name; }
    bool MultiFileTransfer() const { return MultiFile; }

    const std::filesystem::path& DownloadFolder() const { return Folder; }
    void SetDownloadFolder(std::filesystem::path folder) { Folder = std::move(folder); }
    // Without the bound the buffer keeps every byte: for splitting a capture
    // of any size, where nothing needs to stay small.
    void SetBounded(bool bounded) {
        Bounded = bounded;
        Buffer.CountDropped(bounded);
    }
    // A part file never replaces this file (a capture being written, or the
    // input being split): a part of its name is saved as a second one would be.
    // Any thread: a capture's file is protected as the disk opens it.
    void ProtectFile(std::filesystem::path file) { Naming->Protect(std::move(file)); }
    void ProtectFile(TFileIdentity file) { Naming->Protect(file); }

private:
    // Removes the first count bytes; every front removal goes through here so
    // that the searches of the lines start again.
    void DropFront(std::size_t count);
    void RunPasses();
    // True when the pass finished a split.
    bool ProcessTransfer();
    void Trim();
    // Just past the last-part marker's SUB among the buffer's first count
    // bytes; 0 when they hold none.
    std::size_t LastPartEndWithin(std::size_t count) const;
    // Reads the buffer into the lines; only the two ends when nothing but the
    // front's removal and new bytes changed it.
    void LoadLines();
    // The split rule: steps through the parts of the first transfer once its
    // last part has arrived, saves them, and takes their lines; stops at a
    // part whose file could not be written. True when the transfer is done.
    // Sets consumed to the bytes at the buffer's front that the saved parts
    // took, for the pass to drop; their lines are gone already.
    // lineGone: the line was lost, so the parts before the cut are split
    // without waiting for a last part that will not come.
    bool SplitFinishedTransfer(std::size_t& consumed, bool lineGone = false);
    // A part written but not yet in place: its marker's line, its name
    // and its file name (empty when it had no lines to save).
    struct TStagedPart {
        int Marker;
        std::string Name;
        std::string FileName;
    };
    // Takes a part's lines for the write; its job names it.
    void PlanPart(TSplitWrite& write, const TPartLines& lines);
    // Changes the names taken, in order with the naming of the parts given
    // before: as a job of the disk's while those may still run.
    void ChangeNaming(std::function<void(TPartNaming&)> change);
    // Hands the planned part files to the disk; true when they are written
    // already (in place), false while they are on their way.
    bool WriteParts(const std::shared_ptr<TSplitWrite>& write);
    // The disk is done with a split's files.
    void PartsWritten(const std::shared_ptr<TSplitWrite>& write, std::uint64_t generation);
    // Takes the saved parts of a written split from the lines; see
    // SplitFinishedTransfer.
    bool ApplySplit(TSplitWrite& write, std::size_t& consumed);
    // Of the written parts, how many from the first on are saved. The first
    // that is not waits as the pending part.
    std::size_t CommitOutcome(const TSplitWrite& write, std::vector<TStagedPart>& parts);
    // Reports, once, a whole transfer that stands in the lines unsplit.
    void CheckNotSplit();
    // A gap before the transfer's first line at start (or its marker) took
    // the start of the transfer whose marker follows it.
    bool StartLostBefore(int start) const;
    // The lines no longer read the buffer's bytes unchanged.
    void ViewChanged();
    // The lines moved or changed: every line is searched again.
    void ForgetScans();
    // The trim took `gone` whole lines from the front while they were in
    // step: the searches, which had looked at the lines before lastPartFrom
    // and transferStartFrom, go on from where those lines are now.
    void ResumeScans(int gone, int lastPartFrom, int transferStartFrom);
    // The one reset of Clear and a lost line: nothing held, no transfer.
    void Forget();
    // The multi-file transfer is over: a loss in it is told, and its notices
    // may come again.
    void TransferOver();
    // Whether a gap falls in the part; tells it once, with its name.
    bool GapIn(const TPartLines& part);

    static IDiskWork& InlineDiskWork();

    class TShowBracket;

    ILineView* View;
    TProcessorReports Reports;
    IDiskWork& Disk;
    // A split's files are on their way to the disk; Ready: written, and its
    // outcome is for the next pass to apply.
    bool Writing = false;
    std::shared_ptr<TSplitWrite> Ready;
    // Inside WriteParts: a write that finishes in place is applied there.
    bool HandingOver = false;
    // Counts Clear calls, so that a split written after one leaves the new
    // buffer alone.
    std::uint64_t Generation = 0;
    bool Bounded = true;
    TReceiveBuffer Buffer;
    // The buffer's lines, read from its bytes.
    TLineList Lines;
    // Passes open; the view is shown the lines when the last one ends.
    int ShowDepth = 0;
    std::string Name;
    bool MultiFile = false;
    std::filesystem::path Folder;
    // The SUB at the buffer's end was decided by StreamQuiet: it ended its line.
    bool EndDecided = false;
    std::optional<std::string> Pending;
    // Touched by the disk's jobs (TSplitWrite::Write, ChangeNaming), and
    // here only while none of them is given.
    std::shared_ptr<TPartNaming> Naming;
    // ChangeNaming's jobs given whose done has not run.
    std::size_t NamingChanges = 0;
    // Lines at the front known to hold no last-part marker, and no
    // transfer's first line or more-parts marker, while the lines are in sync:
    // a pass searches only the lines it has not seen.
    int ScannedForLastPart = 0;
    int ScannedForTransferStart = 0;
    // What of the transfer in progress no part file will hold.
    TTransferLoss Loss;
    bool NotSplitTold = false;
    // The part files a split put in place, while ConnectionLost listens.
    std::vector<std::string>* SavedLog = nullptr;
    // A SUB came in, or a split ended: a transfer may stand unsplit.
    bool CheckForUnsplit = false;
    // Where bytes of the line are missing, as offsets into the buffer, oldest
    // first, how many, whether a transfer was in progress, and whether the
    // part around each was told.
    struct TGap {
        std::size_t At;
        std::uint64_t Count;
        bool InTransfer;
        bool Told = false;
    };
    std::vector<TGap> Gaps;
};

} // namespace lm417
