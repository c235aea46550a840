#include "PartFileWriter.h"

#include "LineJoin.h"
#include "LineList.h"
#include "ObeyPermissions.h"
#include "ProcessorFixture.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace lm417 {
namespace {

using test::FilesIn;
using test::TTempFolder;
using Files = std::map<std::string, std::string>;

// A part's text as the processor stages it: its lines, joined by JoinLines.
std::string Lines(std::initializer_list<std::string_view> lines) {
    TLineList list;
    for (const std::string_view line : lines)
        list.Add(line);
    return JoinLines(list, 0, list.Count() - 1);
}

mode_t ModeOf(const std::filesystem::path& file) {
    struct stat entry {};
    EXPECT_EQ(::stat(file.c_str(), &entry), 0);
    return entry.st_mode & 07777;
}

// A batch of one file, committed at once: any failure, the file's or its folder's.
std::error_code WriteOne(const std::filesystem::path& file, std::string_view text) {
    TPartFileBatch batch;
    if (auto reason = batch.Stage(file, text))
        return reason;
    const TPartFileBatch::TCommitResult result = batch.Commit();
    return result.Reason ? result.Reason : result.FolderReason;
}

TEST(PartFileWriter, ReplacedFileKeepsItsPermissionBits) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0444}}) {
        TTempFolder temp;
        const auto file = temp.Path() / "PART";
        ASSERT_FALSE(WriteOne(file, Lines({"old"})));
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_FALSE(WriteOne(file, Lines({"new", "2"})));
        EXPECT_EQ(ModeOf(file), mode);
        EXPECT_EQ(FilesIn(temp.Path()), (Files{{"PART", "new\r\n2\r\n"}}));
    }
}

TEST(PartFileWriter, BatchPutsNothingInPlaceBeforeCommitAndEverythingAfter) {
    TTempFolder temp;
    TPartFileBatch batch;
    ASSERT_FALSE(batch.Stage(temp.Path() / "A", Lines({"a"})));
    ASSERT_FALSE(batch.Stage(temp.Path() / "B", Lines({"b1", "b2"})));
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "A"));
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "B"));
    const auto result = batch.Commit();
    EXPECT_FALSE(result.Reason);
    EXPECT_EQ(result.Committed, 2U);
    EXPECT_EQ(FilesIn(temp.Path()), (Files{{"A", "a\r\n"}, {"B", "b1\r\nb2\r\n"}}));
}

TEST(PartFileWriter, FolderInTheWayFailsAtStageAndLeavesNothing) {
    TTempFolder temp;
    std::filesystem::create_directory(temp.Path() / "B");
    TPartFileBatch batch;
    EXPECT_EQ(batch.Stage(temp.Path() / "B", Lines({"b"})).value(), EISDIR);
    EXPECT_EQ(batch.Staged(), 0U);
    // Only the folder in the way: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 1);
}

TEST(PartFileWriter, RenameFailureStopsTheCommitThereAndRemovesTheRest) {
    TTempFolder temp;
    TPartFileBatch batch;
    ASSERT_FALSE(batch.Stage(temp.Path() / "A", Lines({"a"})));
    ASSERT_FALSE(batch.Stage(temp.Path() / "B", Lines({"b"})));
    ASSERT_FALSE(batch.Stage(temp.Path() / "C", Lines({"c"})));
    // Put in the way after staging, so that only the rename can find it.
    std::filesystem::create_directory(temp.Path() / "B");
    std::filesystem::create_directory(temp.Path() / "B" / "inside");
    const auto result = batch.Commit();
    EXPECT_EQ(result.Committed, 1U);
    EXPECT_TRUE(result.Reason);
    EXPECT_EQ(result.Failed, temp.Path() / "B");
    EXPECT_EQ(test::ReadBytes(temp.Path() / "A"), "a\r\n");
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "C"));
    // A and the folder in the way; no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 2);
}

// A folder this user may write into but not read (a drop box): the files go
// in place, and only the folder's own flush fails, told apart from a file
// that is not in place.
TEST(PartFileWriter, UnreadableFolderTakesTheFilesAndTellsItsFlushApart) {
    TTempFolder temp;
    const auto box = temp.Path() / "box";
    std::filesystem::create_directory(box);
    std::filesystem::permissions(box, std::filesystem::perms::owner_write |
                                          std::filesystem::perms::owner_exec);
    TPartFileBatch::TCommitResult result;
    {
        const test::TObeyPermissions obey;
        TPartFileBatch batch;
        ASSERT_FALSE(batch.Stage(box / "A", Lines({"a"})));
        ASSERT_FALSE(batch.Stage(box / "B", Lines({"b1", "b2"})));
        result = batch.Commit();
    }
    std::filesystem::permissions(box, std::filesystem::perms::owner_all);
    EXPECT_EQ(result.Committed, 2U);
    EXPECT_FALSE(result.Reason) << result.Reason.message();
    EXPECT_EQ(result.FolderReason.value(), EACCES);
    EXPECT_EQ(result.Folder, box);
    EXPECT_EQ(FilesIn(box), (Files{{"A", "a\r\n"}, {"B", "b1\r\nb2\r\n"}}));
}

// What the file system held at each step of a commit, recorded by the steps
// themselves: the order that keeps the files sound through a power cut.
struct TStepLog {
    std::vector<std::string> Steps;
    // The folder's entries at the flush, and each file's bytes then.
    Files AtFlush;
    // Rename number FailAt (from 0) fails with this reason.
    std::size_t FailAt = SIZE_MAX;
    int FailWith = 0;

    TPartFileBatch::TCommitSteps For(const std::filesystem::path& folder) {
        const auto system = TPartFileBatch::SystemSteps();
        return {.SyncFileSystem =
                    [this, folder, system](int fd) {
                        AtFlush = FilesIn(folder);
                        Steps.push_back("flush");
                        return system.SyncFileSystem(fd);
                    },
                .Rename =
                    [this, system](const char* from, const char* to) {
                        const std::size_t number = Renames++;
                        Steps.push_back("rename " + std::filesystem::path(to).filename().string());
                        if (number == FailAt) {
                            errno = FailWith;
                            return -1;
                        }
                        return system.Rename(from, to);
                    }};
    }

private:
    std::size_t Renames = 0;
};

// Every file's bytes are flushed, under a temporary name, before the first
// name a reader knows appears; the whole batch takes one flush.
TEST(PartFileWriter, EveryFileIsFlushedBeforeAnyIsRenamed) {
    TTempFolder temp;
    TStepLog log;
    TPartFileBatch batch(log.For(temp.Path()));
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"A", "a\r\n"}, {"B", "b1\r\nb2\r\n"}, {"C", std::string(70000, 'c') + "\r\n"}};
    for (const auto& [name, text] : parts)
        ASSERT_FALSE(batch.Stage(temp.Path() / name, text));
    const auto result = batch.Commit();
    ASSERT_FALSE(result.Reason) << result.Reason.message();
    EXPECT_EQ(log.Steps, (std::vector<std::string>{"flush", "rename A", "rename B", "rename C"}));
    // At the flush: three temporary files with the parts' whole bytes, no final name.
    ASSERT_EQ(log.AtFlush.size(), 3U);
    std::multiset<std::string> flushed;
    for (const auto& [name, bytes] : log.AtFlush) {
        EXPECT_TRUE(name.starts_with(".") && name.ends_with(".tmp")) << name;
        flushed.insert(bytes);
    }
    EXPECT_EQ(flushed, (std::multiset<std::string>{"a\r\n", "b1\r\nb2\r\n", parts[2].second}));
    EXPECT_EQ(FilesIn(temp.Path()), (Files(parts.begin(), parts.end())));
}

// A rename that fails in the middle of a batch: the files before it are in
// place and claimed, it and the ones after are neither in place nor left
// behind as temporary files, and an older file of a name not reached keeps
// its bytes. Whichever file fails.
TEST(PartFileWriter, AFailureInTheMiddleLeavesExactlyTheFilesClaimed) {
    const std::vector<std::string> names = {"P1", "P2", "P3", "P4", "P5"};
    for (std::size_t failing = 0; failing < names.size(); ++failing) {
        SCOPED_TRACE("rename " + std::to_string(failing) + " fails");
        TTempFolder temp;
        test::WriteBytes(temp.Path() / "P4", "older\r\n");
        TStepLog log;
        log.FailAt = failing;
        log.FailWith = EIO;
        Files expected = {{"P4", "older\r\n"}};
        {
            TPartFileBatch batch(log.For(temp.Path()));
            for (const auto& name : names)
                ASSERT_FALSE(batch.Stage(temp.Path() / name, name + " new\r\n"));
            const auto result = batch.Commit();
            EXPECT_EQ(result.Committed, failing);
            EXPECT_EQ(result.Reason.value(), EIO);
            EXPECT_EQ(result.Failed, temp.Path() / names[failing]);
            for (std::size_t i = 0; i < result.Committed; ++i)
                expected[names[i]] = names[i] + " new\r\n";
        }
        EXPECT_EQ(FilesIn(temp.Path()), expected);
        // Nothing was renamed after the failure.
        EXPECT_EQ(log.Steps.size(), failing + 2);
    }
}

// A failed flush of the file system puts no file in place: none of them is
// known to be on the disk.
TEST(PartFileWriter, AFailedFlushPutsNothingInPlace) {
    TTempFolder temp;
    TPartFileBatch batch({.SyncFileSystem =
                              [](int) {
                                  errno = EIO;
                                  return -1;
                              },
                          .Rename = TPartFileBatch::SystemSteps().Rename});
    ASSERT_FALSE(batch.Stage(temp.Path() / "A", std::string_view("a\r\n")));
    ASSERT_FALSE(batch.Stage(temp.Path() / "B", std::string_view("b\r\n")));
    const auto result = batch.Commit();
    EXPECT_EQ(result.Committed, 0U);
    EXPECT_EQ(result.Reason.value(), EIO);
    EXPECT_EQ(result.Failed, temp.Path() / "A");
    EXPECT_TRUE(FilesIn(temp.Path()).empty());
}

// A file that sits where the next temporary file would go, made by anyone
// between two stages, is never written over: the part takes another
// temporary name, and that file keeps its bytes.
TEST(PartFileWriter, AFileAtTheNextTemporaryNameIsLeftAlone) {
    TTempFolder temp;
    std::string used;
    TPartFileBatch batch({.SyncFileSystem = TPartFileBatch::SystemSteps().SyncFileSystem,
                          .Rename = [&](const char* from, const char* to) {
                              used = std::filesystem::path(from).filename().string();
                              return ::rename(from, to);
                          }});
    ASSERT_FALSE(batch.Stage(temp.Path() / "X", std::string_view("first\r\n")));
    ASSERT_EQ(batch.Commit().Committed, 1U);
    // .X.lm417-PID-N.tmp: the next stage of X would take N + 1.
    const std::size_t dash = used.rfind('-');
    ASSERT_NE(dash, std::string::npos) << used;
    const unsigned long serial = std::stoul(used.substr(dash + 1));
    const std::string next = used.substr(0, dash + 1) + std::to_string(serial + 1) + ".tmp";
    test::WriteBytes(temp.Path() / next, "someone else's\n");
    ASSERT_FALSE(batch.Stage(temp.Path() / "X", std::string_view("second\r\n")));
    ASSERT_EQ(batch.Commit().Committed, 1U);
    EXPECT_NE(used, next);
    EXPECT_EQ(FilesIn(temp.Path()), (Files{{"X", "second\r\n"}, {next, "someone else's\n"}}));
}

} // namespace
} // namespace lm417
