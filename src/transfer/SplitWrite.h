#pragma once
// The disk session of a held split: the part files of one split, planned on
// the processor's thread, written on the disk's, and the outcome read back on
// the processor's once the last job is done.
//
// PartText           - a part's bytes, as its file holds them
// TSplitWrite::Write - disk thread: stages one part; the last one commits all
// TSplitWrite::File  - where a part's file goes
//
// A part's bytes are built just before its job goes to the disk and freed
// once staged, so a disk that keeps up holds one part at a time. Staging stops
// at the first part that fails; the commit puts the staged ones in place.

#include "LineList.h"
#include "PartFileWriter.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace lm417 {

// The lines first to last joined as a part file holds them, with no room
// beyond the bytes: held until the disk has them.
std::string PartText(const TLineList& lines, int first, int last);

struct TSplitWrite {
    struct TPart {
        int Marker;
        std::string Name;
        // Empty for a part that has no file.
        std::string FileName;
        // The view lines the file holds.
        int FirstLine = 0;
        int LastLine = -1;
        // The file's bytes, while its job waits for the disk.
        std::string Text;
    };
    std::vector<TPart> Parts;
    // Where the files go; kept once, as thousands of paths would each keep
    // their components apart too.
    std::filesystem::path Folder;
    std::filesystem::path File(std::size_t part) const { return Folder / Parts[part].FileName; }
    // The last part planned ends the transfer.
    bool Finished = false;
    // The name the plan left, as a synchronous split would have left it.
    std::string NameAfter;

    TPartFileBatch Batch;
    // The first part whose file could not be staged, and why.
    std::optional<std::size_t> StageFailed;
    std::error_code StageReason;
    TPartFileBatch::TCommitResult Commit;
    std::size_t Staged = 0;

    // Disk thread: stages part `part` unless an earlier one failed, and with
    // commit puts every staged file in place.
    void Write(std::size_t part, bool commit);
};

} // namespace lm417
