#include "PartFileWriter.h"

#include "ObeyPermissions.h"
#include "ProcessorFixture.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace lm417 {
namespace {

using test::FilesIn;
using test::TTempFolder;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

mode_t ModeOf(const std::filesystem::path& file) {
    struct stat entry {};
    EXPECT_EQ(::stat(file.c_str(), &entry), 0);
    return entry.st_mode & 07777;
}

// One part file as a batch of one; the file's reason or its folder's.
std::error_code WriteOnePart(const std::filesystem::path& file, const Lines& lines) {
    TPartFileBatch batch;
    if (auto reason = batch.Stage(file, lines))
        return reason;
    const TPartFileBatch::TCommitResult result = batch.Commit();
    return result.Reason ? result.Reason : result.FolderReason;
}

TEST(PartFileWriter, ReplacedFileKeepsItsPermissionBits) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0444}}) {
        TTempFolder temp;
        const auto file = temp.Path() / "PART";
        ASSERT_FALSE(WriteOnePart(file, Lines{"old"}));
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_FALSE(WriteOnePart(file, Lines{"new", "2"}));
        EXPECT_EQ(ModeOf(file), mode);
        EXPECT_EQ(FilesIn(temp.Path()), (Files{{"PART", "new\r\n2\r\n"}}));
    }
}

TEST(PartFileWriter, BatchPutsNothingInPlaceBeforeCommitAndEverythingAfter) {
    TTempFolder temp;
    TPartFileBatch batch;
    ASSERT_FALSE(batch.Stage(temp.Path() / "A", Lines{"a"}));
    ASSERT_FALSE(batch.Stage(temp.Path() / "B", Lines{"b1", "b2"}));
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
    EXPECT_EQ(batch.Stage(temp.Path() / "B", Lines{"b"}).value(), EISDIR);
    EXPECT_EQ(batch.Staged(), 0U);
    // Only the folder in the way: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 1);
}

TEST(PartFileWriter, RenameFailureStopsTheCommitThereAndRemovesTheRest) {
    TTempFolder temp;
    TPartFileBatch batch;
    ASSERT_FALSE(batch.Stage(temp.Path() / "A", Lines{"a"}));
    ASSERT_FALSE(batch.Stage(temp.Path() / "B", Lines{"b"}));
    ASSERT_FALSE(batch.Stage(temp.Path() / "C", Lines{"c"}));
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
        ASSERT_FALSE(batch.Stage(box / "A", Lines{"a"}));
        ASSERT_FALSE(batch.Stage(box / "B", Lines{"b1", "b2"}));
        result = batch.Commit();
    }
    std::filesystem::permissions(box, std::filesystem::perms::owner_all);
    EXPECT_EQ(result.Committed, 2U);
    EXPECT_FALSE(result.Reason) << result.Reason.message();
    EXPECT_EQ(result.FolderReason.value(), EACCES);
    EXPECT_EQ(result.Folder, box);
    EXPECT_EQ(FilesIn(box), (Files{{"A", "a\r\n"}, {"B", "b1\r\nb2\r\n"}}));
}

} // namespace
} // namespace lm417
