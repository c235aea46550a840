#pragma once
// Transfer processing: keeps what the instrument sent, derives the current
// transfer's name and mode from its 20-byte header, reloads the view from the
// buffer on every chunk, and cuts a finished multi-file transfer into one file
// per part.
//
// The owner (the main window, or the command-line splitter) hands every chunk
// to DataReceived on one thread; nothing here locks. A part file that cannot
// be written is reported through the owner's callback and never thrown: the
// split of that pass stops at the failing part and the next chunk tries again.

#include "LineView.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lm417 {

constexpr std::size_t TrimThreshold = 0x28000;
constexpr std::size_t TrimmedSize = TrimThreshold - 0x400;
constexpr std::size_t ReservedRoom = 0x29000;
constexpr std::size_t HeaderLength = 20;
constexpr std::size_t LongestTransferName = 6;
constexpr std::uint8_t MultiFileMark = 0x1C;
constexpr std::uint8_t SubByte = 0x1A;
constexpr std::string_view HeaderSignature{"\x02\x38\x0B\x08", 4};
constexpr std::string_view MorePartsMarker{"\x1A\x1C", 2};
constexpr std::string_view LastPartMarker{"\x1A", 1};
constexpr std::string_view FallbackName{"File0"};
constexpr std::string_view DoneLine{"Done."};

// A part file that could not be written: the path tried and the system's reason.
struct TPartFileError {
    std::filesystem::path File;
    std::error_code Reason;
};

class TTransferProcessor {
public:
    using PartFileErrorHandler = std::function<void(const TPartFileError&)>;

    // view must outlive the processor. Part files go to the process's current
    // folder until SetDownloadFolder says otherwise.
    explicit TTransferProcessor(ILineView& view, PartFileErrorHandler onPartFileError = {});

    // One chunk from the line: append, drop NUL bytes, one pass.
    void DataReceived(std::span<const std::uint8_t> chunk);

    const std::vector<std::uint8_t>& TransferBuffer() const { return Buffer; }
    const std::string& TransferName() const { return Name; }
    bool MultiFileTransfer() const { return MultiFile; }

    const std::filesystem::path& DownloadFolder() const { return Folder; }
    void SetDownloadFolder(std::filesystem::path folder) { Folder = std::move(folder); }

private:
    void RemoveNulBytes();
    void DropThroughFirstSub();
    void ProcessTransfer();
    // Steps through the parts once the last one has arrived; stops at a part
    // whose file could not be written.
    void SplitFinishedTransfer();
    // Saves the part that ends at view line m; false when its file could not be written.
    bool SavePart(int m);
    // After a part failed behind saved ones: drops what is left of the last
    // saved part's marker line (FS and its line break) from the buffer's front.
    void DropMarkerRest();

    ILineView& View;
    PartFileErrorHandler OnPartFileError;
    std::vector<std::uint8_t> Buffer;
    // The buffer as it stood after the trim; kept between passes for its capacity.
    std::vector<std::uint8_t> Snapshot;
    std::string Name;
    bool MultiFile = false;
    std::filesystem::path Folder;
};

} // namespace lm417
