#include "ProcessorFixture.h"
#include "RunProcess.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using namespace std::string_literals;
using test::Entries;
using test::ReadBytes;
using test::RunProcess;
using test::TTempFolder;

const std::filesystem::path SplitTool = LM417_SPLIT_PATH;

const std::string TwoParts = "\x1C\r\nABC123\r\n1.5\r\nEND\r\n\x1A\x1C\r\n"
                             "XYZ\r\n7.0\r\n8.0\r\nEND\r\n\x1A\r\nmore";

TEST(SplitTool, WritesThePartsAndPrintsTheFinalView) {
    for (const std::string input : {"", "-"}) {
        SCOPED_TRACE("input '" + input + "'");
        TTempFolder work;
        std::filesystem::create_directory(work.Path() / "out");
        std::vector<std::string> args{"--into", "out"};
        if (!input.empty())
            args.push_back(input);
        const auto result = RunProcess(SplitTool, args, TwoParts, work.Path());
        EXPECT_EQ(result.ExitStatus, 0);
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(result.Out, "more\r\nDone.\r\n");
        EXPECT_EQ(Entries(work.Path()), std::set<std::string>{"out"});
        EXPECT_EQ(ReadBytes(work.Path() / "out" / "ABC123"), "ABC123\r\n1.5\r\n");
        EXPECT_EQ(ReadBytes(work.Path() / "out" / "7.0"), "7.0\r\n8.0\r\n");
    }
}

TEST(SplitTool, MakesAMissingIntoFolderAndItsParents) {
    TTempFolder work;
    const auto result = RunProcess(SplitTool, {"--into", "parts/today/"}, TwoParts, work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Err, "");
    const auto into = work.Path() / "parts" / "today";
    EXPECT_EQ(Entries(into), (std::set<std::string>{"ABC123", "7.0"}));
    EXPECT_EQ(ReadBytes(into / "ABC123"), "ABC123\r\n1.5\r\n");
}

TEST(SplitTool, AFileInTheWayOfTheIntoFolderIsNamed) {
    TTempFolder work;
    test::WriteBytes(work.Path() / "capture", "x");
    const auto named = RunProcess(SplitTool, {"--into", "capture"}, TwoParts, work.Path());
    EXPECT_EQ(named.Err, "lm417-split: capture is not a folder\n");
    const auto parent = RunProcess(SplitTool, {"--into", "capture/sub"}, TwoParts, work.Path());
    EXPECT_EQ(parent.Err, "lm417-split: cannot make folder capture/sub: " +
                              std::string(std::strerror(ENOTDIR)) + "\n");
    EXPECT_EQ(Entries(work.Path()), std::set<std::string>{"capture"});
}

TEST(SplitTool, ReadsAFileAndWritesIntoTheCurrentFolderByDefault) {
    TTempFolder work;
    test::WriteBytes(work.Path() / "capture", TwoParts);
    const auto result = RunProcess(SplitTool, {"--chunk", "1", "capture"}, "", work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    // One byte at a time gives the files one chunk gives.
    EXPECT_EQ(Entries(work.Path()), (std::set<std::string>{"capture", "ABC123", "7.0"}));
    EXPECT_EQ(ReadBytes(work.Path() / "7.0"), "7.0\r\n8.0\r\n");
    EXPECT_EQ(result.Out, "\r\nmore\r\n");
}

TEST(SplitTool, TheEndOfTheInputEndsATransferThatEndsInALoneSub) {
    TTempFolder work;
    const auto result =
        RunProcess(SplitTool, {"--chunk", "3"}, "\x1C\r\nAB\r\n1\r\nEND\r\n\x1A", work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(ReadBytes(work.Path() / "AB"), "AB\r\n1\r\n");
    EXPECT_EQ(result.Out, "Done.\r\n");
}

TEST(SplitTool, PrintsEveryByteButLineBreaksUnchanged) {
    TTempFolder work;
    const std::string text = "DATA\r\n" + test::EveryByteButLineBreaks() + "\r\n";
    const auto result = RunProcess(SplitTool, {"--chunk", "5"}, text, work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Out, text);
}

TEST(SplitTool, TracesEveryChunkWithTheNameEscaped) {
    TTempFolder work;
    const auto result =
        RunProcess(SplitTool, {"--trace", "--chunk", "3"}, "HI\r\n\xE9\\\x1C", work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Err, "chunk 1: name=HI\\x0D multi=0 buffer=3\n"
                          "chunk 2: name=HI\\x0D\\x0A\\xE9\\ multi=0 buffer=6\n"
                          "chunk 3: name=HI\\x0D\\x0A\\xE9\\ multi=0 buffer=7\n");

    const auto multi = RunProcess(SplitTool, {"--trace"}, "\x1C\r\nDATA01\r\n", work.Path());
    EXPECT_EQ(multi.Err, "chunk 1: name=DATA01 multi=1 buffer=11\n");
}

TEST(SplitTool, ReportsAPartFileThatCannotBeWrittenAndExitsWithOne) {
    TTempFolder work;
    std::filesystem::create_directory(work.Path() / "ABC123");
    const auto result = RunProcess(SplitTool, {}, TwoParts, work.Path());
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_NE(result.Err.find("ABC123"), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find(std::strerror(EISDIR)), std::string::npos) << result.Err;
    // Nothing lost: the view still holds the whole transfer.
    EXPECT_EQ(result.Out, TwoParts + "\r\n");
}

TEST(SplitTool, RefusesBadUsageAndUnreadableInputWithOneLine) {
    const std::vector<std::vector<std::string>> cases{
        {"--chunk", "0"},     {"--chunk", "12x"}, {"--chunk", "-1"},
        {"--chunk"},          {"--into"},         {"--bogus"},
        {"first", "second"},  {"no-such-file"},   {"."},
        {"--into", "capture"}};
    TTempFolder work;
    test::WriteBytes(work.Path() / "first", "x");
    test::WriteBytes(work.Path() / "capture", "x");
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const auto result = RunProcess(SplitTool, args, "DATA\r\n", work.Path());
        EXPECT_EQ(result.ExitStatus, 2);
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err.rfind("lm417-split: ", 0), 0u) << result.Err;
        EXPECT_EQ(result.Err.find('\n'), result.Err.size() - 1) << result.Err;
    }
}

} // namespace
} // namespace lm417
