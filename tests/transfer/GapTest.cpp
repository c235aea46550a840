// Bytes the line sent that never reached the processor (the receiver had no
// room for them) leave a gap: the part it falls in must not be written as if
// whole, whatever the chunking, and lm417-split does the same from the
// capture's events file.

#include "CaptureEvents.h"
#include "HexText.h"
#include "ProcessorFixture.h"
#include "RunProcess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using test::FilesIn;
using test::TProcessorRun;
using Files = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

const std::string FourParts = "\x1C\r\nG01A\r\n1.0\r\nEND\r\n\x1A\x1C\r\n"
                              "TITLE B\r\nG01B\r\n2.0\r\n2.5\r\nEND\r\n\x1A\x1C\r\n"
                              "TITLE C\r\nG01C\r\n3.0\r\nEND\r\n\x1A\x1C\r\n"
                              "TITLE D\r\nG01D\r\n4.0\r\nEND\r\n\x1A";
const Files FourPartFiles{{"G01A", "G01A\r\n1.0\r\n"},
                          {"G01B", "G01B\r\n2.0\r\n2.5\r\n"},
                          {"G01C", "G01C\r\n3.0\r\n"},
                          {"G01D", "G01D\r\n4.0\r\n"}};
const Names PartNames{"G01A", "G01B", "G01C", "G01D"};

// Where each part's marker starts (its SUB).
std::vector<std::size_t> MarkerStarts() {
    std::vector<std::size_t> starts;
    for (std::size_t at = FourParts.find('\x1A'); at != std::string::npos;
         at = FourParts.find('\x1A', at + 1))
        starts.push_back(at);
    return starts;
}

// Every gap position, some sizes of what went missing, several chunkings:
// no part file ever holds a hole, every part wholly on one side of the gap is
// written, and the part the gap fell in is told once.
TEST(Gap, NoPartFileHasAHoleAndThePartsAroundTheGapAreWritten) {
    const std::vector<std::size_t> markers = MarkerStarts();
    for (const std::size_t dropped : {std::size_t{1}, std::size_t{9}, std::size_t{30}}) {
        for (std::size_t gap = 1; gap + dropped < FourParts.size(); ++gap) {
            for (const std::size_t chunk : {std::size_t{3}, FourParts.size()}) {
                SCOPED_TRACE("gap at " + std::to_string(gap) + ", " + std::to_string(dropped) +
                             " bytes missing, chunks of " + std::to_string(chunk));
                TProcessorRun run;
                run.Feed(std::string_view(FourParts).substr(0, gap), chunk);
                run.Processor.BytesMissing(dropped);
                run.Feed(std::string_view(FourParts).substr(gap + dropped), chunk);
                run.Quiet();

                const Files written = FilesIn(run.Temp.Path());
                // Markers lost with the bytes, or the breaks around them, join
                // parts or end the transfer early (an FS lost behind a SUB),
                // and without its last marker nothing is split.
                const auto touched = [&](std::size_t sub) {
                    return gap < sub + 4 && sub < gap + dropped + 2;
                };
                const bool markersCame = std::ranges::none_of(markers, touched);
                const bool lastCame = !touched(markers.back());
                for (const auto& [name, text] : written) {
                    ASSERT_TRUE(FourPartFiles.contains(name)) << name;
                    EXPECT_EQ(text, FourPartFiles.at(name)) << name;
                }
                for (std::size_t part = 0; part < markers.size(); ++part) {
                    // Its marker line and break arrived before the gap, or
                    // everything from the marker before it came after it.
                    const bool before =
                        lastCame && part + 1 < markers.size() && markers[part] + 4 <= gap;
                    const bool after =
                        markersCame && part > 0 && markers[part - 1] >= gap + dropped;
                    if (before || after) {
                        EXPECT_TRUE(written.contains(PartNames[part])) << PartNames[part];
                    }
                }
                ASSERT_LE(run.NotWhole.size(), 1u);
                if (!markersCame && run.NotWhole.empty())
                    continue;
                ASSERT_EQ(run.NotWhole.size(), 1u);
                const std::string& told = run.NotWhole.front();
                EXPECT_TRUE(told.empty() || std::ranges::find(PartNames, told) != PartNames.end())
                    << told;
                EXPECT_FALSE(written.contains(told));
                EXPECT_TRUE(run.Errors.empty());
                EXPECT_TRUE(run.BytesLost.empty());
            }
        }
    }
}

TEST(Gap, ThePartToldIsTheOneWhoseNamingLineCameBeforeIt) {
    struct TCase {
        const char* Label;
        std::size_t Gap;
        std::size_t Dropped;
        std::string Told;
        Names Written;
    };
    const std::size_t b = FourParts.find("TITLE B");
    const std::vector<TCase> cases{
        {"inside the second part's data",
         FourParts.find("2.5"),
         3,
         "G01B",
         {"G01A", "G01C", "G01D"}},
        {"on the second part's title line", b + 3, 2, "", {"G01A", "G01C", "G01D"}},
        {"right after the first part's marker line", b, 4, "", {"G01A", "G01C", "G01D"}},
        {"across the second marker, merging two parts",
         FourParts.find("2.5"),
         FourParts.find("G01C") - FourParts.find("2.5"),
         "G01B",
         {"G01A", "G01D"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TProcessorRun run;
        run.Feed(FourParts.substr(0, c.Gap));
        run.Processor.BytesMissing(c.Dropped);
        run.Feed(FourParts.substr(c.Gap + c.Dropped));
        run.Quiet();
        EXPECT_EQ(run.NotWhole, Names{c.Told});
        Files expected;
        for (const std::string& name : c.Written)
            expected[name] = FourPartFiles.at(name);
        EXPECT_EQ(FilesIn(run.Temp.Path()), expected);
        EXPECT_EQ(run.Lines().back(), "Done.");
    }
}

// Outside a multi-file transfer a gap is nobody's part: a transfer after it
// splits whole, and nothing is told.
TEST(Gap, AGapBeforeATransferOrAfterItsEndCutsNoPart) {
    for (const bool afterATransfer : {false, true}) {
        SCOPED_TRACE(afterATransfer ? "after a split transfer" : "before any transfer");
        TProcessorRun run;
        if (afterATransfer) {
            run.Feed(FourParts);
            run.Quiet();
            ASSERT_EQ(FilesIn(run.Temp.Path()), FourPartFiles);
            std::filesystem::remove_all(run.Temp.Path());
            std::filesystem::create_directory(run.Temp.Path());
        }
        run.Processor.BytesMissing(1);
        run.Feed(FourParts);
        run.Quiet();
        EXPECT_EQ(FilesIn(run.Temp.Path()), FourPartFiles);
        EXPECT_TRUE(run.NotWhole.empty());
    }
}

// A lost line ends the transfer: a gap in a part whose marker came is told
// and that part not written; a gap in the cut part is the cut's to tell.
TEST(Gap, ALossAfterAGapWritesOnlyTheWholeParts) {
    const std::size_t gap = FourParts.find("2.5");
    TProcessorRun run;
    run.Feed(FourParts.substr(0, gap));
    run.Processor.BytesMissing(2);
    run.Feed(FourParts.substr(gap + 2, FourParts.find("3.0") - gap - 2));
    const TTransferCut lost = run.Processor.ConnectionLost();
    EXPECT_EQ(lost.Saved, Names{"G01A"});
    EXPECT_EQ(lost.CutPart, "G01C");
    EXPECT_EQ(run.NotWhole, Names{"G01B"});
    EXPECT_EQ(FilesIn(run.Temp.Path()), (Files{{"G01A", FourPartFiles.at("G01A")}}));
}

// A transfer left unsplit is told once, with why: bytes lost before it that
// held a transfer's start (a marker came after them before any transfer's
// first line), or other bytes ahead of it. Clear forgets the gap.
TEST(Gap, ATransferLeftUnsplitBehindALostStartIsToldWithThatReason) {
    const std::string second = FourParts.substr(FourParts.find("TITLE B"));
    const std::string lastPart = FourParts.substr(FourParts.find("TITLE D"));
    const std::string whole = "\x1C\r\nW01\r\n9.0\r\nEND\r\n\x1A";
    struct TStep {
        std::string Bytes;
        bool GapAfter = false;
        bool QuietAfter = false;
        bool ClearAfter = false;
    };
    struct TCase {
        const char* Label;
        std::vector<TStep> Steps;
        std::vector<TNotSplit> Told;
        Files Written;
    };
    const std::vector<TCase> cases{
        {"the first part and its FS line lost, nothing before",
         {{"", true}, {second, false, true}},
         {TNotSplit::StartLost},
         {}},
        {"lost behind a split transfer",
         {{whole, false, true}, {"", true}, {second, false, true}},
         {TNotSplit::StartLost},
         {{"W01", "W01\r\n9.0\r\n"}}},
        {"lost right after a transfer's lone SUB, the rest without a pause",
         {{whole, true}, {second, false, true}},
         {TNotSplit::StartLost},
         {{"W01", "W01\r\n9.0\r\n"}}},
        {"lost right after a transfer's lone SUB, the rest after a quiet line",
         {{whole, true, true}, {second, false, true}},
         {TNotSplit::StartLost},
         {{"W01", "W01\r\n9.0\r\n"}}},
        {"all but the last part lost, then a whole transfer behind it",
         {{"READY\r\n", true}, {lastPart, false, true}, {whole, false, true}},
         {TNotSplit::StartLost},
         {}},
        {"readings lost before a prompt",
         {{"", true}, {"READY\r\n"}, {whole, false, true}},
         {TNotSplit::BytesAhead},
         {}},
        {"the lost start cleared away",
         {{"", true},
          {second.substr(0, 20), false, false, true},
          {"READY\r\n"},
          {whole, false, true}},
         {TNotSplit::BytesAhead},
         {}},
    };
    for (const TCase& c : cases) {
        for (const std::size_t chunk : {std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.Label) + ", chunks of " + std::to_string(chunk));
            TProcessorRun run;
            for (const TStep& step : c.Steps) {
                run.Feed(step.Bytes, chunk);
                if (step.GapAfter)
                    run.Processor.BytesMissing(100);
                if (step.QuietAfter)
                    run.Quiet();
                if (step.ClearAfter)
                    run.Processor.Clear();
            }
            EXPECT_EQ(run.NotSplitWhy, c.Told);
            EXPECT_EQ(FilesIn(run.Temp.Path()), c.Written);
            EXPECT_TRUE(run.NotWhole.empty());
        }
    }
}

TEST(CaptureEvents, AGapRoundTripsAndTheOtherLinesStayAsTheyWere) {
    const std::vector<TCaptureEvent> events{
        {TCaptureEvent::TKind::Held, 0, "AB"},     {TCaptureEvent::TKind::Quiet, 10},
        {TCaptureEvent::TKind::Gap, 12, {}, 4096}, {TCaptureEvent::TKind::Clear, 20},
        {TCaptureEvent::TKind::Session, 30},       {TCaptureEvent::TKind::Lost, 40}};
    std::string text = std::string(CaptureEventsSignature) + "\n";
    for (const TCaptureEvent& event : events)
        text += CaptureEventLine(event);
    EXPECT_EQ(text, "lm417-transfer capture events 2\nheld 0 4142\nquiet 10\ngap 12 4096\n"
                    "clear 20\nsession 30\nlost 40\n");
    std::string error;
    const auto parsed = ParseCaptureEvents(text, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(*parsed, events);

    // A file of the first version, without gaps, reads as before.
    const auto old =
        ParseCaptureEvents("lm417-transfer capture events 1\nquiet 5\nclear 9\n", error);
    ASSERT_TRUE(old) << error;
    EXPECT_EQ(*old, (std::vector<TCaptureEvent>{{TCaptureEvent::TKind::Quiet, 5},
                                                {TCaptureEvent::TKind::Clear, 9}}));

    for (const char* bad : {"gap 5\n", "gap 5 0\n", "gap 5 x\n", "gap 5 12 3\n", "gap x 3\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseCaptureEvents(std::string(CaptureEventsSignature) + "\n" + bad, error));
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

// Bytes lost among those the window held as the capture started follow the
// held bytes as AT:COUNT; a held line without them reads as before.
TEST(CaptureEvents, AHeldLineSaysWhereBytesWereLostAmongTheHeldBytes) {
    const TCaptureEvent held{TCaptureEvent::TKind::Held, 7, "ABC", 0, {{0, 5}, {2, 1}, {2, 4096}}};
    const std::string line = CaptureEventLine(held);
    EXPECT_EQ(line, "held 7 414243 0:5 2:1 2:4096\n");
    std::string error;
    const auto parsed =
        ParseCaptureEvents(std::string(CaptureEventsSignature) + "\n" + line + "quiet 9\n", error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(*parsed, (std::vector<TCaptureEvent>{held, {TCaptureEvent::TKind::Quiet, 9}}));

    const auto plain =
        ParseCaptureEvents(std::string(CaptureEventsSignature) + "\nheld 0 4142\ngap 3 2\n", error);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(*plain, (std::vector<TCaptureEvent>{{TCaptureEvent::TKind::Held, 0, "AB"},
                                                  {TCaptureEvent::TKind::Gap, 3, {}, 2}}));

    // At must fall among the held bytes, counts be at least one, and the
    // places never go down; one space between fields.
    for (const char* bad :
         {"held 0 4142 2:5\n", "held 0 4142 1:0\n", "held 0 4142 1:\n", "held 0 4142 :3\n",
          "held 0 4142 1:3 0:2\n", "held 0 4142 1-3\n", "held 0 4142  1:3\n", "held 0 4142 1:3 \n",
          "held 0 4142 1:3:4\n", "held 0 1:3\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseCaptureEvents(std::string(CaptureEventsSignature) + "\n" + bad, error));
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

// The capture lacks the bytes the window never had; its events file says
// where. The tool leaves the part they fell in unsaved, as the window did,
// says so, and exits with 4.
TEST(SplitTool, AGapInTheEventsFileKeepsThePartItFellInFromBeingSaved) {
    const std::filesystem::path tool = LM417_SPLIT_PATH;
    const std::size_t gap = FourParts.find("2.5");
    const std::size_t dropped = 3;
    const std::string captured = FourParts.substr(0, gap) + FourParts.substr(gap + dropped);
    for (const std::string chunk : {"1", "4095"}) {
        SCOPED_TRACE("chunk " + chunk);
        test::TTempFolder work;
        test::WriteBytes(work.Path() / "c.bin", captured);
        test::WriteBytes(work.Path() / "c.bin.events", std::string(CaptureEventsSignature) +
                                                           "\ngap " + std::to_string(gap) + " " +
                                                           std::to_string(dropped) + "\n");
        const auto result =
            test::RunProcess(tool, {"--chunk", chunk, "--into", "out", "c.bin"}, "", work.Path());
        EXPECT_EQ(result.ExitStatus, 4) << result.Err;
        Files expected = FourPartFiles;
        expected.erase("G01B");
        EXPECT_EQ(FilesIn(work.Path() / "out"), expected);
        EXPECT_NE(result.Err.find("3 bytes sent by the instrument at offset " +
                                  std::to_string(gap) + " never reached the window"),
                  std::string::npos)
            << result.Err;
        EXPECT_NE(result.Err.find("the part G01B was not saved under any name"), std::string::npos)
            << result.Err;

        // Without the events the bytes alone cannot tell, and the part is
        // written with its hole: the events file is what keeps it out.
        const auto blind = test::RunProcess(
            tool, {"--chunk", chunk, "--no-events", "--into", "blind", "c.bin"}, "", work.Path());
        EXPECT_EQ(blind.ExitStatus, 0) << blind.Err;
        EXPECT_NE(FilesIn(work.Path() / "blind").at("G01B"), FourPartFiles.at("G01B"));
    }
}

// Bytes lost before the capture started, among those the window held as it
// started: the held line says where, and the tool leaves the part they fell
// in unsaved, as the window did. Without that, the part is written with its
// hole and nothing is said.
TEST(SplitTool, AGapAmongTheHeldBytesKeepsThePartItFellInFromBeingSaved) {
    const std::filesystem::path tool = LM417_SPLIT_PATH;
    const std::size_t gap = FourParts.find("2.5");
    const std::size_t dropped = 3;
    const std::size_t captureFrom = FourParts.find("TITLE C");
    const std::string held =
        FourParts.substr(0, gap) + FourParts.substr(gap + dropped, captureFrom - gap - dropped);
    const std::string captured = FourParts.substr(captureFrom);
    for (const std::string chunk : {"1", "4095"}) {
        SCOPED_TRACE("chunk " + chunk);
        test::TTempFolder work;
        test::WriteBytes(work.Path() / "c.bin", captured);
        test::WriteBytes(work.Path() / "c.bin.events",
                         std::string(CaptureEventsSignature) + "\nheld 0 " + test::HexText(held) +
                             " " + std::to_string(gap) + ":" + std::to_string(dropped) + "\n");
        const auto result =
            test::RunProcess(tool, {"--chunk", chunk, "--into", "out", "c.bin"}, "", work.Path());
        EXPECT_EQ(result.ExitStatus, 4) << result.Err;
        Files expected = FourPartFiles;
        expected.erase("G01B");
        EXPECT_EQ(FilesIn(work.Path() / "out"), expected);
        EXPECT_NE(result.Err.find("3 bytes sent by the instrument before the capture started "
                                  "never reached the window"),
                  std::string::npos)
            << result.Err;
        EXPECT_NE(result.Err.find("lost after the first " + std::to_string(gap) + " of the " +
                                  std::to_string(held.size()) + " bytes it held"),
                  std::string::npos)
            << result.Err;
        EXPECT_NE(result.Err.find("the part G01B was not saved under any name"), std::string::npos)
            << result.Err;

        // A held line that does not say where: the part gets its hole.
        test::WriteBytes(work.Path() / "c.bin.events", std::string(CaptureEventsSignature) +
                                                           "\nheld 0 " + test::HexText(held) +
                                                           "\n");
        const auto blind =
            test::RunProcess(tool, {"--chunk", chunk, "--into", "blind", "c.bin"}, "", work.Path());
        EXPECT_EQ(blind.ExitStatus, 0) << blind.Err;
        EXPECT_EQ(blind.Err, "");
        EXPECT_NE(FilesIn(work.Path() / "blind").at("G01B"), FourPartFiles.at("G01B"));
    }
}

// The events file's gap took a transfer's first line: what is left of that
// transfer, and a whole one behind it, stay unsplit, and the note says why
// (not "other bytes stood ahead").
TEST(SplitTool, AGapThatTookATransfersStartIsTheReasonItWasNotSplit) {
    const std::filesystem::path tool = LM417_SPLIT_PATH;
    const std::string first = "\x1C\r\nW01\r\n9.0\r\nEND\r\n\x1A";
    const std::string rest = FourParts.substr(FourParts.find("TITLE C"));
    const std::string behind = "\x1C\r\nW02\r\n8.0\r\nEND\r\n\x1A";
    const std::string captured = first + rest;
    test::TTempFolder work;
    test::WriteBytes(work.Path() / "c.bin", captured + behind);
    const std::string n = std::to_string(first.size());
    const std::string m = std::to_string(captured.size());
    test::WriteBytes(work.Path() / "c.bin.events", std::string(CaptureEventsSignature) +
                                                       "\nquiet " + n + "\ngap " + n +
                                                       " 500\nquiet " + m + "\n");
    const auto result = test::RunProcess(tool, {"--into", "out", "c.bin"}, "", work.Path());
    EXPECT_EQ(result.ExitStatus, 4) << result.Err;
    EXPECT_EQ(FilesIn(work.Path() / "out"), (Files{{"W01", "W01\r\n9.0\r\n"}}));
    EXPECT_NE(result.Err.find("500 bytes sent by the instrument at offset " + n), std::string::npos)
        << result.Err;
    EXPECT_NE(result.Err.find("a multi-file transfer received by offset " + m +
                              ", or what was left of one, was not split into part files: bytes "
                              "the window lost before it, as the events file says, held the "
                              "start of a multi-file transfer"),
              std::string::npos)
        << result.Err;
    EXPECT_EQ(result.Err.find("other bytes stood ahead"), std::string::npos) << result.Err;
    EXPECT_NE(result.Out.find("W02\r\n8.0\r\n"), std::string::npos)
        << "the transfer behind stays in the view: " << result.Out;
}

} // namespace
} // namespace lm417
