#pragma once
// Writes part files so that a reader never sees half of one: the lines go to
// a temporary file in the same folder, which reaches the disk before it is
// renamed over the part's name. Whatever fails, an older file of that name
// stays as it was and no temporary file is left behind. A file that is
// replaced keeps its permission bits.
//
// A pass may split thousands of parts, and one flush to the disk costs
// milliseconds, so the files of a pass go as a batch, all into one folder:
// Stage writes each one and starts its way to the disk, Commit flushes the
// file system once for all of them, renames them into place in order and then
// flushes the folder once, so that the new names survive a power cut too.
// The file system is flushed through the first staged file, so that a folder
// this user may write but not read (a drop box) still takes part files; only
// its own flush then fails, which is told apart from a part not in place.
//
// Every line is followed by CR LF, the last one included; the bytes are
// written exactly as received.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace lm417 {

class TPartFileBatch {
public:
    TPartFileBatch() = default;
    // Removes the temporary files that were not committed.
    ~TPartFileBatch();
    TPartFileBatch(const TPartFileBatch&) = delete;
    TPartFileBatch& operator=(const TPartFileBatch&) = delete;

    // Writes the lines to a temporary file for `file`; the system's reason on
    // failure, when nothing of this file stays behind.
    std::error_code Stage(const std::filesystem::path& file, std::span<const std::string> lines);

    struct TCommitResult {
        // How many staged files, from the first on, are in place.
        std::size_t Committed = 0;
        // Why the next one is not.
        std::error_code Reason;
        std::filesystem::path Failed;
        // Why the folder of the files in place could not be flushed: they are
        // there, but their names may not survive a power cut.
        std::error_code FolderReason;
        std::filesystem::path Folder;
    };
    // Puts the staged files in place in the order staged, stopping at the
    // first that fails; the batch is empty afterwards.
    TCommitResult Commit();

    std::size_t Staged() const { return Files.size(); }

private:
    struct TStaged {
        std::filesystem::path Temp;
        std::filesystem::path File;
    };
    std::vector<TStaged> Files;
    // A descriptor of the first staged file, to flush its file system with.
    int FileSystem = -1;
};

} // namespace lm417
