/*
 * Feeds byte streams to a transfer processor and checks what it leaves behind: part files in a
 * temporary folder, the view, the buffer and the reported errors. A stream opening with an FS line
 * is a multi-file transfer, in which SUB FS closes a part with more to come and a lone SUB closes
 * the last. Saved bytes leave the buffer, while a part that cannot be written stays there and is
 * tried again with the next chunk, so the failure tests feed twice and compare the state in
 * between. Split rules and part names run from tables of cases, the rest as single tests.
 */
#include "ProcessorFixture.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using namespace std::string_literals;
using test::Entries;
using test::FilesIn;
using test::ReadBytes;
using test::TProcessorRun;
using test::WriteBytes;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// The two-part transfer: FS; ABC123; 1.5; 2.5; END; SUB FS; XYZ; 7.0; 8.0; END; SUB.
const std::string Example = "\x1C\r\nABC123\r\n1.5\r\n2.5\r\nEND\r\n\x1A\x1C\r\n"
                            "XYZ\r\n7.0\r\n8.0\r\nEND\r\n\x1A\r\n";
// The second file is 7.0, not XYZ: the line after a more-parts marker takes the place the FS line
// has in the first part, and the name is read from the line below it. A file starts with its own
// name line and stops before END.
const Files ExampleFiles{{"ABC123", "ABC123\r\n1.5\r\n2.5\r\n"}, {"7.0", "7.0\r\n8.0\r\n"}};

TEST(Split, ExampleInOneChunkSavesBothPartsAndEndsWithDone) {
    TProcessorRun run;
    run.Feed(Example);
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(FilesIn(run.Temp.Path()), ExampleFiles);
    // The saved lines have left the view, and the line break still in the buffer adds no line
    // before the message.
    EXPECT_EQ(run.Lines(), Lines{"Done."});
    // The name stays that of the last saved part until more bytes arrive.
    EXPECT_EQ(run.Processor.TransferName(), "7.0");
    EXPECT_FALSE(run.Processor.MultiFileTransfer());
    // Everything through the second SUB byte has gone; the break after it stays.
    EXPECT_EQ(run.Buffer(), "\r\n");
    EXPECT_EQ(run.View.Caret(), run.View.Text().size());
    EXPECT_EQ(run.View.Text(), "Done.\r\n");

    // The next chunk rebuilds the view from what the buffer still holds.
    run.Feed("NEXT");
    EXPECT_EQ(run.Lines(), (Lines{"", "NEXT"}));
    // The finished transfer's 7.0 does not carry over to the new bytes.
    EXPECT_EQ(run.Processor.TransferName(), "File0");
}

// One stream and the complete state expected after it, so that a case which saves the right files
// but keeps the wrong bytes still fails.
struct TSplitCase {
    const char* Label;
    std::string Stream;
    Files Expected;
    Lines View;
    // The raw name, at most six bytes and with line breaks kept while nothing has been split:
    // "DATA\r\n" from the front of a plain stream, "ABC\r\n1" from behind the three bytes FS CR LF
    // of a waiting transfer.
    std::string Name;
    // True while a transfer is still waiting for its last part; saving or skipping that part
    // clears it.
    bool Multi;
    // What stays for the next chunk: everything behind the last SUB used, or the whole stream when
    // nothing was split.
    std::string Buffer;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const TSplitCase& c, std::ostream* os) {
    *os << c.Label;
}

class SplitCases : public testing::TestWithParam<TSplitCase> {};

TEST_P(SplitCases, SavesTheExpectedPartsAndLeavesTheExpectedState) {
    const auto& c = GetParam();
    TProcessorRun run;
    run.Feed(c.Stream);
    // A SUB as the very last byte may still turn into SUB FS, so it is settled by the quiet time
    // and not by its arrival. The last case of the table ends that way and would save no second
    // part without this call.
    run.Quiet();
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(FilesIn(run.Temp.Path()), c.Expected);
    EXPECT_EQ(run.Lines(), c.View);
    EXPECT_EQ(run.Processor.TransferName(), c.Name);
    EXPECT_EQ(run.Processor.MultiFileTransfer(), c.Multi);
    EXPECT_EQ(run.Buffer(), c.Buffer);
}

// In the last case LF CR counts as two breaks, which puts an empty line after the 1, while the
// file gets CR LF for every break whatever the stream used. Where a digit follows a SUB the
// literal is cut in two, since a hex escape takes all hex digits behind it and "\x1A2" would not
// be SUB and 2. The label is used as the test's name, so it must be unique and hold letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCases,
    testing::Values(
        TSplitCase{"MarkersOnlyShownWithoutMultiFile",
                   "DATA\r\n\x1A\x1C\r\nX\r\n\x1A\r\n",
                   {},
                   {"DATA", "\x1A\x1C", "X", "\x1A"},
                   "DATA\r\n",
                   false,
                   "DATA\r\n\x1A\x1C\r\nX\r\n\x1A\r\n"},
        TSplitCase{"NothingBeforeTheLastPart",
                   "\x1C\r\nABC\r\n1\r\nEND\r\n\x1A\x1C\r\nX\r\n",
                   {},
                   {"\x1C", "ABC", "1", "END", "\x1A\x1C", "X"},
                   "ABC\r\n1",
                   true,
                   "\x1C\r\nABC\r\n1\r\nEND\r\n\x1A\x1C\r\nX\r\n"},
        // A SUB or SUB FS at a line's start ends its line: a space after the
        // SUB leaves it a last-part marker, text after an FS a more-parts one.
        TSplitCase{"MarkersGluedToTextEndTheirLine",
                   "\x1C\r\nABC\r\n1\r\nEND\r\n\x1A\x1CT\r\nXYZ\r\n2\r\nEND\r\n\x1A \r\n",
                   {{"ABC", "ABC\r\n1\r\n"}, {"XYZ", "XYZ\r\n2\r\n"}},
                   {" ", "Done."},
                   "XYZ",
                   false,
                   " \r\n"},
        // Not at a line's start a SUB is data, and the buffer goes on to the
        // marker's SUB.
        TSplitCase{"SubInsideALineIsData",
                   "\x1C\r\nABC\r\nEND\x1A\r\n1\x1A"
                   "2\r\nEND\r\n\x1A\r\n",
                   {{"ABC", "ABC\r\nEND\x1A\r\n1\x1A"
                            "2\r\n"}},
                   {"Done."},
                   "ABC",
                   false,
                   "\r\n"},
        // The transfer ends at its first last-part line, as it does when that
        // line is split before the later marker has arrived.
        TSplitCase{"LastPartMarkerEndsTheTransferBeforeALaterMorePartsMarker",
                   "\x1C\r\nABC\r\n1\r\n\x1A\r\nEND\r\n\x1A\x1C\r\nNEXT\r\n2\r\nEND\r\n",
                   {{"ABC", "ABC\r\n"}},
                   {"END", "\x1A\x1C", "NEXT", "2", "END", "Done."},
                   "ABC",
                   false,
                   "\r\nEND\r\n\x1A\x1C\r\nNEXT\r\n2\r\nEND\r\n"},
        TSplitCase{"MarkerAtLine1SavesNothingAndMovesOn",
                   "\x1C\r\n\x1A\r\nREST\r\n",
                   {},
                   {"REST", "Done."},
                   "File0",
                   false,
                   "\r\nREST\r\n"},
        TSplitCase{"MarkerAtLine2SavesNothingAndMovesOn",
                   "\x1C\r\nONLY\r\n\x1A\r\n",
                   {},
                   {"Done."},
                   "File0",
                   false,
                   "\r\n"},
        TSplitCase{"EmptyPartThenRealPart",
                   "\x1C\r\n\x1A\x1C\r\nX\r\nABC\r\n1\r\nEND\r\n\x1A\r\n",
                   {{"ABC", "ABC\r\n1\r\n"}},
                   {"Done."},
                   "ABC",
                   false,
                   "\r\n"},
        TSplitCase{"MarkersMatchedWhateverTheirBreaks",
                   "\x1C\nABC\r1\n\rEND\r\x1A\x1C\nXYZ\n7\nEND\n\x1A",
                   {{"ABC", "ABC\r\n1\r\n\r\n"}, {"7", "7\r\n"}},
                   {"Done."},
                   "7",
                   false,
                   ""}),
    [](const auto& p) { return p.param.Label; });

TEST(Split, MarkerAtLine0AfterTrimSavesNothingAndMovesOn) {
    TProcessorRun run;
    run.Feed("\x1C\r\n");
    // The transfer must be recognised before the long chunk, because the trim then removes the FS
    // that shows it.
    ASSERT_TRUE(run.Processor.MultiFileTransfer());
    // A chunk so long that the trim leaves a lone SUB line at the front.
    std::string tail = "\x1A\r\n";
    // The loop may run past the size and the resize then cuts the last DATA line short. The tail
    // has to be exactly TrimmedSize bytes, or the trimmed buffer would not begin with the SUB.
    while (tail.size() < TrimmedSize)
        tail += "DATA\r\n";
    tail.resize(TrimmedSize);
    run.Feed(std::string(4096, 'x') + tail);
    EXPECT_TRUE(Entries(run.Temp.Path()).empty());
    EXPECT_EQ(run.Processor.TransferName(), "File0");
    EXPECT_FALSE(run.Processor.MultiFileTransfer());
    // Only the SUB byte is used up; the CR LF behind it stays, as after a saved part.
    EXPECT_EQ(run.Buffer(), tail.substr(1));
    EXPECT_EQ(run.View.Line(0), "DATA");
    EXPECT_EQ(run.View.Line(run.View.Count() - 1), "Done.");
}

TEST(Split, ReplacesAnExistingFileWholly) {
    TProcessorRun run;
    // Far longer than the 18 bytes of the new part, so old bytes would show behind them if the
    // file were overwritten in place without being cut.
    WriteBytes(run.Temp.Path() / "ABC123", std::string(1000, 'o'));
    run.Feed(Example);
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(FilesIn(run.Temp.Path()), ExampleFiles);
}

// The bytes include SUB and FS, which are data here because they do not stand at the start of a
// line.
TEST(Split, EveryByteButLineBreaksReachesThePartFileUnchanged) {
    const std::string bytes = test::EveryByteButLineBreaks();
    TProcessorRun run;
    run.Feed("\x1C\r\nALLBYT\r\n" + bytes + "\r\nEND\r\n\x1A\r\n");
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(FilesIn(run.Temp.Path()), (Files{{"ALLBYT", "ALLBYT\r\n" + bytes + "\r\n"}}));
}

TEST(Split, EveryByteButLineBreaksReachesTheViewUnchanged) {
    // Starts with DATA and not FS, so no transfer begins and the view must equal the input byte
    // for byte.
    const std::string text = "DATA\r\n" + test::EveryByteButLineBreaks() + "\r\nEND\r\n";
    TProcessorRun run;
    run.Feed(text, 7);
    EXPECT_EQ(run.View.Text(), text);
}

// A part's first line and the two names it leads to: the one on disk and the one the processor
// reports.
struct TNameCase {
    const char* Label;
    std::string FirstLine;
    std::vector<std::string> TakenFiles; // already in the folder
    std::vector<std::string> TakenFolders;
    // The name on disk, with control bytes and slashes replaced by an underscore and bytes from
    // 0x80 up written as UTF-8.
    std::string FileName;
    // The same six bytes before that mapping; a fallback name is the same in both.
    std::string TransferName;
};

void PrintTo(const TNameCase& c, std::ostream* os) {
    *os << c.Label;
}

class PartNames : public testing::TestWithParam<TNameCase> {};

TEST_P(PartNames, PartFileStaysInTheFolderUnderASafeName) {
    const auto& c = GetParam();
    TProcessorRun run;
    // A folder one level down, so that a name climbing out with ".." would leave a trace in the
    // temporary folder above it.
    const auto folder = run.Temp.Path() / "downloads";
    std::filesystem::create_directory(folder);
    run.Processor.SetDownloadFolder(folder);
    auto expected = FilesIn(folder);
    for (const auto& name : c.TakenFiles)
        WriteBytes(folder / name, "taken");
    for (const auto& name : c.TakenFolders)
        std::filesystem::create_directory(folder / name);
    // Taken before the feed. Adding the one expected name later makes the comparison fail on a
    // temporary file left over as well as on a wrong name.
    std::set<std::string> entries = Entries(folder);

    run.Feed("\x1C\r\n" + c.FirstLine + "\r\nDATA\r\nEND\r\n\x1A\r\n");

    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(Entries(run.Temp.Path()), std::set<std::string>{"downloads"});
    entries.insert(c.FileName);
    EXPECT_EQ(Entries(folder), entries);
    // The content keeps the full first line even where the name was cut or mapped.
    EXPECT_EQ(ReadBytes(folder / c.FileName), c.FirstLine + "\r\nDATA\r\n");
    for (const auto& name : c.TakenFiles)
        EXPECT_EQ(ReadBytes(folder / name), "taken");
    EXPECT_EQ(run.Processor.TransferName(), c.TransferName);
    EXPECT_EQ(run.Lines(), Lines{"Done."});
}

// The cut to six bytes comes before the mapping: "../../x" becomes "../../" and then ".._.._". One
// byte may grow to two, as 0xE9 does to C3 A9. An empty line, "." and ".." fall back to File with
// the first free number; files and folders both count as taken, so File0, File1 and File2 lead to
// File3.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartNames,
    testing::Values(
        TNameCase{"Plain", "ABC123", {}, {}, "ABC123", "ABC123"},
        TNameCase{"CutToSix", "MEASUREMENT", {}, {}, "MEASUR", "MEASUR"},
        TNameCase{"Short", "AB", {}, {}, "AB", "AB"},
        TNameCase{"BelowDigitZeroIsKept", "#1", {}, {}, "#1", "#1"},
        TNameCase{"ParentFolders", "../../x", {}, {}, ".._.._", "../../"},
        TNameCase{"AbsolutePath", "/tmp/x", {}, {}, "_tmp_x", "/tmp/x"},
        TNameCase{"DotsAndMore", "..x", {}, {}, "..x", "..x"},
        TNameCase{"ControlBytes", "a\tb\x7F\x01\x1B", {}, {}, "a_b___", "a\tb\x7F\x01\x1B"},
        TNameCase{"Latin1", "\xE9t\xE9", {}, {}, "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
        TNameCase{"HighestBytes", "\x80\xFF", {}, {}, "\xC2\x80\xC3\xBF", "\x80\xFF"},
        TNameCase{"EmptyLine", "", {}, {}, "File0", "File0"},
        TNameCase{"Dot", ".", {}, {}, "File0", "File0"},
        TNameCase{"DotDot", "..", {}, {}, "File0", "File0"},
        TNameCase{"FallbackSkipsTakenNames", "", {"File0", "File2"}, {"File1"}, "File3", "File3"}),
    [](const auto& p) { return p.param.Label; });

TEST(PartFileFailure, FolderInTheWayLosesNothingAndTheNextChunkRetries) {
    TProcessorRun run;
    const auto blocker = run.Temp.Path() / "ABC123";
    std::filesystem::create_directory(blocker);
    const std::string stream = "\x1C\r\nABC123\r\n1.5\r\nEND\r\n\x1A\r\n";

    run.Feed(stream);
    ASSERT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(run.Errors[0].File, blocker);
    // A folder cannot be replaced by a file, and the system's own error code must reach the caller
    // unchanged.
    EXPECT_EQ(run.Errors[0].Reason, std::error_code(EISDIR, std::system_category()));
    EXPECT_EQ(run.Lines(), (Lines{"\x1C", "ABC123", "1.5", "END", "\x1A"}));
    // The buffer is untouched, which is what makes the later retry possible.
    EXPECT_EQ(run.Buffer(), stream);
    EXPECT_TRUE(run.Processor.MultiFileTransfer());
    EXPECT_EQ(run.Processor.TransferName(), "ABC123");
    // No temporary file left behind.
    EXPECT_EQ(Entries(run.Temp.Path()), std::set<std::string>{"ABC123"});

    std::filesystem::remove(blocker);
    // Any new chunk triggers the retry. The X lands behind the CR LF of the last marker, so it
    // stays in the view above "Done.".
    run.Feed("X");
    EXPECT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(FilesIn(run.Temp.Path()), (Files{{"ABC123", "ABC123\r\n1.5\r\n"}}));
    EXPECT_EQ(run.Lines(), (Lines{"X", "Done."}));
    EXPECT_FALSE(run.Processor.MultiFileTransfer());
}

TEST(PartFileFailure, PartsBeforeTheFailingOneStaySavedAndConsumed) {
    TProcessorRun run;
    // Blocks the second part alone, so the first is already on disk when the failure comes.
    std::filesystem::create_directory(run.Temp.Path() / "7.0");
    run.Feed(Example);
    ASSERT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(run.Errors[0].File, run.Temp.Path() / "7.0");
    EXPECT_EQ(ReadBytes(run.Temp.Path() / "ABC123"), "ABC123\r\n1.5\r\n2.5\r\n");
    EXPECT_EQ(run.Lines(), (Lines{"XYZ", "7.0", "8.0", "END", "\x1A"}));
    // The rest of the saved part's marker line (FS CR LF) goes too, so the
    // buffer holds the failing part from its first view line on.
    EXPECT_EQ(run.Buffer(), "XYZ\r\n7.0\r\n8.0\r\nEND\r\n\x1A\r\n");
    EXPECT_TRUE(run.Processor.MultiFileTransfer());
    EXPECT_EQ(run.Processor.TransferName(), "7.0");

    // The retry writes the part exactly as one pass would have.
    std::filesystem::remove(run.Temp.Path() / "7.0");
    run.Feed("X");
    EXPECT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(FilesIn(run.Temp.Path()),
              (Files{{"ABC123", "ABC123\r\n1.5\r\n2.5\r\n"}, {"7.0", "7.0\r\n8.0\r\n"}}));
    EXPECT_EQ(run.Lines(), (Lines{"X", "Done."}));
}

TEST(PartFileFailure, MissingFolderIsReportedWithItsReason) {
    TProcessorRun run;
    const auto missing = run.Temp.Path() / "missing";
    run.Processor.SetDownloadFolder(missing);
    // The empty name line gives the fallback name, so the error path must be File0 inside the
    // folder that does not exist. The processor reports that folder and does not create it.
    run.Feed("\x1C\r\n\r\nDATA\r\nEND\r\n\x1A\r\n");
    ASSERT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(run.Errors[0].File, missing / "File0");
    EXPECT_EQ(run.Errors[0].Reason, std::error_code(ENOENT, std::system_category()));
    EXPECT_TRUE(run.Processor.MultiFileTransfer());
    // The view still ends in the marker line, with no "Done." after it.
    EXPECT_EQ(run.Lines().back(), "\x1A");
}

} // namespace
} // namespace lm417
