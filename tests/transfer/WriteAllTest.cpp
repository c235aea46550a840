// Every byte into a descriptor or the system's reason: what the capture and
// the part files are written with. A write that takes only part of the
// bytes, or is interrupted, goes on where it stopped; one that takes nothing
// without an error ends as a full disk instead of looping for good; the
// bytes written before a failure are counted.

#include "WriteAll.h"

#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lm417 {
namespace {

// What the scripted write call does, call by call; a write call has no
// state of its own, so the script is the test's one global.
struct TScript {
    // Per call: bytes to take, 0 to take nothing, or -errno.
    std::vector<ssize_t> Steps;
    std::size_t Calls = 0;
    std::string Taken;
};
TScript Script;

void Play(std::vector<ssize_t> steps) {
    Script = TScript();
    Script.Steps = std::move(steps);
}

ssize_t ScriptedWrite(int, const void* bytes, std::size_t count) {
    // Past the script: fails, so that a caller that never stops ends anyway.
    const ssize_t step = Script.Calls < Script.Steps.size() ? Script.Steps[Script.Calls] : -EIO;
    ++Script.Calls;
    if (step < 0) {
        errno = int(-step);
        return -1;
    }
    const std::size_t n = std::min(count, std::size_t(step));
    Script.Taken.append(static_cast<const char*>(bytes), n);
    return ssize_t(n);
}

TEST(WriteAll, GoesOnAfterShortAndInterruptedWritesAndCountsEveryByte) {
    Play({3, -EINTR, 1, 5, -EINTR, -EINTR, 100});
    const std::string bytes = "0123456789abcdef";
    std::uint64_t written = 7;
    EXPECT_FALSE(WriteAll(-1, bytes, &written, ScriptedWrite));
    EXPECT_EQ(Script.Taken, bytes);
    EXPECT_EQ(written, 7 + bytes.size());
}

// Each row: the script, the reason expected, the bytes taken by then.
TEST(WriteAll, EndsWithTheReasonAndCountsWhatWentBefore) {
    struct TCase {
        const char* Label;
        std::vector<ssize_t> Steps;
        int Reason;
        std::size_t Taken;
    };
    const TCase cases[] = {
        {"nothing taken at once", {0}, ENOSPC, 0},
        {"nothing taken after some", {4, 0}, ENOSPC, 4},
        {"nothing taken after an interruption", {2, -EINTR, 0}, ENOSPC, 2},
        {"an I/O error", {6, -EIO}, EIO, 6},
        {"over the quota", {-EDQUOT}, EDQUOT, 0},
    };
    for (const TCase& c : cases) {
        Play(c.Steps);
        std::uint64_t written = 0;
        const std::error_code reason = WriteAll(-1, "0123456789", &written, ScriptedWrite);
        EXPECT_EQ(reason, std::error_code(c.Reason, std::system_category())) << c.Label;
        EXPECT_EQ(written, c.Taken) << c.Label;
        EXPECT_EQ(Script.Taken.size(), c.Taken) << c.Label;
        // A write that took nothing is not tried again.
        EXPECT_EQ(Script.Calls, c.Steps.size()) << c.Label;
    }
}

TEST(WriteAll, AFullDeviceIsNoSpace) {
    const TUniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full.IsOpen())
        GTEST_SKIP() << "/dev/full cannot be opened here";
    std::uint64_t written = 0;
    EXPECT_EQ(WriteAll(full.Get(), "lost", &written),
              std::error_code(ENOSPC, std::system_category()));
    EXPECT_EQ(written, 0U);
}

// A real short write: a pipe that cannot wait takes what fits, then refuses.
TEST(WriteAll, APipeThatFillsUpTakesPartAndTheRestIsRefused) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const TUniqueFd reader(ends[0]);
    const TUniqueFd writer(ends[1]);
    const int room = ::fcntl(writer.Get(), F_GETPIPE_SZ);
    ASSERT_GT(room, 0);
    const std::string bytes(std::size_t(room) * 2, 'x');
    std::uint64_t written = 0;
    EXPECT_EQ(WriteAll(writer.Get(), bytes, &written),
              std::error_code(EAGAIN, std::system_category()));
    EXPECT_EQ(written, std::uint64_t(room));
    std::string got(bytes.size(), '\0');
    EXPECT_EQ(::read(reader.Get(), got.data(), got.size()), ssize_t(room));
}

} // namespace
} // namespace lm417
