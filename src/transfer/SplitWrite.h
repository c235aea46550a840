#pragma once
// TSplitWrite: the part files of one split on their way to the disk: planned
// on the processor's thread, named and written on the disk's, read back on
// the processor's once the last job is done (THeldSplit hands it over).
//
// PartText           - a part's bytes, as its file holds them
// TSplitWrite::Write - disk thread: names and stages one part; the last one commits all
// TSplitWrite::File  - where a part's file goes
//
// A part's bytes are built just before its job goes to the disk and freed
// once staged, so a disk that keeps up holds one part at a time. Naming a
// part looks at the download folder (a protected file, a free fallback
// name), which may stall as a write may, so it happens in the part's job,
// just before its staging. Staging stops at the first part that cannot be
// named or staged; the commit puts the staged ones in place.

#include "LineList.h"
#include "PartFileWriter.h"
#include "PartNaming.h"

#include <cstddef>
#include <filesystem>
#include <memory>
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
        // As the user is told it; for a part with a file, given as it is named.
        std::string Name;
        // Empty for a part that has no file, or that was not named.
        std::string FileName;
        // The view lines the file holds.
        int FirstLine = 0;
        int LastLine = -1;
        // The file's bytes, while its job waits for the disk.
        std::string Text;
        // A part with lines to save has a file, named after RawName, the
        // first six bytes of its first line.
        bool HasFile = false;
        std::string RawName;
    };
    std::vector<TPart> Parts;
    // Where the files go; kept once, as thousands of paths would each keep
    // their components apart too.
    std::filesystem::path Folder;
    std::filesystem::path File(std::size_t part) const { return Folder / Parts[part].FileName; }
    // The names taken in the transfer; touched by the disk's jobs only.
    std::shared_ptr<TPartNaming> Naming;
    // The last part planned ends the transfer.
    bool Finished = false;
    // The transfer's name where the plan held no part.
    std::string NameAfter;

    TPartFileBatch Batch;
    // The first part whose file could not be staged, and why.
    std::optional<std::size_t> StageFailed;
    std::error_code StageReason;
    TPartFileBatch::TCommitResult Commit;
    std::size_t Staged = 0;

    // Disk thread: names and stages part `part` unless an earlier one
    // failed, and with commit puts every staged file in place.
    void Write(std::size_t part, bool commit);
    // The transfer's name once the split is applied, as a split in place
    // would have left it.
    std::string NameAfterSplit() const { return Parts.empty() ? NameAfter : Parts.back().Name; }

private:
    std::error_code NameAndStage(std::size_t part);
};

} // namespace lm417
