/*
 * Checks the clean-up of temporary files against real files and real processes. LeftoverPartPid is
 * given names alone and must find the PID in them, or 0. RemoveLeftoverParts is given a folder and
 * must return how many files it deleted. The names in the folders are built at run time from the
 * PIDs of a reaped child, a paused child and the test itself, so whether a process still runs is a
 * fact the system can be asked for.
 */
#include "LeftoverParts.h"

#include "TempFolder.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace lm417 {
namespace {

namespace fs = std::filesystem;

// A process that has ended and been reaped: its PID runs nothing.
pid_t DeadPid() {
    // The wait below frees the PID: an ended child that nobody has waited for stays a zombie, and
    // its PID still counts as in use.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A child that runs until killed.
class TLiveChild {
public:
    // Both processes go on from the fork into the body: Pid is 0 in the child, which never leaves
    // it and so runs none of the test.
    TLiveChild() : Pid(::fork()) {
        if (Pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~TLiveChild() {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, nullptr, 0);
    }
    TLiveChild(const TLiveChild&) = delete;
    TLiveChild& operator=(const TLiveChild&) = delete;
    const pid_t Pid;
};

TEST(LeftoverParts, OnlyTheWritersOwnNamesCarryAPid) {
    // Pid 0 means the name is not taken as a writer's. In the third case the last marker counts,
    // giving 31 and not 9; 12345678901 is more than a 32-bit pid_t holds.
    const struct {
        std::string Name;
        pid_t Pid;
    } cases[] = {
        {".WTRA01.lm417-4242-0.tmp", 4242},
        {".WTRA01-2.lm417-7-15.tmp", 7},
        {".a.lm417-9.lm417-31-2.tmp", 31},
        {"WTRA01.lm417-4242-0.tmp", 0},    // not hidden
        {".WTRA01.lm417-4242-0.tmp~", 0},  // an editor's copy
        {".WTRA01.lm417-4242.tmp", 0},     // no serial
        {".WTRA01.lm417--0.tmp", 0},       // no PID
        {".WTRA01.lm417-04242-0.tmp", 0},  // a leading zero
        {".WTRA01.lm417-4242-01.tmp", 0},  // a leading zero
        {".WTRA01.lm417-+42-0.tmp", 0},    // a sign
        {".WTRA01.lm417-42x-0.tmp", 0},    // not a number
        {".WTRA01.lm417-4242-0-1.tmp", 0}, // more than a serial
        {".WTRA01.LM417-4242-0.tmp", 0},   // another case
        {".lm417-4242-0.tmp", 0},          // no part name
        {".WTRA01.lm417-12345678901-0.tmp", 0},
        {".WTRA01", 0},
        {".", 0},
        {"..", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeftoverPartPid(c.Name), c.Pid) << c.Name;
}

// A folder after a killed copy: only its temporary files go; those of copies
// still running, look-alikes, and things that are not plain files stay.
TEST(LeftoverParts, RemovesOnlyTheTemporaryFilesOfProcessesThatAreGone) {
    const test::TTempFolder temp;
    const fs::path folder = temp.Path();
    const std::string dead = std::to_string(DeadPid());
    const TLiveChild live;
    const std::string self = std::to_string(::getpid());
    const std::string goes[] = {
        ".WTRA01.lm417-" + dead + "-0.tmp",
        ".WTRA02.lm417-" + dead + "-1.tmp",
        ".W.lm417-" + dead + "-1224.tmp",
    };
    const std::string stays[] = {
        ".WTRA01.lm417-" + self + "-3.tmp",
        ".WTRA01.lm417-" + std::to_string(live.Pid) + "-0.tmp",
        "WTRA01",
        "WTRA01.lm417-" + dead + "-0.tmp",
        ".WTRA01.lm417-" + dead + "-0.tmp.bak",
        ".WTRA01.lm417-" + dead + ".tmp",
        ".WTRA01.lm417-0" + dead + "-0.tmp",
        ".lm417-" + dead + "-0.tmp",
    };
    for (const std::string& name : goes)
        test::WriteBytes(folder / name, "half a part\r\n");
    for (const std::string& name : stays)
        test::WriteBytes(folder / name, "kept\r\n");
    // The folder and the link carry a dead PID in a well-formed name, so only their type can keep
    // them.
    const std::string aFolder = ".WTRA03.lm417-" + dead + "-0.tmp";
    fs::create_directory(folder / aFolder);
    // The link leads to a plain file, so a type check that followed links would take it for one.
    const std::string aLink = ".WTRA04.lm417-" + dead + "-0.tmp";
    fs::create_symlink(folder / "WTRA01", folder / aLink);

    EXPECT_EQ(RemoveLeftoverParts(folder), std::size(goes));

    std::set<std::string> expected(std::begin(stays), std::end(stays));
    expected.insert(aFolder);
    expected.insert(aLink);
    EXPECT_EQ(test::Entries(folder), expected);
    EXPECT_EQ(test::ReadBytes(folder / "WTRA01"), "kept\r\n");
    // Nothing more to do the second time.
    EXPECT_EQ(RemoveLeftoverParts(folder), 0u);
}

TEST(LeftoverParts, AnotherUsersFileStays) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const test::TTempFolder temp;
    // Name and PID both qualify for removal, and root may delete the file, so only its owner can
    // keep it.
    const fs::path file = temp.Path() / (".WTRA01.lm417-" + std::to_string(DeadPid()) + "-0.tmp");
    test::WriteBytes(file, "another's\r\n");
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
    EXPECT_EQ(RemoveLeftoverParts(temp.Path()), 0u);
    EXPECT_TRUE(fs::exists(file));
}

TEST(LeftoverParts, AFolderThatIsMissingOrNotAFolderIsLeftAlone) {
    const test::TTempFolder temp;
    test::WriteBytes(temp.Path() / "file", "x");
    EXPECT_EQ(RemoveLeftoverParts(temp.Path() / "missing"), 0u);
    EXPECT_EQ(RemoveLeftoverParts(temp.Path() / "file"), 0u);
    EXPECT_EQ(test::ReadBytes(temp.Path() / "file"), "x");
}

} // namespace
} // namespace lm417
