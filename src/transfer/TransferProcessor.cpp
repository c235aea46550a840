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

TTransferProcessor::TTransferProcessor(ILineView& view, PartFileErrorHandler onPartFileError,
                                       PendingPartLostHandler onPendingPartLost)
    : View(view), OnPartFileError(std::move(onPartFileError)),
      OnPendingPartLost(std::move(onPendingPartLost)) {
    Buffer.reserve(ReservedRoom);
}

void TTransferProcessor::DataReceived(std::span<const std::uint8_t> chunk) {
    const bool undecided = AwaitsMarkerDecision();
    const std::size_t sub = Buffer.size() - 1;
    Buffer.insert(Buffer.end(), chunk.begin(), chunk.end());
    RemoveNulBytes();
    // FS makes it a more-parts marker and a line break a complete last-part
    // line; anything else follows a SUB that ended its transfer.
    if (undecided && sub + 1 < Buffer.size()) {
        const std::uint8_t next = Buffer[sub + 1];
        if (next != MultiFileMark && next != '\r' && next != '\n')
            DecidedSub = sub;
    }
    RunPasses();
}

void TTransferProcessor::StreamQuiet() {
    if (!AwaitsMarkerDecision())
        return;
    DecidedSub = Buffer.size() - 1;
    RunPasses();
}

void TTransferProcessor::RetrySplit() {
    RunPasses();
}

bool TTransferProcessor::AwaitsMarkerDecision() const {
    const std::size_t size = Buffer.size();
    if (!MultiFile || size == 0 || Buffer.back() != SubByte || DecidedSub == size - 1)
        return false;
    return size == 1 || Buffer[size - 2] == '\r' || Buffer[size - 2] == '\n';
}

void TTransferProcessor::RemoveNulBytes() {
    // A lone byte stays, even NUL, until the next chunk joins it.
    if (Buffer.size() < 2)
        return;
    // Only bytes after a decided SUB can be NUL, so its index holds.
    Buffer.erase(std::remove(Buffer.begin(), Buffer.end(), std::uint8_t{0}), Buffer.end());
}

void TTransferProcessor::DropThroughFirstSub() {
    if (Buffer.size() < 2)
        return;
    const auto sub = std::find(Buffer.begin(), Buffer.end(), SubByte);
    if (sub != Buffer.end())
        DropFront(static_cast<std::size_t>(sub - Buffer.begin()) + 1);
}

void TTransferProcessor::DropFront(std::size_t count) {
    Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(count));
    if (DecidedSub) {
        if (*DecidedSub < count)
            DecidedSub.reset();
        else
            *DecidedSub -= count;
    }
}

void TTransferProcessor::RunPasses() {
    // A finished split leaves a transfer at the front only when it followed a
    // decided SUB directly; it is split as if it had arrived alone. Each
    // further pass needs the buffer to have shrunk, so the loop ends.
    for (;;) {
        const std::size_t before = Buffer.size();
        if (!ProcessTransfer() || Buffer.empty() || Buffer.front() != MultiFileMark ||
            Buffer.size() >= before)
            return;
    }
}

bool TTransferProcessor::ProcessTransfer() {
    // First phase: trim, snapshot, header, signature, name and mode.
    if (Buffer.size() > TrimThreshold) {
        DropFront(Buffer.size() - TrimmedSize);
        // The pending part stood at the front: its lines are gone.
        if (Pending) {
            const std::string lost = std::move(*Pending);
            Pending.reset();
            if (OnPendingPartLost)
                OnPendingPartLost(lost);
        }
    }

    Snapshot.assign(Buffer.begin(), Buffer.end());

    std::array<char, HeaderLength + 1> header{};
    if (!Snapshot.empty())
        std::memcpy(header.data(), Snapshot.data(), std::min(Snapshot.size(), HeaderLength));
    // The header's text ends at its first zero byte.
    std::string_view text(header.data());

    if (const auto k = text.find(HeaderSignature); k != std::string_view::npos) {
        DropFront(k);
        text.remove_prefix(k);
    }

    std::size_t nameStart = 0;
    if (!text.empty() && static_cast<std::uint8_t>(text.front()) == MultiFileMark) {
        MultiFile = true;
        nameStart = 3;
    }
    Name = text.substr(std::min(nameStart, text.size()), LongestTransferName);
    // Compared as a signed byte, so 0x80 and up fall back as well.
    if (Name.empty() || static_cast<signed char>(Name.front()) < 0x30)
        Name = FallbackName;

    // Second phase: reload the view and split a finished multi-file transfer.
    TUpdateBracket bracket(View);
    View.CaretToStart();
    View.ApplyViewSettings();
    View.Load(ViewBytes());
    const bool done = SplitFinishedTransfer();
    View.CaretToEndAndScroll();
    return done;
}

std::string_view TTransferProcessor::ViewBytes() {
    // The signature drop may have moved the decided SUB; the snapshot did not.
    const std::size_t dropped = Snapshot.size() - Buffer.size();
    if (!DecidedSub)
        return AsChars(Snapshot);
    const std::size_t after = dropped + *DecidedSub + 1;
    if (after >= Snapshot.size() || Snapshot[after] == '\r' || Snapshot[after] == '\n')
        return AsChars(Snapshot);
    const std::string_view bytes = AsChars(Snapshot);
    BrokenSnapshot.assign(bytes.substr(0, after));
    BrokenSnapshot += "\r\n";
    BrokenSnapshot += bytes.substr(after);
    return BrokenSnapshot;
}

bool TTransferProcessor::SplitFinishedTransfer() {
    if (!MultiFile)
        return false;
    const int first = View.IndexOf(LastPartMarker);
    // A SUB still to be decided may yet become a more-parts marker.
    if (first < 0 || (first == View.Count() - 1 && AwaitsMarkerDecision()))
        return false;
    bool saved = false;
    for (;;) {
        // Markers after the first last-part line belong to a later transfer.
        const int last = View.IndexOf(LastPartMarker);
        const int more = View.IndexOf(MorePartsMarker);
        const bool lastPart = more < 0 || last < more;
        if (!SavePart(lastPart ? last : more)) {
            if (saved)
                DropMarkerRest();
            return false;
        }
        saved = true;
        if (lastPart)
            break;
    }
    MultiFile = false;
    Pending.reset();
    WrittenInTransfer.clear();
    View.Add(DoneLine);
    return true;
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
        fileName = FirstFreeFallbackName(Folder, reason);
        Name = fileName;
        return fileName;
    }
    std::string candidate = fileName;
    for (unsigned k = 2; WrittenInTransfer.contains(candidate); ++k) {
        candidate = fileName + "-" + std::to_string(k);
        Name = rawName + "-" + std::to_string(k);
    }
    return candidate;
}

bool TTransferProcessor::SavePart(int m) {
    // View line 0 and the line just before the marker are not part of the part.
    std::vector<std::string> lines;
    for (int i = 1; i <= m - 2; ++i)
        lines.push_back(View.Line(i));

    if (lines.empty()) {
        // Nothing to save and no name to give; move past the marker all the same.
        Name = FallbackName;
    } else {
        Name = lines.front().substr(0, LongestTransferName);
        std::error_code reason;
        const std::string fileName = PartFileNameFor(Name, reason);
        const std::filesystem::path file = Folder / fileName;
        if (!reason)
            reason = WritePartFile(file, lines);
        if (reason) {
            Pending = Name;
            if (OnPartFileError)
                OnPartFileError(TPartFileError{file, reason});
            return false;
        }
        WrittenInTransfer.insert(fileName);
    }

    for (int i = 0; i <= m; ++i)
        View.DeleteFirst();
    DropThroughFirstSub();
    return true;
}

} // namespace lm417
