#pragma once
// What the transfer processing tells its owner: every failure to write and
// every byte that no part file will hold reaches the owner here, so that
// nothing is lost without a word. The owner only records what it hears.
//
// PartFileFailed    - a part file could not be written (at every attempt)
// PendingPartLost   - the trim pushed out a part that waited for a retry
// TransferBytesLost - a transfer ended with bytes that no part file holds
// TransferNotSplit  - a transfer stands in the lines unsplit, and why
// FolderNotFlushed  - the part files are in place, their folder not flushed
// PartSaved         - a part file is in place
// PartNotWhole      - bytes missing from the line fell inside a part
//
// Each may be empty; each is called on the processor's thread, inside a
// pass, never from the disk's.

#include "ToldOnce.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace lm417 {

// Why a transfer stands in the lines unsplit.
enum class TNotSplit {
    // Other bytes stood ahead of it.
    BytesAhead,
    // Bytes missing from the line held the start of a multi-file transfer:
    // what is left of that one stands unsplit, and so does any transfer
    // received behind it.
    StartLost,
};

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

} // namespace lm417
