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

TTransferProcessor::TTransferProcessor(ILineView& view, PartFileErrorHandler onPartFileError)
    : View(view), OnPartFileError(std::move(onPartFileError)) {
    Buffer.reserve(ReservedRoom);
}

void TTransferProcessor::DataReceived(std::span<const std::uint8_t> chunk) {
    Buffer.insert(Buffer.end(), chunk.begin(), chunk.end());
    RemoveNulBytes();
    ProcessTransfer();
}

void TTransferProcessor::RemoveNulBytes() {
    // A lone byte stays, even NUL, until the next chunk joins it.
    if (Buffer.size() < 2)
        return;
    Buffer.erase(std::remove(Buffer.begin(), Buffer.end(), std::uint8_t{0}), Buffer.end());
}

void TTransferProcessor::DropThroughFirstSub() {
    if (Buffer.size() < 2)
        return;
    const auto sub = std::find(Buffer.begin(), Buffer.end(), SubByte);
    if (sub != Buffer.end())
        Buffer.erase(Buffer.begin(), sub + 1);
}

void TTransferProcessor::ProcessTransfer() {
    // First phase: trim, snapshot, header, signature, name and mode.
    if (Buffer.size() > TrimThreshold)
        Buffer.erase(Buffer.begin(),
                     Buffer.begin() + static_cast<std::ptrdiff_t>(Buffer.size() - TrimmedSize));

    Snapshot.assign(Buffer.begin(), Buffer.end());

    std::array<char, HeaderLength + 1> header{};
    if (!Snapshot.empty())
        std::memcpy(header.data(), Snapshot.data(), std::min(Snapshot.size(), HeaderLength));
    // The header's text ends at its first zero byte.
    std::string_view text(header.data());

    if (const auto k = text.find(HeaderSignature); k != std::string_view::npos) {
        Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(k));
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
    {
        TUpdateBracket bracket(View);
        View.CaretToStart();
        View.ApplyViewSettings();
        View.Load(AsChars(Snapshot));
        SplitFinishedTransfer();
        View.CaretToEndAndScroll();
    }
}

void TTransferProcessor::SplitFinishedTransfer() {
    if (!MultiFile || View.IndexOf(LastPartMarker) < 0)
        return;
    bool saved = false;
    for (int m = View.IndexOf(MorePartsMarker); m >= 0; m = View.IndexOf(MorePartsMarker)) {
        if (!SavePart(m)) {
            if (saved)
                DropMarkerRest();
            return;
        }
        saved = true;
    }
    // The last-part line may have gone with an earlier part; the split is done all the same.
    if (const int m = View.IndexOf(LastPartMarker); m >= 0) {
        if (!SavePart(m)) {
            if (saved)
                DropMarkerRest();
            return;
        }
    }
    MultiFile = false;
    View.Add(DoneLine);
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
        Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(end));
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
        std::string fileName;
        if (auto safe = SafePartFileName(Name)) {
            fileName = std::move(*safe);
        } else {
            fileName = FirstFreeFallbackName(Folder, reason);
            Name = fileName;
        }
        const std::filesystem::path file = Folder / fileName;
        if (!reason)
            reason = WritePartFile(file, lines);
        if (reason) {
            if (OnPartFileError)
                OnPartFileError(TPartFileError{file, reason});
            return false;
        }
    }

    for (int i = 0; i <= m; ++i)
        View.DeleteFirst();
    DropThroughFirstSub();
    return true;
}

} // namespace lm417
