// However the splitter receives its input, whole or in pieces of any size,
// the part files, the final view and the exit status are the same: a large
// capture read in pieces must not split differently from one held whole.

#include "ProcessorFixture.h"
#include "RunProcess.h"
#include "SplitRun.h"

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using test::FilesIn;
using test::RunProcess;
using test::TTempFolder;
using Files = std::map<std::string, std::string>;

const std::filesystem::path SplitTool = LM417_SPLIT_PATH;

// One transfer of many parts with what makes a split hard: names that share
// their six characters (NAME-k), every kind of line break, a part much
// larger than a read, parts without lines of their own, NUL bytes.
std::string ManyParts(std::size_t parts, std::mt19937& random) {
    const char* const breaks[] = {"\r\n", "\r", "\n"};
    std::uniform_int_distribution<int> lines(1, 40);
    std::string transfer = "\x1C\r\n";
    for (std::size_t i = 0; i < parts; ++i) {
        if (i % 7 == 3)
            transfer += "TITLE\r\n";
        transfer += i % 3 == 0 ? "SHARED" + std::to_string(i) : "P" + std::to_string(i);
        transfer += "\r\n";
        const int count = i == parts / 2 ? 20000 : lines(random);
        for (int n = 0; n < count; ++n) {
            transfer += std::to_string(n * 37 % 1009) + (n % 11 == 0 ? std::string(1, '\0') : "");
            transfer += "\t0.125 mV";
            transfer += breaks[(n + i) % 3];
        }
        transfer += "END\r\n";
        transfer += i + 1 < parts ? "\x1A\x1C\r\n" : "\x1A\r\n";
    }
    return transfer + "after\r\n";
}

struct TOutcome {
    Files PartFiles;
    std::string View;
    int ExitStatus;
    std::vector<std::string> Said;
    bool operator==(const TOutcome&) const = default;
};

void PrintTo(const TOutcome& outcome, std::ostream* os) {
    *os << outcome.PartFiles.size() << " part files, exit status " << outcome.ExitStatus;
    for (const auto& line : outcome.Said)
        *os << "\n  said: " << line;
}

// Splits input, cut into pieces of the given sizes, as the tool does.
TOutcome SplitInPieces(const std::string& input, const std::vector<std::size_t>& sizes) {
    TTempFolder folder;
    TSplitSettings settings;
    settings.Into = folder.Path();
    settings.Events.emplace();
    TOutcome outcome;
    TSplitRun run(std::move(settings),
                  [&](const std::string& line) { outcome.Said.push_back(line); });
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(input.data()),
                                              input.size());
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t size = std::min(sizes[i % sizes.size()], bytes.size() - at);
        run.Feed(bytes.subspan(at, size));
        at += size;
    }
    run.Finish();
    outcome.PartFiles = FilesIn(folder.Path());
    outcome.View = run.View().Text();
    outcome.ExitStatus = run.ExitStatus();
    return outcome;
}

TEST(SplitPieces, AnyPiecesGiveWhatTheWholeInputGives) {
    std::mt19937 random(27);
    const std::string input = ManyParts(300, random);
    const TOutcome whole = SplitInPieces(input, {input.size()});
    // The transfer's own parts: 300, with the NAME-k of the shared names.
    ASSERT_EQ(whole.PartFiles.size(), 300U);
    EXPECT_TRUE(whole.PartFiles.contains("SHARED-2"));
    EXPECT_EQ(whole.ExitStatus, ExitOk);
    EXPECT_EQ(whole.View, "after\r\nDone.\r\n");

    for (const std::size_t size : {std::size_t{4095}, std::size_t{1} << 20})
        EXPECT_EQ(SplitInPieces(input, {size}), whole) << "pieces of " << size;
    std::uniform_int_distribution<std::size_t> pieceSize(1, 9000);
    for (int round = 0; round < 4; ++round) {
        std::vector<std::size_t> sizes(64);
        for (auto& size : sizes)
            size = pieceSize(random);
        EXPECT_EQ(SplitInPieces(input, sizes), whole) << "random round " << round;
    }
}

// The tool itself, reading a large capture from a file: one chunk larger
// than the whole input, the serial line's reads and odd small ones.
TEST(SplitPieces, TheToolSplitsALargeFileTheSameInAnyChunks) {
    std::mt19937 random(417);
    const std::string input = ManyParts(120, random);
    TTempFolder work;
    test::WriteBytes(work.Path() / "capture", input);
    std::optional<Files> first;
    std::string firstView;
    for (const char* chunk : {"100000000", "4095", "997"}) {
        const std::string into = std::string("into-") + chunk;
        const auto run = RunProcess(
            SplitTool, {"--events", "/dev/null", "--chunk", chunk, "--into", into, "capture"}, "",
            work.Path());
        ASSERT_EQ(run.ExitStatus, 0) << run.Err;
        const Files files = FilesIn(work.Path() / into);
        if (!first) {
            ASSERT_EQ(files.size(), 120U);
            first = files;
            firstView = run.Out;
            continue;
        }
        EXPECT_EQ(files, *first) << "--chunk " << chunk;
        EXPECT_EQ(run.Out, firstView) << "--chunk " << chunk;
    }
}

} // namespace
} // namespace lm417
