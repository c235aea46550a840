#pragma once
// TPartFileBatch: part files written so that a reader never sees half of
// one, and a pass of thousands of parts costs one flush of the disk, not one
// a file. Whatever fails, an older file of that name stays as it was and no
// temporary file is left behind.
//
// Stage  - writes a part's text to a temporary file beside its name
// Commit - flushes once, renames the staged files into place in order, flushes their folder
//
// The lines go to a temporary file in the same folder, which reaches the
// disk before it is renamed over the part's name; a file that is replaced
// keeps its permission bits. The files of a batch all go into one folder.
// Stage asks the system nothing it need not: one look at the name (a folder
// in the way, the bits to keep) and the temporary file's own calls; the disk
// sorts the batch's writes itself. Commit flushes the folder once at the
// end, so that the new names survive a power cut too. The file system is
// flushed through the first staged file, so that a folder this user may
// write but not read (a drop box) still takes part files; only its own flush
// then fails, which is told apart from a part not in place.
//
// A part's text comes joined already (JoinLines: every line followed by CR
// LF, the last one included) and is written exactly as given.

#include "UniqueFd.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lm417 {

class TPartFileBatch {
public:
    // The calls of Commit that put the files on the disk and in place, so
    // that a test can see their order or fail one; the system's by default.
    struct TCommitSteps {
        std::function<int(int)> SyncFileSystem;
        std::function<int(const char*, const char*)> Rename;
    };
    explicit TPartFileBatch(TCommitSteps steps = SystemSteps());
    static TCommitSteps SystemSteps();
    // Removes the temporary files that were not committed.
    ~TPartFileBatch();
    TPartFileBatch(const TPartFileBatch&) = delete;
    TPartFileBatch& operator=(const TPartFileBatch&) = delete;

    // Writes the part's whole text, its line breaks included, to a temporary
    // file for `file`; the system's reason on failure, when nothing of this
    // file stays behind.
    std::error_code Stage(const std::filesystem::path& file, std::string_view text);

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
    // Plain strings: a path keeps each of its components apart as well,
    // which for a batch of thousands of files costs many times the names.
    struct TStaged {
        std::string Temp;
        std::string File;
    };
    TCommitSteps Steps;
    std::vector<TStaged> Files;
    // A descriptor of the first staged file, to flush its file system with.
    TUniqueFd FileSystem;
};

} // namespace lm417
