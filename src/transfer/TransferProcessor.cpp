#include "TransferProcessor.h"

#include "PartFileName.h"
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

std::string_view AsChars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

TTransferProcessor::TTransferProcessor(ILineView& view, TProcessorReports reports)
    : View(view), Reports(std::move(reports)) {
    Buffer.reserve(ReservedRoom);
}

void TTransferProcessor::DataReceived(std::span<const std::uint8_t> chunk) {
    const bool undecided = AwaitsMarkerDecision();
    const std::size_t oldSize = Buffer.size();
    Buffer.insert(Buffer.end(), chunk.begin(), chunk.end());
    // A lone NUL kept from the last chunk is the only older one.
    RemoveNulBytes(oldSize == 1 ? 0 : oldSize);
    // FS makes it a more-parts marker and a line break a complete last-part
    // line; anything else follows a SUB that ended its transfer.
    if (undecided && oldSize < Buffer.size()) {
        const std::uint8_t next = Buffer[oldSize];
        if (next != MultiFileMark && next != '\r' && next != '\n')
            DecidedSub = oldSize - 1;
    }
    // A SUB that came in, or one the new bytes end a line after, may complete
    // a transfer that is not to be split.
    const auto from = Buffer.begin() + static_cast<std::ptrdiff_t>(oldSize > 0 ? oldSize - 1 : 0);
    if (std::find(from, Buffer.end(), SubByte) != Buffer.end())
        CheckForUnsplit = true;
    RunPasses();
}

void TTransferProcessor::StreamQuiet() {
    if (!AwaitsMarkerDecision())
        return;
    DecidedSub = Buffer.size() - 1;
    CheckForUnsplit = true;
    RunPasses();
}

void TTransferProcessor::RetrySplit() {
    RunPasses();
}

void TTransferProcessor::Clear() {
    Buffer.clear();
    Name.clear();
    MultiFile = false;
    DecidedSub.reset();
    Pending.reset();
    WrittenInTransfer.clear();
    LossTold = false;
    NotSplitTold = false;
    CheckForUnsplit = false;
    ViewChanged();
    TUpdateBracket bracket(View);
    View.CaretToStart();
    View.Load({});
    View.CaretToEndAndScroll();
}

bool TTransferProcessor::AwaitsMarkerDecision() const {
    const std::size_t size = Buffer.size();
    if (!MultiFile || size == 0 || Buffer.back() != SubByte || DecidedSub == size - 1)
        return false;
    return size == 1 || Buffer[size - 2] == '\r' || Buffer[size - 2] == '\n';
}

void TTransferProcessor::RemoveNulBytes(std::size_t from) {
    // A lone byte stays, even NUL, until the next chunk joins it.
    if (Buffer.size() < 2)
        return;
    const auto start = Buffer.begin() + static_cast<std::ptrdiff_t>(from);
    const auto kept = std::remove(start, Buffer.end(), std::uint8_t{0});
    if (kept == Buffer.end())
        return;
    Buffer.erase(kept, Buffer.end());
    // Only a lone NUL at the front lies before what the view has.
    if (from < ViewInSync)
        ViewChanged();
}

void TTransferProcessor::DropThroughFirstSub() {
    if (Buffer.size() < 2)
        return;
    const auto sub = std::find(Buffer.begin(), Buffer.end(), SubByte);
    if (sub != Buffer.end())
        DropFront(static_cast<std::size_t>(sub - Buffer.begin()) + 1);
}

void TTransferProcessor::DropFront(std::size_t count) {
    if (count == 0)
        return;
    Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(count));
    // While in sync, the next load tells the view to cut these bytes from its
    // front too, so that it need not compare its lines to find what changed.
    if (count < ViewInSync) {
        ViewInSync -= count;
        ViewDropped += count;
        ScannedForLastPart = 0;
    } else {
        ViewChanged();
    }
    if (DecidedSub) {
        if (*DecidedSub < count)
            DecidedSub.reset();
        else
            *DecidedSub -= count;
    }
}

void TTransferProcessor::ViewChanged() {
    ViewInSync = 0;
    ViewDropped = 0;
    ScannedForLastPart = 0;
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
    DropFront(lost);
    // The pending part stood at the front: its lines are gone.
    if (Pending) {
        const std::string part = std::move(*Pending);
        Pending.reset();
        if (Reports.PendingPartLost)
            Reports.PendingPartLost(part);
    }
    if (MultiFile && !LossTold) {
        LossTold = true;
        if (Reports.TransferBytesLost)
            Reports.TransferBytesLost(lost);
    }
}

bool TTransferProcessor::ProcessTransfer() {
    // First phase: trim, header, signature, name and mode.
    Trim();

    std::array<char, HeaderLength + 1> header{};
    if (!Buffer.empty())
        std::memcpy(header.data(), Buffer.data(), std::min(Buffer.size(), HeaderLength));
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
    // This pass still shows the bytes ahead of the signature; later ones do not.
    LoadView();
    if (signature != std::string_view::npos)
        DropFront(signature);
    const bool done = SplitFinishedTransfer();
    View.CaretToEndAndScroll();
    return done;
}

void TTransferProcessor::LoadView() {
    const std::string_view bytes = AsChars(Buffer);
    if (DecidedSub) {
        const std::size_t after = *DecidedSub + 1;
        if (after < bytes.size() && bytes[after] != '\r' && bytes[after] != '\n') {
            BrokenView.assign(bytes.substr(0, after));
            BrokenView += "\r\n";
            BrokenView += bytes.substr(after);
            View.Load(BrokenView);
            ViewChanged();
            return;
        }
    }
    if (ViewInSync == 0)
        ScannedForLastPart = 0;
    View.Reload(bytes, ViewInSync, ViewDropped);
    ViewInSync = bytes.size();
    ViewDropped = 0;
}

bool TTransferProcessor::SplitFinishedTransfer() {
    if (!MultiFile)
        return false;
    const int last = View.IndexOf(LastPartMarker, ScannedForLastPart);
    // The last line may still grow, so it is looked at again next time; a
    // marker found stays in reach for a split that is retried.
    ScannedForLastPart = last >= 0 ? last : std::max(0, View.Count() - 1);
    // A SUB still to be decided may yet become a more-parts marker.
    if (last < 0 || (last == View.Count() - 1 && AwaitsMarkerDecision()))
        return false;

    // Every part up to the first failure is written first, and the view and
    // the buffer give up only those whose files are then in place.
    TPartFileBatch batch;
    std::vector<TStagedPart> parts;
    bool finished = false;
    for (int start = 0;;) {
        // Markers after the first last-part line belong to a later transfer.
        const int more = View.IndexOf(MorePartsMarker, start);
        const bool lastPart = more < 0 || last < more;
        const int m = lastPart ? last : more;
        if (!StagePart(batch, start, m, parts))
            break;
        if (lastPart) {
            finished = true;
            break;
        }
        start = m + 1;
    }
    const std::size_t staged = batch.Staged();
    const TPartFileBatch::TCommitResult commit = batch.Commit();
    std::size_t saved = parts.size();
    if (commit.Reason) {
        if (commit.Committed < staged) {
            // Each part without a file stages one; the failing one is the
            // commit.Committed-th of those.
            std::size_t withFile = 0;
            saved = 0;
            while (saved < parts.size() &&
                   (parts[saved].FileName.empty() || withFile++ < commit.Committed))
                ++saved;
            for (std::size_t i = saved; i < parts.size(); ++i)
                WrittenInTransfer.erase(parts[i].FileName);
            Name = parts[saved].Name;
            Pending = Name;
            finished = false;
        }
        if (Reports.PartFileFailed)
            Reports.PartFileFailed(TPartFileError{commit.Failed, commit.Reason});
    }
    if (commit.FolderReason && Reports.FolderNotFlushed)
        Reports.FolderNotFlushed(TPartFileError{commit.Folder, commit.FolderReason});
    if (saved > 0) {
        for (int i = 0; i <= parts[saved - 1].Marker; ++i)
            View.DeleteFirst();
        ViewChanged();
        for (std::size_t i = 0; i < saved; ++i)
            DropThroughFirstSub();
    }
    if (!finished) {
        if (saved > 0)
            DropMarkerRest();
        return false;
    }
    MultiFile = false;
    Pending.reset();
    WrittenInTransfer.clear();
    LossTold = false;
    NotSplitTold = false;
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
    const int fs = View.IndexOf(std::string_view("\x1C", 1));
    if (fs < 0)
        return;
    const int sub = View.IndexOf(LastPartMarker, fs + 1);
    // A SUB at the very end may still turn into a more-parts marker.
    if (sub < 0 || (sub == View.Count() - 1 && Buffer.back() == SubByte))
        return;
    NotSplitTold = true;
    if (Reports.TransferNotSplit)
        Reports.TransferNotSplit();
}

void TTransferProcessor::DropMarkerRest() {
    // The view lost the whole marker line of the part saved last, the buffer
    // only its SUB. Left there, the FS line would come back as view line 0 at
    // the next pass, and the retried part would take its title line as its
    // name and first line; without it, the retry sees the view this pass saw.
    if (Buffer.empty() || Buffer.front() != MultiFileMark)
        return;
    std::size_t end = 1;
    if (end < Buffer.size() && Buffer[end] == '\r')
        ++end;
    if (end < Buffer.size() && Buffer[end] == '\n')
        ++end;
    if (end > 1)
        DropFront(end);
}

std::string TTransferProcessor::PartFileNameFor(std::string rawName, std::error_code& reason) {
    reason.clear();
    std::string fileName;
    if (auto safe = SafePartFileName(rawName)) {
        fileName = std::move(*safe);
    } else {
        // The first free fallback is free of this transfer's files too.
        fileName = FirstFreeFallbackName(Folder, reason, WrittenInTransfer);
        Name = fileName;
        return fileName;
    }
    std::string candidate = fileName;
    for (unsigned k = 2; WrittenInTransfer.contains(candidate) || IsProtected(candidate); ++k) {
        candidate = fileName + "-" + std::to_string(k);
        Name = rawName + "-" + std::to_string(k);
    }
    return candidate;
}

bool TTransferProcessor::IsProtected(const std::string& fileName) const {
    std::error_code ignored;
    for (const auto& file : Protected) {
        // The same file under any name: a relative folder, a link, a second hard link.
        if (std::filesystem::equivalent(Folder / fileName, file, ignored))
            return true;
    }
    return false;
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
    Name = lines.front().substr(0, LongestTransferName);
    std::error_code reason;
    std::string fileName = PartFileNameFor(Name, reason);
    const std::filesystem::path file = Folder / fileName;
    if (!reason)
        reason = batch.Stage(file, lines);
    if (reason) {
        Pending = Name;
        if (Reports.PartFileFailed)
            Reports.PartFileFailed(TPartFileError{file, reason});
        return false;
    }
    WrittenInTransfer.insert(fileName);
    parts.push_back({m, Name, std::move(fileName)});
    return true;
}

} // namespace lm417
