/*
 * Runs the built lm417-split program on captures in a fresh temporary folder and checks its exit
 * status, both output streams and the files it writes. Input comes through a pipe, by file name
 * or, where that matters, through a shell redirection; the final view goes to standard output and
 * reports go to standard error. Events files place quiet times, clears, sessions and held bytes at
 * offsets of the capture, and many tests run the same bytes with and without them. Several tests
 * repeat with one-byte and very large chunks, since the result must not depend on how the input is
 * cut. Status 0 means success, 1 a part not written, 2 refused input or failed output, 3 a
 * transfer not split and 4 bytes lost.
 */
#include "CaptureEvents.h"
#include "HexText.h"
#include "ProcessorFixture.h"
#include "RunProcess.h"
#include "SplitCommandLine.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using namespace std::string_literals;
using test::Entries;
using test::ReadBytes;
using test::RunProcess;
using test::TTempFolder;

// The build has to define LM417_SPLIT_PATH as a string literal naming the program under test.
const std::filesystem::path SplitTool = LM417_SPLIT_PATH;

// 52 bytes: the more-parts SUB is at offset 21, the last SUB at 45, and "\r\nmore" is data behind
// the transfer. Several expected offsets below rest on these positions.
const std::string TwoParts = "\x1C\r\nABC123\r\n1.5\r\nEND\r\n\x1A\x1C\r\n"
                             "XYZ\r\n7.0\r\n8.0\r\nEND\r\n\x1A\r\nmore";

// Each TITLE line is skipped as the first line after a more-parts marker; the names are on the
// lines below. The first TITLE is at offset 23.
const std::string ThreeParts = "\x1C\r\nONE001\r\n1\r\nEND\r\n\x1A\x1C\r\n"
                               "TITLE\r\nTWO002\r\n2\r\nEND\r\n\x1A\x1C\r\n"
                               "TITLE\r\nTHR003\r\n3\r\nEND\r\n\x1A\r\n";

// Runs the tool through the shell, for what a pipe cannot show: standard
// input redirected from a file, standard output whose reader has gone.
test::TProcessResult RunInShell(const std::string& script, const std::filesystem::path& work) {
    // With sh -c the argument after the script becomes $0, so scripts call the tool as "$0" and
    // its path needs no quoting of its own.
    return RunProcess("/bin/sh", {"-c", script, SplitTool.string()}, "", work);
}

TEST(SplitTool, WritesThePartsAndPrintsTheFinalView) {
    // No input argument and "-" both mean standard input.
    for (const std::string input : {"", "-"}) {
        SCOPED_TRACE("input '" + input + "'");
        TTempFolder work;
        std::filesystem::create_directory(work.Path() / "out");
        // /dev/null is an empty events file. Naming it tells the tool that nothing happened during
        // the capture, which silences the note about SUB FS that would otherwise appear on
        // standard error.
        std::vector<std::string> args{"--into", "out", "--events", "/dev/null"};
        if (!input.empty())
            args.push_back(input);
        const auto result = RunProcess(SplitTool, args, TwoParts, work.Path());
        EXPECT_EQ(result.ExitStatus, 0);
        EXPECT_EQ(result.Err, "");
        // One chunk leaves "Done." standing below the rest. The unfinished line "more" gets a line
        // break in the output.
        EXPECT_EQ(result.Out, "more\r\nDone.\r\n");
        // The parts went into the named folder and none beside it.
        EXPECT_EQ(Entries(work.Path()), std::set<std::string>{"out"});
        EXPECT_EQ(ReadBytes(work.Path() / "out" / "ABC123"), "ABC123\r\n1.5\r\n");
        EXPECT_EQ(ReadBytes(work.Path() / "out" / "7.0"), "7.0\r\n8.0\r\n");
    }
}

TEST(SplitTool, MakesAMissingIntoFolderAndItsParents) {
    TTempFolder work;
    // Two levels are missing and the path ends in a slash; neither may matter.
    const auto result = RunProcess(SplitTool, {"--into", "parts/today/", "--events", "/dev/null"},
                                   TwoParts, work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Err, "");
    const auto into = work.Path() / "parts" / "today";
    EXPECT_EQ(Entries(into), (std::set<std::string>{"ABC123", "7.0"}));
    EXPECT_EQ(ReadBytes(into / "ABC123"), "ABC123\r\n1.5\r\n");
}

// Two different reports: the path itself is a file, or a parent of it is, in which case the
// system's reason is added. In both cases nothing is written.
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
    // No events are named here, so the tool prints its note about SUB FS; this test leaves
    // standard error unchecked for that reason.
    const auto result = RunProcess(SplitTool, {"--chunk", "1", "capture"}, "", work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    // One byte at a time gives the files one chunk gives.
    EXPECT_EQ(Entries(work.Path()), (std::set<std::string>{"capture", "ABC123", "7.0"}));
    EXPECT_EQ(ReadBytes(work.Path() / "7.0"), "7.0\r\n8.0\r\n");
    // No "Done." this time: it came when the CR behind the last SUB settled the transfer, and the
    // next byte rebuilt the view from the buffer "\r\nmore", whose first line is empty.
    EXPECT_EQ(result.Out, "\r\nmore\r\n");
}

// Each option's value may follow it or come after '=', as with other tools.
TEST(SplitTool, TakesAnOptionsValueAfterAnEqualsSign) {
    // 4095 is more than the 52 bytes of input, so it stands for a single chunk; 1 is the other
    // extreme.
    for (const std::string chunk : {"1", "4095"}) {
        SCOPED_TRACE(chunk);
        TTempFolder work;
        const auto apart = RunProcess(SplitTool, {"--chunk", chunk, "--events", "/dev/null"},
                                      TwoParts, work.Path());
        // Writes into a folder of its own, so the files checked below cannot be those of the first
        // run.
        const auto joined =
            RunProcess(SplitTool, {"--chunk=" + chunk, "--into=joined", "--events=/dev/null"},
                       TwoParts, work.Path());
        EXPECT_EQ(joined.ExitStatus, 0) << joined.Err;
        EXPECT_EQ(joined.Out, apart.Out);
        EXPECT_EQ(joined.Err, apart.Err);
        EXPECT_EQ(ReadBytes(work.Path() / "joined" / "ABC123"), "ABC123\r\n1.5\r\n");
        EXPECT_EQ(ReadBytes(work.Path() / "joined" / "7.0"), "7.0\r\n8.0\r\n");
    }
}

TEST(SplitTool, TheEndOfTheInputEndsATransferThatEndsInALoneSub) {
    TTempFolder work;
    // The 16 bytes make five chunks of three and a last one holding the SUB alone. No byte follows
    // to show whether FS comes next, so the end of the input has to settle it as the quiet time
    // would.
    const auto result =
        RunProcess(SplitTool, {"--chunk", "3"}, "\x1C\r\nAB\r\n1\r\nEND\r\n\x1A", work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(ReadBytes(work.Path() / "AB"), "AB\r\n1\r\n");
    EXPECT_EQ(result.Out, "Done.\r\n");
}

TEST(SplitTool, PrintsEveryByteButLineBreaksUnchanged) {
    TTempFolder work;
    // The text ends in a line break, so the output must equal it without one being added.
    const std::string text = "DATA\r\n" + test::EveryByteButLineBreaks() + "\r\n";
    const auto result = RunProcess(SplitTool, {"--chunk", "5"}, text, work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Out, text);
}

TEST(SplitTool, TracesEveryChunkWithTheNameEscaped) {
    TTempFolder work;
    // Seven bytes in chunks of 3, 3 and 1. The name is the first six bytes and does not change
    // when the seventh arrives, while the buffer count does.
    const auto result =
        RunProcess(SplitTool, {"--trace", "--chunk", "3"}, "HI\r\n\xE9\\\x1C", work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    // CR, LF and 0xE9 appear as \x and two upper-case hex digits; a backslash is printed as it is.
    EXPECT_EQ(result.Err, "chunk 1: name=HI\\x0D multi=0 buffer=3\n"
                          "chunk 2: name=HI\\x0D\\x0A\\xE9\\ multi=0 buffer=6\n"
                          "chunk 3: name=HI\\x0D\\x0A\\xE9\\ multi=0 buffer=7\n");

    // Here the name starts behind FS CR LF, and the buffer holds 3 + 8 = 11 bytes.
    const auto multi = RunProcess(SplitTool, {"--trace"}, "\x1C\r\nDATA01\r\n", work.Path());
    // Compares the first line alone, since the input ends inside the transfer and that is reported
    // after the trace.
    EXPECT_EQ(multi.Err.substr(0, multi.Err.find('\n') + 1),
              "chunk 1: name=DATA01 multi=1 buffer=11\n");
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

// A transfer of parts of about partSize bytes each, named PART01, PART02, ...
std::string LargeParts(int parts, std::size_t partSize) {
    // Call with one to nine parts: names are cut to six bytes, so a tenth, PART010, would become
    // PART01 again.
    std::string transfer = "\x1C\r\n";
    for (int i = 1; i <= parts; ++i) {
        if (i > 1)
            transfer += "TITLE\r\n";
        transfer += "PART0" + std::to_string(i) + "\r\n";
        // The limit is on the transfer so far and not on the part, so part i ends just past i *
        // partSize and an overrun by one row does not add up from part to part.
        for (int row = 0; transfer.size() < static_cast<std::size_t>(i) * partSize; ++row)
            transfer += "s row " + std::to_string(row) + "\t1.25\t-0.5\r\n";
        // The last part ends in a bare SUB with no break, which leaves its end for the end of the
        // input to decide.
        transfer += i < parts ? "END\r\n\x1A\x1C\r\n" : "END\r\n\x1A";
    }
    return transfer;
}

// Each report the window shows in a box, as the tool says it: the lines on
// standard error (each one's start) and the exit status.
TEST(SplitTool, SaysEveryReportOnStandardErrorAndInItsExitStatus) {
    // Three times 71 KiB is 213 KiB, more than the 160 KiB that --bounded keeps, with each part
    // small enough to fit by itself.
    const std::string threeLargeParts = LargeParts(3, 71 * 1024);
    ASSERT_GT(threeLargeParts.size(), 210u * 1024);
    // The x line is as long as the trim threshold, so with the transfer before it the buffer must
    // be trimmed. A transfer still waiting because its first part is blocked is then pushed out.
    const std::string blockedThenFlooded =
        TwoParts + "\r\n" + std::string(TrimThreshold, 'x') + "\r\n";
    // Describes one run: arguments, standard input, folders blocking part files, and the reports
    // expected.
    struct TCase {
        std::string Name;
        std::vector<std::string> Args;
        std::string Input;
        std::vector<std::string> InTheWay; // folders where parts go
        int Exit;
        // One entry for each line, in order, holding only its beginning, so that an offset or a
        // changing tail can be left out.
        std::vector<std::string> ErrLines;
    };
    // Where several things go wrong the status is not simply the first: a blocked part that is
    // later pushed out gives 4, although the write failure alone gives 1. The cut to 40 bytes
    // stops just before the second END, so the last marker never comes. Of the lost bytes, 46 is
    // the offset of the last SUB, 45, plus one. A blocked part is named once however many chunks
    // retry it, and each later part gets its own line because parts are saved in order.
    const std::vector<TCase> cases{
        {"clean", {"--events", "/dev/null"}, TwoParts, {}, 0, {}},
        {"clean in one-byte chunks",
         {"--chunk", "1", "--events", "/dev/null"},
         TwoParts,
         {},
         0,
         {}},
        {"part file not written, said once",
         {"--chunk", "7", "--events", "/dev/null"},
         TwoParts,
         {"ABC123"},
         1,
         {"lm417-split: cannot write part file ABC123: " + std::string(std::strerror(EISDIR)) +
              "; its lines stay in the view on standard output",
          "lm417-split: the part 7.0 was not written: the part ABC123 before it could not be "
          "written, and parts are saved in order; its lines are in the view on standard output"}},
        {"behind a stray line break",
         {"--events", "/dev/null"},
         "\r\n" + TwoParts,
         {},
         3,
         {"lm417-split: a multi-file transfer received by offset "}},
        {"input ends before the last part",
         {"--events", "/dev/null"},
         TwoParts.substr(0, 40),
         {},
         3,
         {"lm417-split: the input ended inside the multi-file transfer ABC123 before its last "
          "part: its parts were not split; its lines are in the view on standard output"}},
        {"larger than the window, whole by default",
         {"--events", "/dev/null"},
         threeLargeParts,
         {},
         0,
         {}},
        {"larger than the window, --whole",
         {"--whole", "--events", "/dev/null"},
         threeLargeParts,
         {},
         0,
         {}},
        {"larger than the window, --bounded",
         {"--bounded", "--events", "/dev/null"},
         threeLargeParts,
         {},
         4,
         // The first part, through its marker's SUB.
         {"lm417-split: " + std::to_string(threeLargeParts.find('\x1A') + 1) +
          " bytes of the multi-file transfer just received were lost before they could be split: "
          "--bounded keeps only the newest 160 KiB"}},
        {"waiting part pushed out by --bounded",
         {"--bounded", "--events", "/dev/null"},
         blockedThenFlooded,
         {"ABC123"},
         4,
         {"lm417-split: cannot write part file ABC123: ", "lm417-split: the part ABC123 was never",
          // The whole transfer, its last SUB included: none of its parts was saved.
          "lm417-split: " + std::to_string(TwoParts.rfind('\x1A') + 1) +
              " bytes of the multi-file transfer just received were lost before they could be "
              "split: --bounded keeps only the newest 160 KiB, as the window does, and this "
              "transfer was larger, so none of its parts was saved"}},
        {"events file is a folder",
         {"--events", "."},
         TwoParts,
         {},
         2,
         {"lm417-split: cannot read events file .: it is a folder"}},
        {"three parts in the way, every one named once",
         {"--chunk", "5", "--events", "/dev/null"},
         ThreeParts,
         {"ONE001", "TWO002", "THR003"},
         1,
         {"lm417-split: cannot write part file ONE001: " + std::string(std::strerror(EISDIR)) +
              "; its lines stay in the view on standard output",
          "lm417-split: the part TWO002 was not written: the part ONE001 before it could not be "
          "written, and parts are saved in order; its lines are in the view on standard output",
          "lm417-split: the part THR003 was not written: the part ONE001 before it could not be "
          "written, and parts are saved in order; its lines are in the view on standard output"}},
        {"SUB FS without events: noted, not a fault",
         {},
         TwoParts,
         {},
         0,
         {"lm417-split: a lone SUB directly followed by FS was read as a more-parts marker, "
          "within one transfer, at offset 21 (1 place). Without the capture's events file (none "
          "given with --events) this cannot be told from the end of one transfer and the start "
          "of the next"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder work;
        // Made before the run, because a folder with the part's name is what makes the write fail.
        for (const std::string& folder : c.InTheWay)
            std::filesystem::create_directory(work.Path() / folder);
        const auto result = RunProcess(SplitTool, c.Args, c.Input, work.Path());
        EXPECT_EQ(result.ExitStatus, c.Exit);
        std::vector<std::string> lines;
        // Splits at line feeds. For a last line without one, find gives npos, substr takes the
        // rest and the position moves to the end, which stops the loop.
        for (std::size_t at = 0; at < result.Err.size();) {
            const std::size_t end = result.Err.find('\n', at);
            lines.push_back(result.Err.substr(at, end - at));
            at = end == std::string::npos ? result.Err.size() : end + 1;
        }
        // Has to stop the case on a mismatch, since the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(lines.size(), c.ErrLines.size()) << result.Err;
        // rfind with position 0 can match only at the start, so a result of 0 means the line
        // begins with the expected text.
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.ErrLines[i], 0), 0u) << lines[i];
    }
}

TEST(SplitTool, SplitsEveryPartOfALargeCaptureUnlessBounded) {
    const std::string capture = LargeParts(3, 71 * 1024);
    TTempFolder work;
    const auto whole = RunProcess(SplitTool, {"--into", "whole"}, capture, work.Path());
    EXPECT_EQ(whole.ExitStatus, 0);
    EXPECT_EQ(Entries(work.Path() / "whole"),
              (std::set<std::string>{"PART01", "PART02", "PART03"}));
    // Sixteen bytes: the name line takes 8, "s row 0" 7 and the tab 1. It shows that the last part
    // was cut at its own name line.
    EXPECT_EQ(ReadBytes(work.Path() / "whole" / "PART03").substr(0, 16), "PART03\r\ns row 0\t");

    const auto bounded =
        RunProcess(SplitTool, {"--bounded", "--into", "bounded"}, capture, work.Path());
    EXPECT_EQ(bounded.ExitStatus, 4);
    EXPECT_NE(bounded.Err.find(" bytes of the multi-file transfer just received were lost before "
                               "they could be split: --bounded keeps only the newest 160 KiB"),
              std::string::npos)
        << bounded.Err;
    // The start of the capture is what the bounded buffer gives up, so the first part cannot be
    // written whole and must not appear cut short.
    EXPECT_FALSE(Entries(work.Path() / "bounded").contains("PART01"));
}

// Bytes cannot tell a more-parts marker from one transfer's closing SUB and
// the next one's FS: the tool says where it read them as one transfer, unless
// an events file tells it where the window's quiet time came.
TEST(SplitTool, NotesEverySubFollowedByFsUnlessItHasEvents) {
    // Twenty bytes, with the lone SUB at offset 19, directly in front of the FS that opens the
    // second transfer.
    const std::string first = "\x1C\r\nONE001\r\n1\r\nEND\r\n\x1A";
    const std::string second = "\x1C\r\nTWO001\r\n2\r\nEND\r\n\x1A";
    const std::string capture = first + second;
    for (const std::string chunk : {"1", "4095"}) {
        SCOPED_TRACE("chunk " + chunk);
        TTempFolder work;
        test::WriteBytes(work.Path() / "c.bin", capture);
        // Read as one transfer, the line TWO001 counts as the title after a more-parts marker and
        // the second part is named 2. A TWO001 file therefore appears only once the transfers are
        // told apart.
        const auto joined = RunProcess(SplitTool, {"--chunk", chunk, "c.bin"}, "", work.Path());
        EXPECT_EQ(joined.ExitStatus, 0);
        const std::string where = "lm417-split: a lone SUB directly followed by FS was read as a "
                                  "more-parts marker, within one transfer, at offset " +
                                  std::to_string(first.size() - 1) + " (1 place)";
        EXPECT_EQ(joined.Err.rfind(where, 0), 0u) << joined.Err;
        // The note names the events file it looked for beside the input, so the user can see why
        // it had to guess.
        EXPECT_NE(joined.Err.find("(there is no c.bin.events)"), std::string::npos);
        EXPECT_EQ(std::count(joined.Err.begin(), joined.Err.end(), '\n'), 1);

        // Removed so that the check further down reads a file the second run wrote and not one
        // left from the first.
        std::filesystem::remove(work.Path() / "ONE001");
        // The quiet time is at offset 20, after the SUB and before the FS, so the first transfer
        // ends there. The file is found by its name alone, the input's with .events added.
        test::WriteBytes(work.Path() / "c.bin.events", "lm417-transfer capture events 1\nquiet " +
                                                           std::to_string(first.size()) + "\n");
        const auto apart = RunProcess(SplitTool, {"--chunk", chunk, "c.bin"}, "", work.Path());
        EXPECT_EQ(apart.ExitStatus, 0);
        EXPECT_EQ(apart.Err, "");
        EXPECT_EQ(ReadBytes(work.Path() / "ONE001"), "ONE001\r\n1\r\n");
        EXPECT_EQ(ReadBytes(work.Path() / "TWO001"), "TWO001\r\n2\r\n");

        // An empty events file says that no quiet time came. The bytes are then read as one
        // transfer again, this time as a known fact and without a note.
        const auto told = RunProcess(SplitTool, {"--chunk", chunk, "--events", "/dev/null"},
                                     capture, work.Path());
        EXPECT_EQ(told.ExitStatus, 0);
        EXPECT_EQ(told.Err, "");
    }
}

// A File > Clear in the window is replayed where it came.
TEST(SplitTool, ReplaysAClearFromTheEvents) {
    TTempFolder work;
    // These 7 bytes ahead of the FS would keep the transfer from being recognised. The clear at
    // offset 7 empties the buffer just before the FS, as it did in the window.
    const std::string stray = "noise\r\n";
    test::WriteBytes(work.Path() / "c.bin", stray + TwoParts);
    test::WriteBytes(work.Path() / "c.bin.events", "lm417-transfer capture events 1\nclear " +
                                                       std::to_string(stray.size()) + "\n");
    const auto result = RunProcess(SplitTool, {"c.bin"}, "", work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(ReadBytes(work.Path() / "ABC123"), "ABC123\r\n1.5\r\n");
}

TEST(SplitTool, RefusesAnEventsFileThatIsNotTheInputs) {
    // Offsets may not go back, the last line needs its line feed, so that a file cut off while
    // being written is noticed, and no offset may lie behind the 52 bytes of the input.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"no signature", "quiet 3\n"},
        {"unknown event", "lm417-transfer capture events 1\nloud 3\n"},
        {"going back", "lm417-transfer capture events 1\nquiet 9\nquiet 3\n"},
        {"cut off", "lm417-transfer capture events 1\nquiet 3"},
        {"beyond the end", "lm417-transfer capture events 1\nquiet 100000\n"},
    };
    for (const auto& [name, events] : cases) {
        SCOPED_TRACE(name);
        TTempFolder work;
        test::WriteBytes(work.Path() / "c.bin", TwoParts);
        test::WriteBytes(work.Path() / "c.bin.events", events);
        const auto result = RunProcess(SplitTool, {"c.bin"}, "", work.Path());
        EXPECT_EQ(result.ExitStatus, 2);
        EXPECT_EQ(result.Err.rfind("lm417-split: events file c.bin.events", 0), 0u) << result.Err;
        // No part file may exist, although the capture could be split without its events: a wrong
        // events file might cut it in the wrong places.
        EXPECT_EQ(Entries(work.Path()), (std::set<std::string>{"c.bin", "c.bin.events"}));
    }
}

// An events file that cannot be read is refused before any part is written,
// whatever stops the reading.
TEST(SplitTool, RefusesAnEventsFileThatCannotBeRead) {
    // Arguments of one run and the exact report expected, without the program's name in front.
    struct TCase {
        std::string Name;
        std::vector<std::string> Args;
        std::string Err;
    };
    // The two special files need Linux. /dev/zero never ends, so the tool has to stop at a size
    // limit, and /proc/self/mem opens but fails with EIO when read at address 0.
    const std::vector<TCase> cases{
        {"the input's own, a folder",
         {"c.bin"},
         "cannot read events file c.bin.events: it is a folder"},
        {"named, a folder",
         {"--events", "sub", "c.bin"},
         "cannot read events file sub: it is a folder"},
        {"a device that never ends",
         {"--events", "/dev/zero", "c.bin"},
         "cannot read events file /dev/zero: it holds more than 64 MiB, far more than any "
         "capture's events"},
        // Opens, then fails at the first read.
        {"a read error",
         {"--events", "/proc/self/mem", "c.bin"},
         "cannot read events file /proc/self/mem: " + std::string(std::strerror(EIO))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder work;
        test::WriteBytes(work.Path() / "c.bin", TwoParts);
        // Present in every case, but the cases with --events report the file they name, which
        // shows that the option takes the place of the input's own events file.
        std::filesystem::create_directory(work.Path() / "c.bin.events");
        std::filesystem::create_directory(work.Path() / "sub");
        const auto result = RunProcess(SplitTool, c.Args, "", work.Path());
        EXPECT_EQ(result.ExitStatus, 2);
        // The whole of standard error is compared, so a second report or a note would fail the
        // test.
        EXPECT_EQ(result.Err, "lm417-split: " + c.Err + "\n");
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(Entries(work.Path()), (std::set<std::string>{"c.bin", "c.bin.events", "sub"}));
    }
}

// Standard input redirected from the capture is the capture all the same: a
// part of its name takes the next free name, and events beyond its end are
// refused before any part is written.
TEST(SplitTool, StandardInputFromAFileIsThatFile) {
    TTempFolder work;
    // Sixteen bytes, holding a part with the same name as the capture file itself.
    const std::string capture = "\x1C\r\nA1\r\n1\r\nEND\r\n\x1A";
    test::WriteBytes(work.Path() / "A1", capture);
    // exec replaces the shell, so the exit status seen here is the tool's own.
    const auto result = RunInShell("exec \"$0\" --into . --events /dev/null - < A1", work.Path());
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    // The input must come through unchanged; the part goes to A1-2 instead of replacing what is
    // being read.
    EXPECT_EQ(ReadBytes(work.Path() / "A1"), capture);
    EXPECT_EQ(ReadBytes(work.Path() / "A1-2"), "A1\r\n1\r\n");

    // Offset 17 is one past the end of the 16 bytes. An event exactly at the end would be allowed,
    // as a quiet time after the last byte is.
    test::WriteBytes(work.Path() / "far.events", "lm417-transfer capture events 2\nquiet " +
                                                     std::to_string(capture.size() + 1) + "\n");
    const auto beyond = RunInShell("exec \"$0\" --into out --events far.events < A1", work.Path());
    EXPECT_EQ(beyond.ExitStatus, 2);
    EXPECT_EQ(beyond.Err,
              "lm417-split: events file far.events names offset " +
                  std::to_string(capture.size() + 1) + ", beyond the end of standard input at " +
                  std::to_string(capture.size()) + ": it is not this input's events file\n");
    // The size of a redirected file can be known before reading, so the refusal comes before even
    // the output folder is made.
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "out"));
}

// Through a pipe the end is known only once reached: the note names the
// part files already split with the wrong events.
TEST(SplitTool, EventsBeyondTheEndOfAPipeNameThePartsWritten) {
    TTempFolder work;
    // Two transfers apart; the second ends in its lone SUB, which the end of
    // the input decides, so its part is written after the last event.
    const std::string first = TwoParts.substr(0, TwoParts.rfind('\x1A') + 1);
    const std::string input = first + "\x1C\r\nLAST01\r\n1\r\nEND\r\n\x1A";
    test::WriteBytes(work.Path() / "c.bin", input);
    // The quiet time at 46 is right and separates the transfers; the clear at 100000 is the one
    // beyond the end of these 66 bytes.
    test::WriteBytes(work.Path() / "far.events", "lm417-transfer capture events 2\nquiet " +
                                                     std::to_string(first.size()) +
                                                     "\nclear 100000\n");
    // A pipeline's status is that of its last command, here the tool.
    const auto result = RunInShell("cat c.bin | \"$0\" --events far.events", work.Path());
    EXPECT_EQ(result.ExitStatus, 2);
    // The names stand in the order in which the parts were written, LAST01 included, although it
    // was saved only at the end of the input.
    EXPECT_EQ(result.Err, "lm417-split: the events file names offset 100000, beyond the input's "
                          "end at " +
                              std::to_string(input.size()) +
                              ": it is not this input's events file, and the part files split "
                              "with it may be cut wrongly: ABC123, 7.0, LAST01\n");
}

// A reader that went away is said, with status 2, not a silent death by SIGPIPE.
TEST(SplitTool, AClosedStandardOutputIsSaid) {
    TTempFolder work;
    // At least 1 MiB, so that the output cannot fit in the pipe and a write must fail once the
    // reader is gone.
    std::string big;
    while (big.size() < 1024 * 1024)
        big += "a line of the instrument's data\r\n";
    test::WriteBytes(work.Path() / "big", big);
    // The reader ends at once; the view is far larger than a pipe holds.
    const auto result =
        RunInShell("(\"$0\" --events /dev/null big; echo \"status $?\" >&2) | true", work.Path());
    EXPECT_EQ(result.Err, "lm417-split: cannot write standard output: " +
                              std::string(std::strerror(EPIPE)) + "\nstatus 2\n");
}

// Capture to File on a file that held bytes starts a session: the window that
// received them began empty, after the earlier bytes had ended. Without the
// event the two sessions read as one stream.
TEST(SplitTool, ASessionStartsAfresh) {
    // Both transfers are 20 bytes long and end in a bare SUB.
    const std::string one = "\x1C\r\nONE001\r\n1\r\nEND\r\n\x1A";
    const std::string two = "\x1C\r\nTWO002\r\n2\r\nEND\r\n\x1A";
    struct TCase {
        std::string Name;
        std::string FirstSession;
    };
    // Ended by a prompt after its transfer; quit inside the quiet time.
    for (const auto& c : std::vector<TCase>{{"prompt", one + "> "}, {"quit", one}}) {
        for (const std::string chunk : {"1", "4095"}) {
            SCOPED_TRACE(c.Name + ", chunk " + chunk);
            TTempFolder work;
            test::WriteBytes(work.Path() / "c.bin", c.FirstSession + two);
            // The offset is 22 or 20. In the run with large chunks it falls inside a chunk, so the
            // tool must stop there and start empty before going on.
            test::WriteBytes(work.Path() / "c.bin.events",
                             "lm417-transfer capture events 2\nsession " +
                                 std::to_string(c.FirstSession.size()) + "\n");
            const auto result = RunProcess(
                SplitTool, {"--chunk", chunk, "--into", "parts", "c.bin"}, "", work.Path());
            EXPECT_EQ(result.ExitStatus, 0);
            EXPECT_EQ(result.Err, "");
            // The prompt of the first session is gone: the view belongs to the last session alone.
            EXPECT_EQ(result.Out, "Done.\r\n");
            EXPECT_EQ(lm417::test::FilesIn(work.Path() / "parts"),
                      (std::map<std::string, std::string>{{"ONE001", "ONE001\r\n1\r\n"},
                                                          {"TWO002", "TWO002\r\n2\r\n"}}));
        }
    }
}

// The bytes the window held as the capture started stand ahead of the
// capture's, as they did in the window: a prompt keeps the transfer from
// being split (and is said to), a transfer's first part makes the capture's
// rest its later parts.
TEST(SplitTool, StartsBehindWhatTheWindowHeld) {
    // Offset 23, right behind the first marker line, so the held bytes are exactly the first part
    // with its marker.
    const std::size_t secondPart = ThreeParts.find("TITLE");
    struct TCase {
        std::string Name;
        // What was in the window already; these bytes are not in the capture and do not count in
        // its offsets.
        std::string Held;
        std::string Capture;
        int Exit;
        std::map<std::string, std::string> Parts;
    };
    // With the prompt the FS is no longer first, so nothing is split and the status is 3. In the
    // other case the FS is found in the held bytes alone; without them the capture would start at
    // a TITLE line and no transfer would be seen. ONE001 is then written although none of its
    // bytes are in the capture.
    const std::vector<TCase> cases{
        {"prompt", "READY\r\n", ThreeParts, 3, {}},
        {"first part",
         ThreeParts.substr(0, secondPart),
         ThreeParts.substr(secondPart),
         0,
         {{"ONE001", "ONE001\r\n1\r\n"},
          {"TWO002", "TWO002\r\n2\r\n"},
          {"THR003", "THR003\r\n3\r\n"}}},
    };
    for (const TCase& c : cases) {
        for (const std::string chunk : {"1", "4095"}) {
            SCOPED_TRACE(c.Name + ", chunk " + chunk);
            TTempFolder work;
            test::WriteBytes(work.Path() / "c.bin", c.Capture);
            // Held bytes are written in hex, as the events file is read line by line and they may
            // contain line breaks themselves.
            test::WriteBytes(work.Path() / "c.bin.events", std::string(CaptureEventsSignature) +
                                                               "\nheld 0 " + test::HexText(c.Held) +
                                                               "\n");
            std::filesystem::create_directory(work.Path() / "parts");
            const auto result = RunProcess(
                SplitTool, {"--chunk", chunk, "--into", "parts", "c.bin"}, "", work.Path());
            EXPECT_EQ(result.ExitStatus, c.Exit) << result.Err;
            EXPECT_EQ(lm417::test::FilesIn(work.Path() / "parts"), c.Parts);
            if (c.Exit == 0)
                EXPECT_EQ(result.Err, "");
            else
                EXPECT_NE(result.Err.find("the window held them before the capture started"),
                          std::string::npos)
                    << result.Err;
        }
    }
}

TEST(CaptureEvents, HeldBytesRoundTripAndBadOnesAreRefused) {
    // All 256 values, so NUL, line breaks and bytes above 0x7F go through the text form too.
    std::string every;
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    const TCaptureEvent event{TCaptureEvent::TKind::Held, 42, every};
    std::string error;
    const auto events = ParseCaptureEvents(
        std::string(CaptureEventsSignature) + "\n" + CaptureEventLine(event), error);
    ASSERT_TRUE(events) << error;
    EXPECT_EQ(*events, std::vector<TCaptureEvent>{event});
    // Fixes the written form: two lower-case hex digits for a byte, so A, CR, LF become 410d0a.
    EXPECT_EQ(CaptureEventLine({TCaptureEvent::TKind::Held, 7, "A\r\n"}), "held 7 410d0a\n");
    // In turn: no bytes field, an empty one, half a byte, a character that is not hex, upper case,
    // no offset, and an offset that is not a number.
    for (const std::string bad :
         {"held 7", "held 7 ", "held 7 4", "held 7 4G", "held 7 0D", "held 410d0a", "held x 41"}) {
        SCOPED_TRACE(bad);
        error.clear();
        EXPECT_FALSE(
            ParseCaptureEvents(std::string(CaptureEventsSignature) + "\n" + bad + "\n", error));
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

// What a session ended with is said as the end of the input is: a part not
// written and a transfer cut off.
TEST(SplitTool, SaysWhatASessionLeftUnsplit) {
    // Fourteen bytes that stop inside the first part. The sessions then start at 14 and, after the
    // 76 bytes of ThreeParts, at 90.
    const std::string cut = "\x1C\r\nCUT001\r\n1\r\n";
    const std::string two = "\x1C\r\nTWO002\r\n2\r\nEND\r\n\x1A";
    TTempFolder work;
    test::WriteBytes(work.Path() / "c.bin", cut + ThreeParts + two);
    test::WriteBytes(work.Path() / "c.bin.events",
                     "lm417-transfer capture events 1\nsession " + std::to_string(cut.size()) +
                         "\nsession " + std::to_string(cut.size() + ThreeParts.size()) + "\n");
    // Blocks the first part of the middle session, which holds back TWO002 and THR003 there.
    std::filesystem::create_directory(work.Path() / "ONE001");
    const auto result = RunProcess(SplitTool, {"c.bin"}, "", work.Path());
    // A write failure alone gives 1; the transfer cut off in the first session raises the status
    // to 3.
    EXPECT_EQ(result.ExitStatus, 3);
    // The reports send the user back to the input by offset, because the new session has emptied
    // the view that would otherwise hold the lines.
    const std::string next = std::to_string(cut.size() + ThreeParts.size());
    const std::string held = ": the part ONE001 before it could not be written, and parts are "
                             "saved in order; its bytes are in the input before offset " +
                             next + ", where the capture's next session started\n";
    EXPECT_EQ(result.Err,
              "lm417-split: the session of the capture that ended at offset " +
                  std::to_string(cut.size()) +
                  " ended inside the multi-file transfer CUT001 before its last part, and the "
                  "next one started afresh, as the window did: its parts were not split; its "
                  "bytes are in the input before that offset\n"
                  "lm417-split: cannot write part file ONE001: " +
                  std::strerror(EISDIR) +
                  "; its lines stay in the view on standard output\n"
                  "lm417-split: the part ONE001 is not in the view on standard output either: "
                  "the capture's next session started at offset " +
                  next + ", and its bytes are in the input before that offset\n" +
                  "lm417-split: the part TWO002 was not written" + held +
                  "lm417-split: the part THR003 was not written" + held);
    // From the third session: the part waiting in the second does not hold up a later one.
    EXPECT_EQ(ReadBytes(work.Path() / "TWO002"), "TWO002\r\n2\r\n");
}

// A retry of the waiting part is no news; the same failure of a part in a
// later session is.
TEST(SplitTool, TheSameFailureOfALaterPartIsSaidAgain) {
    TTempFolder work;
    // The same transfer twice, so the same part fails for the same reason in both sessions.
    test::WriteBytes(work.Path() / "c.bin", ThreeParts + ThreeParts);
    test::WriteBytes(work.Path() / "c.bin.events", "lm417-transfer capture events 2\nsession " +
                                                       std::to_string(ThreeParts.size()) + "\n");
    std::filesystem::create_directory(work.Path() / "ONE001");
    // Small chunks cause many retries in each session, which must not repeat the report.
    const auto result = RunProcess(SplitTool, {"--chunk", "3", "c.bin"}, "", work.Path());
    EXPECT_EQ(result.ExitStatus, 1);
    const std::string failed = "lm417-split: cannot write part file ONE001: ";
    std::size_t told = 0;
    // Counts the matches; starting again one byte further on is enough, as the text cannot overlap
    // itself.
    for (std::size_t at = result.Err.find(failed); at != std::string::npos;
         at = result.Err.find(failed, at + 1))
        ++told;
    // Once for each session.
    EXPECT_EQ(told, 2u) << result.Err;
}

// A part named like the input or its events file takes the next free name,
// as a second part of that name would.
TEST(SplitTool, APartNeverReplacesTheInputOrItsEvents) {
    TTempFolder work;
    const std::string capture = "\x1C\r\nc.bin\r\n1\r\nEND\r\n\x1A";
    test::WriteBytes(work.Path() / "c.bin", capture);
    // An empty events file is accepted without a signature, just as /dev/null is.
    test::WriteBytes(work.Path() / "c.bin.events", "");
    const auto result = RunProcess(SplitTool, {"c.bin"}, "", work.Path());
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(ReadBytes(work.Path() / "c.bin"), capture);
    // Other files of the same name are replaced by a part; the input and its events file are the
    // exception and make the part take -2.
    EXPECT_EQ(ReadBytes(work.Path() / "c.bin-2"), "c.bin\r\n1\r\n");
}

TEST(SplitTool, HelpDescribesEveryOption) {
    TTempFolder work;
    const auto result = RunProcess(SplitTool, {"--help"}, "", work.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Err, "");
    // The options are collected from the usage text itself, so one added there without a line in
    // the help fails here.
    const std::string usage(SplitUsage);
    std::size_t options = 0;
    // Takes the text from each "--" to the next blank, bracket, bar or line end and goes on from
    // there. If none follows, the search position is npos and the loop ends.
    for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at)) {
        const std::size_t end = usage.find_first_of(" ]|\n", at);
        const std::string option = usage.substr(at, end - at);
        ++options;
        EXPECT_NE(result.Out.find("\n  " + option + " "), std::string::npos) << option;
        at = end;
    }
    // Guards the loop as well: with no option found it would check nothing and pass. Change the
    // number when an option is added or removed.
    EXPECT_EQ(options, 7u);
    for (const std::string status : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  "})
        EXPECT_NE(result.Out.find("\n" + status), std::string::npos) << status;
}

TEST(SplitTool, RefusesBadUsageAndUnreadableInputWithOneLine) {
    // A chunk size must be a whole number of at least 1 with nothing behind it. The last two rows
    // and those with --whole and --bounded are options that exclude each other; "." is a folder
    // given as input.
    const std::vector<std::vector<std::string>> cases{{"--chunk", "0"},
                                                      {"--chunk", "12x"},
                                                      {"--chunk", "-1"},
                                                      {"--chunk=0"},
                                                      {"--chunk="},
                                                      {"-x"},
                                                      {"--chunk"},
                                                      {"--into"},
                                                      {"--bogus"},
                                                      {"first", "second"},
                                                      {"no-such-file"},
                                                      {"."},
                                                      {"--into", "capture"},
                                                      {"--events"},
                                                      {"--whole", "--bounded"},
                                                      {"--events", "x", "--no-events"}};
    TTempFolder work;
    test::WriteBytes(work.Path() / "first", "x");
    // A plain file for the --into case, which needs a folder.
    test::WriteBytes(work.Path() / "capture", "x");
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const auto result = RunProcess(SplitTool, args, "DATA\r\n", work.Path());
        EXPECT_EQ(result.ExitStatus, 2);
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err.rfind("lm417-split: ", 0), 0u) << result.Err;
        // The first line feed is also the last byte, so there is exactly one line.
        EXPECT_EQ(result.Err.find('\n'), result.Err.size() - 1) << result.Err;
    }
}

} // namespace
} // namespace lm417
