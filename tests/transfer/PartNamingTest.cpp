/*
 * Checks which file names a transfer's parts get when raw names repeat, clash or match a protected
 * file. NameFor picks a name and Written confirms it, so each choice depends on earlier ones held
 * in the same TPartNaming. NotWritten gives names back; TransferOver starts afresh.
 */
#include "PartNaming.h"

#include "TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using test::TTempFolder;

// Names parts one after another, each written, and returns their file names.
std::vector<std::string> Names(TPartNaming& naming, const TTempFolder& folder,
                               const std::vector<std::string>& rawNames) {
    std::vector<std::string> fileNames;
    for (const std::string& raw : rawNames) {
        std::error_code reason;
        const TPartName name = naming.NameFor(folder.Path(), raw, reason);
        EXPECT_FALSE(reason);
        // No file is created here, so suffixes come from what naming remembers, not from the
        // folder.
        naming.Written(name.FileName);
        fileNames.push_back(name.FileName);
    }
    return fileNames;
}

// The third plain A finds A-2 used and A-3 taken literally, so it becomes A-4; B still starts at
// B-2.
TEST(PartNaming, EachNameCountsItsOwnKAndSkipsNamesTakenOtherwise) {
    TTempFolder folder;
    TPartNaming naming;
    // A part literally named A-3 takes that name from the A-k names.
    EXPECT_EQ(Names(naming, folder, {"A", "A", "A-3", "B", "A", "A", "B"}),
              (std::vector<std::string>{"A", "A-2", "A-3", "B", "A-4", "A-5", "B-2"}));
}

TEST(PartNaming, NamesOfPartsNotWrittenAreFreeAgain) {
    TTempFolder folder;
    TPartNaming naming;
    EXPECT_EQ(Names(naming, folder, {"A", "A", "A"}),
              (std::vector<std::string>{"A", "A-2", "A-3"}));
    // A itself stays taken, so numbering resumes at A-2, not at A or A-4.
    naming.NotWritten({"A-2", "A-3"});
    EXPECT_EQ(Names(naming, folder, {"A", "A"}), (std::vector<std::string>{"A-2", "A-3"}));
    naming.TransferOver();
    EXPECT_EQ(Names(naming, folder, {"A"}), (std::vector<std::string>{"A"}));
}

TEST(PartNaming, TheProtectedFileIsTakenAndTheNameAsToldFollowsTheFile) {
    TTempFolder folder;
    TPartNaming naming;
    naming.Protect(folder.Path() / "c.bin");
    std::ofstream(folder.Path() / "c.bin") << "capture";
    std::error_code reason;
    // Even the first part of this name gets -2, since the protected file holds the plain one.
    const TPartName name = naming.NameFor(folder.Path(), "c.bin", reason);
    EXPECT_FALSE(reason);
    EXPECT_EQ(name.FileName, "c.bin-2");
    EXPECT_EQ(name.Name, "c.bin-2");
}

} // namespace
} // namespace lm417
