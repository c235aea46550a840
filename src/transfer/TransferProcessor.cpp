#include "TransferProcessor.h"

#include "LineText.h"
#include "Markers.h"
#include "TransferHeader.h"

#include <algorithm>
#include <utility>

namespace lm417 {

IDiskWork& TTransferProcessor::InlineDiskWork() {
    static TInlineDiskWork inlineWork;
    return inlineWork;
}

TTransferProcessor::TTransferProcessor(ILineView* view, TProcessorReports reports, IDiskWork& disk)
    : Reports(std::move(reports)), Text(view, ReservedRoom),
      Held(disk, Reports, [this] { RunPasses(); }) {
    Text.CountDropped(Bounded);
}

TTransferProcessor::~TTransferProcessor() = default;

void TTransferProcessor::DataReceived(std::span<const std::uint8_t> chunk) {
    const std::size_t from = Text.Append(chunk, EndDecided);
    const std::string_view bytes = Text.Bytes().Chars();
    if (bytes.size() > from)
        EndDecided = false;
    if (!Text.InStep())
        Rule.ForgetSearches();
    // A SUB that came in, or one the new bytes end a line after, may complete
    // a transfer that is not to be split.
    if (bytes.find(static_cast<char>(SubByte), from > 0 ? from - 1 : 0) != std::string_view::npos)
        Rule.MayStandUnsplit();
    RunPasses();
}

void TTransferProcessor::StreamQuiet() {
    if (!AwaitsMarkerDecision())
        return;
    EndDecided = true;
    Rule.MayStandUnsplit();
    RunPasses();
}

void TTransferProcessor::RetrySplit() {
    RunPasses();
}

void TTransferProcessor::Clear() {
    // A split on its way to the disk no longer belongs to these lines.
    Held.Abandon();
    Forget();
    Name.clear();
    TReceivedText::TPass pass(Text);
    Text.Load();
}

TTransferCut TTransferProcessor::ConnectionLost() {
    TTransferCut cut;
    std::vector<std::string> saved;
    SavedLog = &saved;
    const bool wasMultiFile = MultiFile;
    // Nothing can follow a lone SUB at the end any more: it ended its transfer.
    // Else every chunk has had its passes; one more would only read the lines
    // from the buffer anew, losing the "Done." that stands in them alone, but
    // a part waiting for its file gets one more try.
    const bool undecided = AwaitsMarkerDecision();
    if (undecided)
        StreamQuiet();
    else if (Held.Pending())
        RunPasses();
    // What is on its way to the disk decides what was saved and what was cut.
    Held.Drain();
    cut.Complete = wasMultiFile && !MultiFile;
    cut.EndedUndecided = cut.Complete && undecided;
    if (MultiFile) {
        std::size_t consumed = 0;
        {
            TReceivedText::TPass pass(Text);
            SplitFinishedTransfer(consumed, true);
            DropFront(consumed);
        }
        // A split written on the disk's thread is applied as it comes back.
        Held.Drain();
        // The lines start with the cut part now, unless a part before it could
        // not be written: line 0 opens it, line 1 names it.
        const TLineList& lines = Text.Lines();
        if (Held.Pending())
            cut.NotWritten.push_back(*Held.Pending());
        else if (lines.Count() > 1)
            cut.CutPart = std::string(lines.Line(1).substr(0, LongestTransferName));
    }
    SavedLog = nullptr;
    cut.InTransfer = wasMultiFile || !saved.empty() || MultiFile;
    cut.Saved = std::move(saved);
    if (MultiFile)
        cut.DroppedBytes = Text.Bytes().size();
    // As Clear, but the lines stay as they are until the next chunk.
    Forget();
    return cut;
}

void TTransferProcessor::BytesMissing(std::uint64_t count) {
    // Outside a transfer the gap is no part's, as far as can be known; it is
    // kept for what it may have held: a transfer's start.
    Gaps.Add(Text.Bytes().size(), count, MultiFile);
}

std::vector<TTransferProcessor::TMissing> TTransferProcessor::MissingBytes() const {
    return Gaps.Missing();
}

void TTransferProcessor::Forget() {
    Gaps.Clear();
    Text.Clear();
    MultiFile = false;
    EndDecided = false;
    TransferOver();
    Rule.Forget();
}

void TTransferProcessor::TransferOver() {
    // A loss is told once, when its transfer is over, however it ended.
    Loss.Over(Reports.TransferBytesLost);
    Held.TransferOver();
    Rule.TransferOver();
}

bool TTransferProcessor::AwaitsMarkerDecision() const {
    const TReceiveBuffer& bytes = Text.Bytes();
    return !bytes.empty() && !EndDecided && SubStartsLine(bytes.Chars(), bytes.size() - 1);
}

void TTransferProcessor::DropFront(std::size_t count) {
    if (count == 0)
        return;
    Text.DropFront(count);
    Gaps.DropFront(count, MultiFile);
    // The lines move with the next load.
    Rule.ForgetSearches();
    if (Text.Bytes().empty())
        EndDecided = false;
}

void TTransferProcessor::RunPasses() {
    // A finished split leaves a transfer at the front only when it followed a
    // decided SUB directly; it is split as if it had arrived alone. Each
    // further pass needs the buffer to have shrunk, so the loop ends.
    const TReceiveBuffer& bytes = Text.Bytes();
    for (;;) {
        const std::size_t before = bytes.size();
        const bool done = ProcessTransfer();
        if (done)
            Rule.MayStandUnsplit();
        if (!done || bytes.empty() || bytes.front() != MultiFileMark || bytes.size() >= before)
            break;
    }
    CheckNotSplit();
}

void TTransferProcessor::Trim() {
    const TReceiveBuffer& bytes = Text.Bytes();
    if (!Bounded || bytes.size() <= TrimThreshold)
        return;
    const std::size_t lost = bytes.size() - TrimmedSize;
    const std::size_t end = MultiFile ? TSplitRule::LastPartEndWithin(bytes.Chars(), lost) : 0;
    // A loss is told in bytes that came from the line.
    const std::size_t lostReceived = MultiFile ? bytes.ReceivedFor(lost) : 0;
    const std::size_t endReceived = MultiFile ? bytes.ReceivedFor(end) : 0;
    // Lines are counted only when a search has something to go on from.
    const TSplitRule::TSearched searched = Rule.Searched();
    const bool resume = Text.InStep() && (searched.LastPart > 0 || searched.TransferStart > 0);
    const int gone = resume ? static_cast<int>(LinesEndingWithin(bytes.Chars(), lost)) : 0;
    DropFront(lost);
    if (resume)
        Rule.Resume(searched, gone, bytes.Chars());
    // The pending part stood at the front: its lines are gone.
    if (const std::optional<std::string> part = Held.LosePending(); part && Reports.PendingPartLost)
        Reports.PendingPartLost(*part);
    if (!MultiFile)
        return;
    if (end == 0) {
        Loss.Trimmed(lostReceived);
        return;
    }
    // The transfer's end went too (its split was held up): none of it is left
    // to split, and what comes next is no part of it.
    Loss.Dropped(endReceived);
    MultiFile = false;
    TransferOver();
}

bool TTransferProcessor::ProcessTransfer() {
    // First phase: trim, header, signature, name and mode. A held split's
    // lines stay where they are until its outcome is applied.
    if (!Held.Holds())
        Trim();

    THeader header = ReadHeader(Text.Bytes().Chars());
    // Only the end of a split clears the mode.
    if (header.MultiFile)
        MultiFile = true;
    Name = std::move(header.Name);
    const std::size_t signature = header.Signature;

    // Second phase: read the lines again and split a finished multi-file transfer.
    TReceivedText::TPass pass(Text);
    Text.DataCame();
    // This pass still shows the bytes ahead of the signature; later ones do
    // not. The split reads the buffer as the view shows it, so they go after
    // it, unless it consumed them already.
    if (!Text.InStep())
        Rule.ForgetSearches();
    Text.Load();
    std::size_t consumed = 0;
    const bool done = SplitFinishedTransfer(consumed);
    // One erase of the front per pass.
    if (!Held.Writing())
        DropFront(signature != std::string_view::npos ? std::max(signature, consumed) : consumed);
    return done;
}

bool TTransferProcessor::SplitFinishedTransfer(std::size_t& consumed, bool lineGone) {
    if (const std::shared_ptr<TSplitWrite> written = Held.TakeWritten())
        return ApplySplit(*written, consumed);
    if (!MultiFile || Held.Writing())
        return false;
    const TLineList& lines = Text.Lines();
    const std::optional<int> last = Rule.Finished(lines, AwaitsMarkerDecision(), lineGone);
    if (!last)
        return false;

    // Every part up to the first failure is written first, and the lines and
    // the buffer give up only those whose files are then in place. When the
    // line is gone, what follows the last more-parts marker is the cut part.
    auto write = std::make_shared<TSplitWrite>();
    write->Folder = Folder;
    const std::string_view bytes = Text.Bytes().Chars();
    TSplitRule::Plan(lines, *last, Name, *write, [&](const TPartLines& part) {
        if (part.First == 0 && Loss.FrontPartCut()) {
            // Its start went with the trim, so its first line is a data line:
            // no file under that name, its bytes count as lost.
            Loss.FrontPartPassed(Text.Bytes().ReceivedFor(lines.Offset(part.Marker) + 1));
            return true;
        }
        // Bytes of it are missing: no file under its name.
        return !Gaps.empty() && Gaps.FallsIn(lines, bytes, part, Reports.PartNotWhole);
    });
    if (!Held.Hand(write, lines))
        return false;
    return ApplySplit(*write, consumed);
}

bool TTransferProcessor::ApplySplit(TSplitWrite& write, std::size_t& consumed) {
    const TSplitOutcome outcome = Held.Apply(write);
    for (std::size_t i = 0; i < outcome.Staged; ++i)
        if (!write.Parts[i].FileName.empty())
            Loss.PartSaved(write.Parts[i].Name);
    Name = outcome.Pending.value_or(write.NameAfterSplit());
    const bool finished = write.Finished && outcome.Saved == write.Parts.size();
    if (SavedLog != nullptr)
        for (std::size_t i = 0; i < outcome.Saved; ++i)
            if (!write.Parts[i].FileName.empty())
                SavedLog->push_back(write.Parts[i].FileName);
    if (outcome.Saved > 0) {
        // The buffer loses exactly the lines the view loses: through the SUB
        // of the last saved part's marker line. When the transfer goes on, its
        // FS and line break go too, so that a retry sees the view this pass saw.
        const TLineList& lines = Text.Lines();
        const int marker = write.Parts[outcome.Saved - 1].Marker;
        consumed = finished ? lines.Offset(marker) + 1 : lines.Offset(marker + 1);
        Text.TakeLines(marker + 1);
        Rule.ForgetSearches();
        // A break put after the last SUB was not received: the next transfer
        // starts right behind that SUB, and so does a gap there.
        if (finished && Text.Bytes().BreakInsertedAt(consumed)) {
            Gaps.BreakPutIn(consumed, 2);
            consumed += 2;
        }
    }
    if (!finished)
        return false;
    MultiFile = false;
    TransferOver();
    Text.AddLine(DoneLine);
    Rule.ForgetSearches();
    return true;
}

std::vector<std::string> TTransferProcessor::PartsNotWritten() const {
    return Held.PartsNotWritten(Text.Lines());
}

void TTransferProcessor::CheckNotSplit() {
    if (!Rule.UnsplitCheckDue())
        return;
    const TReceiveBuffer& bytes = Text.Bytes();
    const bool transferAtFront = MultiFile || bytes.empty() || bytes.front() == MultiFileMark;
    const std::optional<TNotSplit> why =
        Rule.NewlyUnsplit(Text.Lines(), transferAtFront, AwaitsMarkerDecision(),
                          Gaps.empty() ? std::nullopt : std::optional(Gaps.First()));
    if (why && Reports.TransferNotSplit)
        Reports.TransferNotSplit(*why);
}

} // namespace lm417
