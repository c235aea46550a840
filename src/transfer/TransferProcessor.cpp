#include "TransferProcessor.h"

#include "LineText.h"
#include "PartFileWriter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace lm417 {

namespace {

// Keeps the view's update bracket balanced on every way out of a pass.
class TUpdateBracket {
public:
    explicit TUpdateBracket(ILineView& view) : View(view) { View.BeginUpdate(); }
    ~TUpdateBracket() { View.EndUpdate(); }
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    ILineView& View;
};

} // namespace

TTransferProcessor::TTransferProcessor(ILineView& view, TProcessorReports reports)
    : View(view), Reports(std::move(reports)), Buffer(ReservedRoom) {
    Buffer.CountDropped(Bounded);
}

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
    // A loss not yet told (the transfer had not ended) is told now.
    if (LostBytes > 0 && Reports.TransferBytesLost)
        Reports.TransferBytesLost(LostBytes, FirstAfterLoss);
    Buffer.Clear();
    Name.clear();
    MultiFile = false;
    EndDecided = false;
    TransferOver();
    CheckForUnsplit = false;
    ViewChanged();
    TUpdateBracket bracket(View);
    View.CaretToStart();
    View.Load({});
    View.CaretToEndAndScroll();
}

TTransferCut TTransferProcessor::ConnectionLost() {
    TTransferCut cut;
    std::vector<std::string> saved;
    SavedLog = &saved;
    const bool wasMultiFile = MultiFile;
    // Nothing can follow a lone SUB at the end any more: it ended its transfer.
    if (AwaitsMarkerDecision())
        StreamQuiet();
    else
        RunPasses();
    cut.Complete = wasMultiFile && !MultiFile;
    if (MultiFile) {
        std::size_t consumed = 0;
        {
            TUpdateBracket bracket(View);
            SplitFinishedTransfer(consumed, true);
            DropFront(consumed);
            View.CaretToEndAndScroll();
        }
        // The view starts with the cut part now, unless a part before it could
        // not be written: its line 0 opens it, line 1 names it.
        if (Pending)
            cut.NotWritten.push_back(*Pending);
        else if (View.Count() > 1)
            cut.CutPart = View.Line(1).substr(0, LongestTransferName);
    }
    SavedLog = nullptr;
    cut.InTransfer = wasMultiFile || !saved.empty() || MultiFile;
    cut.Saved = std::move(saved);
    if (MultiFile)
        cut.DroppedBytes = Buffer.size();
    if (LostBytes > 0 && Reports.TransferBytesLost)
        Reports.TransferBytesLost(LostBytes, FirstAfterLoss);
    // As Clear, but the view keeps what it shows until the next chunk.
    Buffer.Clear();
    MultiFile = false;
    EndDecided = false;
    TransferOver();
    CheckForUnsplit = false;
    ViewChanged();
    return cut;
}

void TTransferProcessor::TransferOver() {
    Pending.reset();
    Naming.TransferOver();
    LostBytes = 0;
    FrontPartCut = false;
    FirstAfterLoss.clear();
    NotSplitTold = false;
}

bool TTransferProcessor::AwaitsMarkerDecision() const {
    const std::size_t size = Buffer.size();
    if (size == 0 || Buffer.back() != SubByte || EndDecided)
        return false;
    return size == 1 || Buffer[size - 2] == '\r' || Buffer[size - 2] == '\n';
}

void TTransferProcessor::DropFront(std::size_t count) {
    if (count == 0)
        return;
    Buffer.DropFront(count);
    // The view's lines move with the next load.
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
    DropFront(lost);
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
        LostBytes += lostReceived;
        FrontPartCut = true;
        return;
    }
    // The transfer's end went too (its split was held up): none of it is left
    // to split, and what comes next is no part of it.
    LostBytes += endReceived;
    MultiFile = false;
    if (Reports.TransferBytesLost)
        Reports.TransferBytesLost(LostBytes, FirstAfterLoss);
    TransferOver();
}

std::size_t TTransferProcessor::LastPartEndWithin(std::size_t count) const {
    // Glued markers have their break by now, so a SUB that starts a line and
    // is not followed by FS ends the transfer. The trim keeps bytes, so the
    // byte after the last one dropped is there to look at.
    for (std::size_t i = 0; i < count; ++i) {
        const bool lineStart = i == 0 || Buffer[i - 1] == '\r' || Buffer[i - 1] == '\n';
        if (Buffer[i] == SubByte && lineStart && Buffer[i + 1] != MultiFileMark)
            return i + 1;
    }
    return 0;
}

bool TTransferProcessor::ProcessTransfer() {
    // First phase: trim, header, signature, name and mode.
    Trim();

    std::array<char, HeaderLength + 1> header{};
    if (!Buffer.empty())
        std::memcpy(header.data(), Buffer.Chars().data(), std::min(Buffer.size(), HeaderLength));
    // The header's text ends at its first zero byte.
    std::string_view text(header.data());
    const std::size_t signature = text.find(HeaderSignature);

    std::size_t nameStart = 0;
    const std::string_view shifted =
        signature == std::string_view::npos ? text : text.substr(signature);
    if (!shifted.empty() && static_cast<std::uint8_t>(shifted.front()) == MultiFileMark) {
        MultiFile = true;
        nameStart = 3;
    }
    Name = shifted.substr(std::min(nameStart, shifted.size()), LongestTransferName);
    // Compared as a signed byte, so 0x80 and up fall back as well.
    if (Name.empty() || static_cast<signed char>(Name.front()) < 0x30)
        Name = FallbackName;

    // Second phase: reload the view and split a finished multi-file transfer.
    TUpdateBracket bracket(View);
    View.CaretToStart();
    View.ApplyViewSettings();
    // This pass still shows the bytes ahead of the signature; later ones do
    // not. The split reads the buffer as the view shows it, so they go after
    // it, unless it consumed them already.
    LoadView();
    std::size_t consumed = 0;
    const bool done = SplitFinishedTransfer(consumed);
    // One erase of the front per pass.
    DropFront(signature != std::string_view::npos ? std::max(signature, consumed) : consumed);
    View.CaretToEndAndScroll();
    return done;
}

void TTransferProcessor::LoadView() {
    if (!Buffer.ViewInSync())
        ForgetScans();
    Buffer.LoadInto(View);
}

std::size_t TTransferProcessor::LineStart(int line) const {
    const std::string_view bytes = Buffer.Chars();
    std::size_t at = 0;
    for (int i = 0; i < line && at < bytes.size(); ++i)
        NextLine(bytes, at);
    return at;
}

bool TTransferProcessor::SplitFinishedTransfer(std::size_t& consumed, bool lineGone) {
    if (!MultiFile)
        return false;
    const int last = View.IndexOf(LastPartMarker, lineGone ? 0 : ScannedForLastPart);
    if (!lineGone) {
        // The last line may still grow, so it is looked at again next time; a
        // marker found stays in reach for a split that is retried.
        ScannedForLastPart = last >= 0 ? last : std::max(0, View.Count() - 1);
        // A SUB still to be decided may yet become a more-parts marker.
        if (last < 0 || (last == View.Count() - 1 && AwaitsMarkerDecision()))
            return false;
    }

    // The transfer ends at the first last-part marker line; the more-parts
    // markers before it end its other parts. A part's file holds its lines
    // between its first (the FS line, or a title) and the one just before its
    // marker, and is named after the first six bytes of the first it holds.
    // Every part up to the first failure is written first, and the view and
    // the buffer give up only those whose files are then in place.
    TPartFileBatch batch;
    std::vector<TStagedPart> parts;
    bool finished = false;
    for (int start = 0;;) {
        // Markers after the first last-part line belong to a later transfer.
        const int more = View.IndexOf(MorePartsMarker, start);
        // Only when the line is gone: the rest is the part that was cut.
        if (more < 0 && last < 0)
            break;
        const bool lastPart = more < 0 || (last >= 0 && last < more);
        const int m = lastPart ? last : more;
        if (start == 0 && FrontPartCut) {
            // Its start went with the trim, so its first line is a data line:
            // no file under that name, its bytes count as lost.
            FrontPartCut = false;
            LostBytes += Buffer.ReceivedFor(LineStart(m) + 1);
            parts.push_back({m, Name, {}});
        } else if (!StagePart(batch, start, m, parts))
            break;
        if (lastPart) {
            finished = true;
            break;
        }
        start = m + 1;
    }
    const std::size_t saved = CommitParts(batch, parts);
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
        consumed = finished ? LineStart(marker) + 1 : LineStart(marker + 1);
        for (int i = 0; i <= marker; ++i)
            View.DeleteFirst();
        ViewChanged();
        // A break put after the last SUB was not received: the next transfer
        // starts right behind that SUB.
        if (finished && Buffer.BreakInsertedAt(consumed))
            consumed += 2;
    }
    if (!finished)
        return false;
    MultiFile = false;
    if (LostBytes > 0 && Reports.TransferBytesLost)
        Reports.TransferBytesLost(LostBytes, FirstAfterLoss);
    TransferOver();
    View.Add(DoneLine);
    ViewChanged();
    return true;
}

void TTransferProcessor::CheckNotSplit() {
    if (!CheckForUnsplit)
        return;
    CheckForUnsplit = false;
    if (NotSplitTold || MultiFile || Buffer.empty() || Buffer.front() == MultiFileMark)
        return;
    // A transfer's first line, or the marker of a part of one that Clear or
    // other bytes cut in the middle.
    const int fs = View.IndexOf(std::string_view("\x1C", 1), ScannedForTransferStart);
    const int more = View.IndexOf(MorePartsMarker, ScannedForTransferStart);
    const int start = fs < 0 ? more : (more < 0 ? fs : std::min(fs, more));
    // The last line may still grow into one, so it is looked at again next time.
    ScannedForTransferStart = start >= 0 ? start : std::max(0, View.Count() - 1);
    if (start < 0)
        return;
    const int sub = View.IndexOf(LastPartMarker, start + 1);
    // A SUB at the very end may still turn into a more-parts marker.
    if (sub < 0 || (sub == View.Count() - 1 && AwaitsMarkerDecision()))
        return;
    NotSplitTold = true;
    if (Reports.TransferNotSplit)
        Reports.TransferNotSplit();
}

std::size_t TTransferProcessor::CommitParts(TPartFileBatch& batch,
                                            const std::vector<TStagedPart>& parts) {
    const std::size_t staged = batch.Staged();
    const TPartFileBatch::TCommitResult commit = batch.Commit();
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
            Naming.NotWritten(notWritten);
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

bool TTransferProcessor::StagePart(TPartFileBatch& batch, int start, int m,
                                   std::vector<TStagedPart>& parts) {
    // The part's first view line and the line just before its marker are not
    // part of the part.
    std::vector<std::string> lines;
    for (int i = start + 1; i <= m - 2; ++i)
        lines.push_back(View.Line(i));

    if (lines.empty()) {
        // Nothing to save and no name to give; move past the marker all the same.
        Name = FallbackName;
        parts.push_back({m, Name, {}});
        return true;
    }
    std::error_code reason;
    TPartName part = Naming.NameFor(Folder, lines.front().substr(0, LongestTransferName), reason);
    Name = part.Name;
    const std::filesystem::path file = Folder / part.FileName;
    if (!reason)
        reason = batch.Stage(file, lines);
    if (reason) {
        Pending = Name;
        if (Reports.PartFileFailed)
            Reports.PartFileFailed(TPartFileError{file, reason});
        return false;
    }
    Naming.Written(part.FileName);
    if (LostBytes > 0 && FirstAfterLoss.empty())
        FirstAfterLoss = Name;
    parts.push_back({m, std::move(part.Name), std::move(part.FileName)});
    return true;
}

} // namespace lm417
