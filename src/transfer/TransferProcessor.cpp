#include "TransferProcessor.h"

#include "LineText.h"
#include "PartFileWriter.h"
#include "PartWalk.h"
#include "SplitWrite.h"

#include <algorithm>
#include <utility>

namespace lm417 {

namespace {} // namespace

// The view is told once, at the end of the outermost pass, on every way out.
class TTransferProcessor::TShowBracket {
public:
    explicit TShowBracket(TTransferProcessor& owner) : Owner(owner) { ++Owner.ShowDepth; }
    ~TShowBracket() {
        if (--Owner.ShowDepth == 0 && Owner.View != nullptr)
            Owner.View->Show(Owner.Lines, Owner.Lines.TakeChange());
    }
    TShowBracket(const TShowBracket&) = delete;
    TShowBracket& operator=(const TShowBracket&) = delete;

private:
    TTransferProcessor& Owner;
};

IDiskWork& TTransferProcessor::InlineDiskWork() {
    static TInlineDiskWork inlineWork;
    return inlineWork;
}

TTransferProcessor::TTransferProcessor(ILineView* view, TProcessorReports reports, IDiskWork& disk)
    : View(view), Reports(std::move(reports)), Disk(disk), Buffer(ReservedRoom),
      Lines(Buffer.Store()), Naming(std::make_shared<TPartNaming>()) {
    Buffer.CountDropped(Bounded);
}

TTransferProcessor::~TTransferProcessor() = default;

void TTransferProcessor::DataReceived(std::span<const std::uint8_t> chunk) {
    const std::size_t from = Buffer.Append(chunk, EndDecided);
    if (Buffer.size() > from)
        EndDecided = false;
    if (!Buffer.ViewInSync())
        ForgetScans();
    // A SUB that came in, or one the new bytes end a line after, may complete
    // a transfer that is not to be split.
    if (Buffer.Chars().find(static_cast<char>(SubByte), from > 0 ? from - 1 : 0) !=
        std::string_view::npos)
        CheckForUnsplit = true;
    RunPasses();
}

void TTransferProcessor::StreamQuiet() {
    if (!AwaitsMarkerDecision())
        return;
    EndDecided = true;
    CheckForUnsplit = true;
    RunPasses();
}

void TTransferProcessor::RetrySplit() {
    RunPasses();
}

void TTransferProcessor::Clear() {
    // A split on its way to the disk no longer belongs to this buffer.
    if (Writing)
        ++Generation;
    Forget();
    Name.clear();
    TShowBracket bracket(*this);
    Lines.Load();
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
    else if (Pending)
        RunPasses();
    // What is on its way to the disk decides what was saved and what was cut.
    Disk.Drain();
    cut.Complete = wasMultiFile && !MultiFile;
    cut.EndedUndecided = cut.Complete && undecided;
    if (MultiFile) {
        std::size_t consumed = 0;
        {
            TShowBracket bracket(*this);
            SplitFinishedTransfer(consumed, true);
            DropFront(consumed);
        }
        // A split written on the disk's thread is applied as it comes back.
        Disk.Drain();
        // The lines start with the cut part now, unless a part before it could
        // not be written: line 0 opens it, line 1 names it.
        if (Pending)
            cut.NotWritten.push_back(*Pending);
        else if (Lines.Count() > 1)
            cut.CutPart = std::string(Lines.Line(1).substr(0, LongestTransferName));
    }
    SavedLog = nullptr;
    cut.InTransfer = wasMultiFile || !saved.empty() || MultiFile;
    cut.Saved = std::move(saved);
    if (MultiFile)
        cut.DroppedBytes = Buffer.size();
    // As Clear, but the lines stay as they are until the next chunk.
    Forget();
    return cut;
}

void TTransferProcessor::BytesMissing(std::uint64_t count) {
    // Outside a transfer the gap is no part's, as far as can be known; it is
    // kept for what it may have held: a transfer's start.
    Gaps.push_back({Buffer.size(), count, MultiFile});
}

std::vector<TTransferProcessor::TMissing> TTransferProcessor::MissingBytes() const {
    std::vector<TMissing> missing;
    for (const TGap& gap : Gaps)
        missing.push_back({gap.At, gap.Count});
    return missing;
}

bool TTransferProcessor::GapIn(const TPartLines& part) {
    const std::string_view chars = Buffer.Chars();
    for (TGap& gap : Gaps) {
        if (!gap.InTransfer)
            continue;
        // The line the gap falls in, or the one that starts at it. Behind a
        // marker's SUB it falls in the part after it: the part before is
        // whole, whatever came between (the break, an FS, more parts).
        auto line = static_cast<int>(LinesEndingWithin(chars, gap.At));
        if (line < Lines.Count() && gap.At > 0) {
            const std::string_view text = Lines.Line(line);
            const char before = chars[gap.At - 1];
            if ((text == MorePartsMarker || text == LastPartMarker) &&
                (before == static_cast<char>(SubByte) ||
                 before == static_cast<char>(MultiFileMark) ||
                 (before == '\r' && gap.At < chars.size() && chars[gap.At] == '\n')))
                ++line;
        }
        if (line < part.First || line > part.Marker)
            continue;
        if (!std::exchange(gap.Told, true) && Reports.PartNotWhole)
            Reports.PartNotWhole(
                part.HasLines() && line > part.NameLine()
                    ? std::string(Lines.Line(part.NameLine()).substr(0, LongestTransferName))
                    : std::string());
        return true;
    }
    return false;
}

void TTransferProcessor::Forget() {
    Gaps.clear();
    Buffer.Clear();
    MultiFile = false;
    EndDecided = false;
    TransferOver();
    CheckForUnsplit = false;
    ViewChanged();
}

void TTransferProcessor::TransferOver() {
    // A loss is told once, when its transfer is over, however it ended.
    Loss.Over(Reports.TransferBytesLost);
    Pending.reset();
    ChangeNaming([](TPartNaming& naming) { naming.TransferOver(); });
    NotSplitTold = false;
}

bool TTransferProcessor::AwaitsMarkerDecision() const {
    return !Buffer.empty() && !EndDecided && SubStartsLine(Buffer.Chars(), Buffer.size() - 1);
}

void TTransferProcessor::DropFront(std::size_t count) {
    if (count == 0)
        return;
    Buffer.DropFront(count);
    // A gap at the new front falls in the part that goes on there; after a
    // transfer's end it is no part's, and only says what followed may have
    // lost its start.
    std::erase_if(Gaps, [&](const TGap& gap) { return gap.At < count; });
    for (TGap& gap : Gaps) {
        if (gap.At == count && !MultiFile)
            gap.InTransfer = false;
        gap.At -= count;
    }
    // The lines move with the next load.
    ForgetScans();
    if (Buffer.empty())
        EndDecided = false;
}

void TTransferProcessor::ViewChanged() {
    Buffer.ViewChanged();
    ForgetScans();
}

void TTransferProcessor::ForgetScans() {
    ScannedForLastPart = 0;
    ScannedForTransferStart = 0;
}

void TTransferProcessor::ResumeScans(int gone, int lastPartFrom, int transferStartFrom) {
    // The lines kept move up; the one the cut fell in has lost its front, so
    // it may read as a marker now and is searched again.
    ScannedForLastPart = std::max(0, lastPartFrom - gone);
    ScannedForTransferStart = std::max(0, transferStartFrom - gone);
    const std::string_view front = Buffer.Chars();
    if (FirstLineIs(front, LastPartMarker) || FirstLineIs(front, MorePartsMarker))
        ScannedForLastPart = 0;
    if (FirstLineIs(front, TransferStartLine) || FirstLineIs(front, MorePartsMarker))
        ScannedForTransferStart = 0;
}

void TTransferProcessor::RunPasses() {
    // A finished split leaves a transfer at the front only when it followed a
    // decided SUB directly; it is split as if it had arrived alone. Each
    // further pass needs the buffer to have shrunk, so the loop ends.
    for (;;) {
        const std::size_t before = Buffer.size();
        const bool done = ProcessTransfer();
        if (done)
            CheckForUnsplit = true;
        if (!done || Buffer.empty() || Buffer.front() != MultiFileMark || Buffer.size() >= before)
            break;
    }
    CheckNotSplit();
}

void TTransferProcessor::Trim() {
    if (!Bounded || Buffer.size() <= TrimThreshold)
        return;
    const std::size_t lost = Buffer.size() - TrimmedSize;
    const std::size_t end = MultiFile ? LastPartEndWithin(lost) : 0;
    // A loss is told in bytes that came from the line.
    const std::size_t lostReceived = MultiFile ? Buffer.ReceivedFor(lost) : 0;
    const std::size_t endReceived = MultiFile ? Buffer.ReceivedFor(end) : 0;
    // Lines are counted only when a search has something to go on from.
    const int lastPartFrom = ScannedForLastPart;
    const int transferStartFrom = ScannedForTransferStart;
    const bool resume = Buffer.ViewInSync() && (lastPartFrom > 0 || transferStartFrom > 0);
    const int gone = resume ? static_cast<int>(LinesEndingWithin(Buffer.Chars(), lost)) : 0;
    DropFront(lost);
    if (resume)
        ResumeScans(gone, lastPartFrom, transferStartFrom);
    // The pending part stood at the front: its lines are gone.
    if (Pending) {
        const std::string part = std::move(*Pending);
        Pending.reset();
        if (Reports.PendingPartLost)
            Reports.PendingPartLost(part);
    }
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

std::size_t TTransferProcessor::LastPartEndWithin(std::size_t count) const {
    // Glued markers have their break by now, so a SUB that starts a line and
    // is not followed by FS ends the transfer. The trim keeps bytes, so the
    // byte after the last one dropped is there to look at.
    const std::string_view bytes = Buffer.Chars();
    const std::string_view within = bytes.substr(0, count);
    constexpr char sub = static_cast<char>(SubByte);
    for (std::size_t i = within.find(sub); i != std::string_view::npos;
         i = within.find(sub, i + 1)) {
        if (SubStartsLine(bytes, i) && bytes[i + 1] != static_cast<char>(MultiFileMark))
            return i + 1;
    }
    return 0;
}

bool TTransferProcessor::ProcessTransfer() {
    // First phase: trim, header, signature, name and mode. A held split's
    // lines stay where they are until its outcome is applied.
    if (!Writing && !Ready)
        Trim();

    THeader header = ReadHeader(Buffer.Chars());
    // Only the end of a split clears the mode.
    if (header.MultiFile)
        MultiFile = true;
    Name = std::move(header.Name);
    const std::size_t signature = header.Signature;

    // Second phase: read the lines again and split a finished multi-file transfer.
    TShowBracket bracket(*this);
    if (View != nullptr)
        View->ApplyViewSettings();
    // This pass still shows the bytes ahead of the signature; later ones do
    // not. The split reads the buffer as the view shows it, so they go after
    // it, unless it consumed them already.
    LoadLines();
    std::size_t consumed = 0;
    const bool done = SplitFinishedTransfer(consumed);
    // One erase of the front per pass.
    if (!Writing)
        DropFront(signature != std::string_view::npos ? std::max(signature, consumed) : consumed);
    return done;
}

void TTransferProcessor::LoadLines() {
    if (!Buffer.ViewInSync())
        ForgetScans();
    Buffer.LoadInto(Lines);
}

bool TTransferProcessor::SplitFinishedTransfer(std::size_t& consumed, bool lineGone) {
    if (Ready) {
        const std::shared_ptr<TSplitWrite> write = std::move(Ready);
        Ready.reset();
        return ApplySplit(*write, consumed);
    }
    if (!MultiFile || Writing)
        return false;
    const int last = Lines.IndexOf(LastPartMarker, lineGone ? 0 : ScannedForLastPart);
    if (!lineGone) {
        // The last line may still grow, so it is looked at again next time; a
        // marker found stays in reach for a split that is retried.
        ScannedForLastPart = last >= 0 ? last : std::max(0, Lines.Count() - 1);
        // A SUB still to be decided may yet become a more-parts marker.
        if (last < 0 || (last == Lines.Count() - 1 && AwaitsMarkerDecision()))
            return false;
    }

    // The transfer ends at the first last-part marker line; the more-parts
    // markers before it end its other parts. A part's file holds its lines
    // between its first (the FS line, or a title) and the one just before its
    // marker, and is named after the first six bytes of the first it holds.
    // Every part up to the first failure is written first, and the view and
    // the buffer give up only those whose files are then in place.
    auto write = std::make_shared<TSplitWrite>();
    write->Folder = Folder;
    write->Naming = Naming;
    // Markers after the first last-part line belong to a later transfer; when
    // the line is gone, what follows the last more-parts marker is the cut part.
    WalkParts(
        Lines, 0,
        [&](const TPartLines& part) {
            if (part.First == 0 && Loss.FrontPartCut()) {
                // Its start went with the trim, so its first line is a data line:
                // no file under that name, its bytes count as lost.
                Loss.FrontPartPassed(Buffer.ReceivedFor(Lines.Offset(part.Marker) + 1));
                write->Parts.push_back({part.Marker, Name, {}, 0, -1, {}, false, {}});
            } else if (!Gaps.empty() && GapIn(part)) {
                // Bytes of it are missing: no file under its name.
                write->Parts.push_back({part.Marker, Name, {}, 0, -1, {}, false, {}});
            } else {
                PlanPart(*write, part);
            }
            write->Finished = part.Last;
            return !part.Last;
        },
        last);
    write->NameAfter = Name;
    if (!WriteParts(write))
        return false;
    Ready.reset();
    return ApplySplit(*write, consumed);
}

bool TTransferProcessor::WriteParts(const std::shared_ptr<TSplitWrite>& write) {
    std::size_t files = 0;
    for (const TSplitWrite::TPart& part : write->Parts)
        files += part.HasFile ? 1 : 0;
    if (files == 0)
        return true;
    // One job a file, so that a disk that stalls per file is seen per file;
    // the last one puts them all in place.
    Writing = true;
    HandingOver = true;
    const std::uint64_t generation = Generation;
    std::size_t given = 0;
    for (std::size_t i = 0; i < write->Parts.size(); ++i) {
        if (!write->Parts[i].HasFile)
            continue;
        const bool commit = ++given == files;
        write->Parts[i].Text = PartText(Lines, write->Parts[i].FirstLine, write->Parts[i].LastLine);
        std::function<void()> done;
        if (commit)
            done = [this, write, generation] { PartsWritten(write, generation); };
        Disk.Run([write, i, commit] { write->Write(i, commit); }, std::move(done));
    }
    HandingOver = false;
    // Written in place: applied in this pass.
    return !Writing;
}

void TTransferProcessor::PartsWritten(const std::shared_ptr<TSplitWrite>& write,
                                      std::uint64_t generation) {
    Writing = false;
    if (generation != Generation) {
        // Cleared meanwhile: nothing of it is left to take from the view, but
        // a file that could not be written is still news.
        if (write->StageFailed && Reports.PartFileFailed)
            Reports.PartFileFailed({write->File(*write->StageFailed), write->StageReason});
        if (write->Commit.Reason && Reports.PartFileFailed)
            Reports.PartFileFailed({write->Commit.Failed, write->Commit.Reason});
        if (write->Commit.FolderReason && Reports.FolderNotFlushed)
            Reports.FolderNotFlushed({write->Commit.Folder, write->Commit.FolderReason});
    } else {
        Ready = write;
    }
    if (!HandingOver)
        RunPasses();
}

bool TTransferProcessor::ApplySplit(TSplitWrite& write, std::size_t& consumed) {
    Name = write.NameAfterSplit();
    bool finished = write.Finished;
    std::vector<TStagedPart> parts;
    const std::size_t planned = write.StageFailed.value_or(write.Parts.size());
    for (std::size_t i = 0; i < planned; ++i) {
        const TSplitWrite::TPart& part = write.Parts[i];
        if (!part.FileName.empty())
            Loss.PartSaved(part.Name);
        parts.push_back({part.Marker, part.Name, part.FileName});
    }
    if (write.StageFailed) {
        const TSplitWrite::TPart& failed = write.Parts[*write.StageFailed];
        finished = false;
        std::vector<std::string> notWritten;
        for (std::size_t i = *write.StageFailed; i < write.Parts.size(); ++i)
            if (!write.Parts[i].FileName.empty())
                notWritten.push_back(write.Parts[i].FileName);
        ChangeNaming([notWritten](TPartNaming& naming) { naming.NotWritten(notWritten); });
        Name = failed.Name;
        Pending = Name;
        if (Reports.PartFileFailed)
            Reports.PartFileFailed(
                TPartFileError{write.File(*write.StageFailed), write.StageReason});
    }
    const std::size_t saved = CommitOutcome(write, parts);
    if (saved < parts.size())
        finished = false;
    if (SavedLog != nullptr)
        for (std::size_t i = 0; i < saved; ++i)
            if (!parts[i].FileName.empty())
                SavedLog->push_back(parts[i].FileName);
    if (saved > 0) {
        // The buffer loses exactly the lines the view loses: through the SUB
        // of the last saved part's marker line. When the transfer goes on, its
        // FS and line break go too, so that a retry sees the view this pass saw.
        const int marker = parts[saved - 1].Marker;
        consumed = finished ? Lines.Offset(marker) + 1 : Lines.Offset(marker + 1);
        for (int i = 0; i <= marker; ++i)
            Lines.DeleteFirst();
        ViewChanged();
        // A break put after the last SUB was not received: the next transfer
        // starts right behind that SUB, and so does a gap there.
        if (finished && Buffer.BreakInsertedAt(consumed)) {
            for (TGap& gap : Gaps)
                gap.At += gap.At == consumed ? 2 : 0;
            consumed += 2;
        }
    }
    if (!finished)
        return false;
    MultiFile = false;
    TransferOver();
    Lines.Add(DoneLine);
    ViewChanged();
    return true;
}

std::vector<std::string> TTransferProcessor::PartsNotWritten() const {
    if (!Pending)
        return {};
    // The saved parts have left the view, so the pending one stands first;
    // the parts behind it count once their transfer's last part is in.
    std::vector<std::string> names{*Pending};
    bool ended = false;
    WalkParts(Lines, 0, [&](const TPartLines& part) {
        if (part.First > 0 && part.HasLines())
            names.emplace_back(Lines.Line(part.NameLine()).substr(0, LongestTransferName));
        ended = part.Last;
        return !ended;
    });
    if (!ended)
        names.resize(1);
    return names;
}

void TTransferProcessor::CheckNotSplit() {
    if (!CheckForUnsplit)
        return;
    CheckForUnsplit = false;
    if (NotSplitTold || MultiFile || Buffer.empty() || Buffer.front() == MultiFileMark)
        return;
    // A transfer's first line, or the marker of a part of one that Clear or
    // other bytes cut in the middle.
    const int fs = Lines.IndexOf(TransferStartLine, ScannedForTransferStart);
    const int more = Lines.IndexOf(MorePartsMarker, ScannedForTransferStart);
    const int start = fs < 0 ? more : (more < 0 ? fs : std::min(fs, more));
    // The last line may still grow into one, so it is looked at again next time.
    ScannedForTransferStart = start >= 0 ? start : std::max(0, Lines.Count() - 1);
    if (start < 0)
        return;
    const int sub = Lines.IndexOf(LastPartMarker, start + 1);
    // A SUB at the very end may still turn into a more-parts marker.
    if (sub < 0 || (sub == Lines.Count() - 1 && AwaitsMarkerDecision()))
        return;
    NotSplitTold = true;
    if (Reports.TransferNotSplit)
        Reports.TransferNotSplit(StartLostBefore(start) ? TNotSplit::StartLost
                                                        : TNotSplit::BytesAhead);
}

bool TTransferProcessor::StartLostBefore(int start) const {
    // No line before start is a transfer's first line or a more-parts
    // marker, so a marker after the first gap came without its start.
    if (Gaps.empty() || Gaps.front().At > Lines.Offset(start))
        return false;
    if (Lines.Line(start) == MorePartsMarker)
        return true;
    int last = -1;
    for (int sub = Lines.IndexOf(LastPartMarker); sub >= 0 && sub < start;
         sub = Lines.IndexOf(LastPartMarker, sub + 1))
        last = sub;
    return last >= 0 && Lines.Offset(last) >= Gaps.front().At;
}

std::size_t TTransferProcessor::CommitOutcome(const TSplitWrite& write,
                                              std::vector<TStagedPart>& parts) {
    const std::size_t staged = write.Staged;
    const TPartFileBatch::TCommitResult& commit = write.Commit;
    std::size_t saved = parts.size();
    if (commit.Reason) {
        if (commit.Committed < staged) {
            // Only the parts with a file staged one; the failing one is the
            // (commit.Committed + 1)-th of those.
            std::size_t withFile = 0;
            saved = 0;
            while (saved < parts.size() &&
                   (parts[saved].FileName.empty() || withFile++ < commit.Committed))
                ++saved;
            std::vector<std::string> notWritten;
            for (std::size_t i = saved; i < parts.size(); ++i)
                notWritten.push_back(parts[i].FileName);
            ChangeNaming([notWritten](TPartNaming& naming) { naming.NotWritten(notWritten); });
            Name = parts[saved].Name;
            Pending = Name;
        }
        if (Reports.PartFileFailed)
            Reports.PartFileFailed(TPartFileError{commit.Failed, commit.Reason});
    }
    if (commit.FolderReason && Reports.FolderNotFlushed)
        Reports.FolderNotFlushed(TPartFileError{commit.Folder, commit.FolderReason});
    if (Reports.PartSaved)
        for (std::size_t i = 0; i < saved; ++i)
            if (!parts[i].FileName.empty())
                Reports.PartSaved(Folder / parts[i].FileName);
    return saved;
}

void TTransferProcessor::PlanPart(TSplitWrite& write, const TPartLines& lines) {
    if (!lines.HasLines()) {
        // Nothing to save and no name to give; move past the marker all the same.
        Name = FallbackName;
        write.Parts.push_back({lines.Marker, Name, {}, 0, -1, {}, false, {}});
        return;
    }
    // Named on the disk's thread, as its job comes (SplitWrite.h).
    write.Parts.push_back(
        {lines.Marker,
         {},
         {},
         lines.FirstSaved(),
         lines.LastSaved(),
         {},
         true,
         std::string(Lines.Line(lines.NameLine()).substr(0, LongestTransferName))});
}

void TTransferProcessor::ChangeNaming(std::function<void(TPartNaming&)> change) {
    // At once while no job of the disk's names a part or changes the names;
    // else in the disk's order, behind the naming given so far.
    if (!Writing && NamingChanges == 0) {
        change(*Naming);
        return;
    }
    ++NamingChanges;
    Disk.Run([naming = Naming, change = std::move(change)] { change(*naming); },
             [this] { --NamingChanges; });
}

} // namespace lm417
