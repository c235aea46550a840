// The stalling folder the disk tests stand on: unstalled it passes every byte
// and name through exactly; stalled, an operation waits until the stall ends
// (by its time or by Go) and then completes as if nothing had happened.

#include "StallFolder.h"

#include "TempFolder.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace lm417::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class StallFolderTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(Temp.Path() / "backing");
        fs::create_directory(Temp.Path() / "mount");
        Folder.emplace(Temp.Path() / "backing", Temp.Path() / "mount");
        if (!Folder->SkipReason().empty())
            GTEST_SKIP() << Folder->SkipReason();
        ASSERT_TRUE(Folder->Mounted()) << Folder->Why();
    }
    void TearDown() override { Folder.reset(); }

    fs::path Backing() const { return Temp.Path() / "backing"; }
    fs::path Mount() const { return Temp.Path() / "mount"; }

    TTempFolder Temp;
    std::optional<TStallFolder> Folder;
};

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random() & 0xFF);
    return bytes;
}

// Writes bytes to file with open, write and fsync, as the part files are
// written; "" when all went well, else what failed.
std::string WriteSynced(const fs::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return "open: " + std::string(std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return "write: " + std::string(std::strerror(errno));
        }
        done += std::size_t(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return synced && closed ? "" : "fsync or close failed";
}

TEST_F(StallFolderTest, PassesBytesAndNamesThroughExactly) {
    const std::size_t sizes[] = {0, 1, 4095, 4096, 131072 + 7, 3 * 1024 * 1024 + 1};
    unsigned seed = 1;
    for (const std::size_t size : sizes) {
        const std::string bytes = RandomBytes(size, seed++);
        const std::string name = "part" + std::to_string(size);
        ASSERT_EQ(WriteSynced(Mount() / name, bytes), "") << name;
        EXPECT_EQ(ReadBytes(Backing() / name), bytes) << name << " as the backing folder holds it";
        EXPECT_EQ(ReadBytes(Mount() / name), bytes) << name << " read back through the mount";
    }
    // Names as the part files use them: a temporary name renamed, a folder, a removal.
    ASSERT_EQ(WriteSynced(Mount() / ".tmp-ABC", "abc\r\n"), "");
    fs::rename(Mount() / ".tmp-ABC", Mount() / "ABC");
    fs::create_directory(Mount() / "sub");
    fs::remove(Mount() / "part0");
    EXPECT_EQ(Entries(Mount()), Entries(Backing()));
    EXPECT_EQ(Entries(Backing()).count("ABC"), 1u);
    EXPECT_EQ(Entries(Backing()).count(".tmp-ABC"), 0u);
    EXPECT_TRUE(fs::is_directory(Backing() / "sub"));
    EXPECT_EQ(ReadBytes(Backing() / "ABC"), "abc\r\n");
}

// Each kind of operation the program does in a download folder, run while the
// folder stalls: it must not finish while the stall lasts, and must finish
// with the right result once it has ended.
struct TStalledCase {
    const char* Name;
    std::function<std::string(const fs::path& mount)> Run;
};

const TStalledCase StalledCases[] = {
    {"write a new file",
     [](const fs::path& m) { return WriteSynced(m / "new", "stalled bytes\r\n"); }},
    {"stat a file",
     [](const fs::path& m) {
         struct stat st {};
         if (::stat((m / "old").c_str(), &st) != 0)
             return std::string("stat failed");
         return st.st_size == 4 ? std::string() : "stat gave size " + std::to_string(st.st_size);
     }},
    {"rename a file",
     [](const fs::path& m) {
         return ::rename((m / "old").c_str(), (m / "new").c_str()) == 0
                    ? std::string()
                    : std::string("rename failed");
     }},
};

// Runs the case on a thread while the folder stalls; ends the stall with
// `end` (or lets it run out when end is empty); checks it waited and finished.
void CheckStalled(TStallFolder& folder, const fs::path& backing, const TStalledCase& c,
                  std::chrono::milliseconds length, const std::function<bool()>& end) {
    WriteBytes(backing / "old", "old\n");
    ASSERT_TRUE(folder.Stall(length)) << folder.Why();
    std::atomic<bool> finished{false};
    auto result = std::async(std::launch::async, [&] {
        std::string r = c.Run(folder.Path());
        finished = true;
        return r;
    });
    // A stalled folder holds it: a slow machine only makes it later still.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(finished) << c.Name << " finished while the folder stalled";
    if (end) {
        EXPECT_TRUE(end()) << folder.Why();
    }
    // On failure the future still waits for the operation, which the stall's
    // own end (at most 60 s) releases.
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready)
        << c.Name << " still waited 20 s after the stall ended";
    EXPECT_EQ(result.get(), "") << c.Name;
    fs::remove(backing / "old");
    fs::remove(backing / "new");
}

TEST_F(StallFolderTest, AnOperationWaitsUntilTheStallRunsOutThenCompletes) {
    for (const auto& c : StalledCases) {
        SCOPED_TRACE(c.Name);
        CheckStalled(*Folder, Backing(), c, 1500ms, {});
    }
}

TEST_F(StallFolderTest, GoEndsALongStallAtOnce) {
    for (const auto& c : StalledCases) {
        SCOPED_TRACE(c.Name);
        // Far longer than the 20 s the case may wait after Go.
        CheckStalled(*Folder, Backing(), c, 60s, [this] { return Folder->Go(); });
    }
}

} // namespace
