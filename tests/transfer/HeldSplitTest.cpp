// The part files of a split written on a disk thread that stalls: until they
// are on the disk the split is held, later bytes are taken in and shown, and
// nothing is split past it or trimmed from under it; then the outcome is the
// one a split in place gives, the failures included.

#include "HeldDisk.h"
#include "ProcessorFixture.h"
#include "ThreePartTransfer.h"

#include <gtest/gtest.h>

namespace lm417::test {
namespace {

using Files = std::map<std::string, std::string>;

std::string Stream(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += "reading " + std::to_string(i) + "\r\n";
    return text;
}

// The same bytes split in place, for the outcome the held split must match.
struct TInPlace {
    explicit TInPlace(std::string_view bytes, std::size_t chunk) { Run.Feed(bytes, chunk); }
    TProcessorRun Run;
};

TEST(HeldSplit, LaterBytesAreShownAndTheOutcomeIsTheOneInPlace) {
    for (const std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        SCOPED_TRACE(chunk);
        THeldDisk disk;
        TProcessorRun run({}, disk.Worker);
        const std::string later = Stream(20);
        run.Feed(ThreePartTransfer, chunk);
        ASSERT_TRUE(run.Processor.WritingParts());
        run.Feed(later, chunk);
        // Nothing split yet: the transfer and what came after it are shown.
        EXPECT_TRUE(FilesIn(run.Temp.Path()).empty());
        EXPECT_EQ(run.Lines().front(), "\x1c");
        EXPECT_EQ(run.Lines().back(), "reading 19");
        EXPECT_EQ(run.Buffer(), std::string(ThreePartTransfer) + later);

        disk.Release();
        disk.Worker.Drain();
        EXPECT_FALSE(run.Processor.WritingParts());
        EXPECT_EQ(FilesIn(run.Temp.Path()), ThreePartFiles);
        const TInPlace inPlace(std::string(ThreePartTransfer) + later, chunk);
        EXPECT_EQ(run.Buffer(), inPlace.Run.Buffer());
        // What the buffer holds, and "Done." as the split's pass ends.
        std::vector<std::string> shown;
        for (int i = 0; i < 20; ++i)
            shown.push_back("reading " + std::to_string(i));
        shown.push_back("Done.");
        EXPECT_EQ(run.Lines(), shown);
        EXPECT_EQ(run.Processor.TransferName(), "LAST03");
        EXPECT_TRUE(run.Errors.empty());
    }
}

// A second transfer of the same names comes, right behind the first one's
// lone SUB, while the first is held: it is split after the first, so its
// files are the ones left, as in place.
TEST(HeldSplit, ATransferBehindAHeldOneIsSplitAfterIt) {
    THeldDisk disk;
    TProcessorRun run({}, disk.Worker);
    // The instrument's own end: a lone SUB, then the line goes quiet.
    const std::string first(ThreePartTransfer.substr(0, ThreePartTransfer.size() - 2));
    run.Feed(first);
    run.Quiet();
    std::string second(ThreePartTransfer);
    second.replace(second.find("b1"), 2, "B1");
    run.Feed(second);
    disk.Release();
    disk.Worker.Drain();
    Files expected = ThreePartFiles;
    expected["BLOCK2"] = "BLOCK2\r\nB1\r\nb2\r\n";
    EXPECT_EQ(FilesIn(run.Temp.Path()), expected);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"Done."});

    TProcessorRun inPlace;
    inPlace.Feed(first);
    inPlace.Quiet();
    inPlace.Feed(second);
    EXPECT_EQ(FilesIn(inPlace.Temp.Path()), expected);
    EXPECT_EQ(inPlace.Buffer(), run.Buffer());
}

// More than the window keeps comes while the split is held: the held parts
// are not trimmed away, nothing is told lost, and the bound holds again
// once they are written.
TEST(HeldSplit, TheTrimWaitsForAHeldSplit) {
    THeldDisk disk;
    TProcessorRun run({}, disk.Worker);
    run.Feed(ThreePartTransfer);
    run.Feed(Stream(20000), 4096);
    EXPECT_GT(run.Buffer().size(), TrimThreshold);
    disk.Release();
    disk.Worker.Drain();
    EXPECT_EQ(FilesIn(run.Temp.Path()), ThreePartFiles);
    EXPECT_TRUE(run.BytesLost.empty());
    EXPECT_TRUE(run.LostParts.empty());
    run.Feed("x\r\n");
    EXPECT_LE(run.Buffer().size(), TrimThreshold);
}

// A folder is in the way of the second part: told once when the disk is
// done, the first part saved, the second waiting with the third behind it,
// as in place.
TEST(HeldSplit, AFailureOnTheDiskIsToldAndTheRestWaits) {
    THeldDisk disk;
    TProcessorRun run({}, disk.Worker);
    std::filesystem::create_directory(run.Temp.Path() / "BLOCK2");
    run.Feed(ThreePartTransfer);
    EXPECT_TRUE(run.Errors.empty());
    disk.Release();
    disk.Worker.Drain();
    ASSERT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(run.Errors[0].File, run.Temp.Path() / "BLOCK2");
    EXPECT_EQ(run.Processor.PendingPart(), std::optional<std::string>("BLOCK2"));
    EXPECT_EQ(run.Processor.PartsNotWritten(), (std::vector<std::string>{"BLOCK2", "LAST03"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(run.Temp.Path() / "FIRST1"));
    EXPECT_FALSE(std::filesystem::exists(run.Temp.Path() / "LAST03"));

    TProcessorRun inPlace;
    std::filesystem::create_directory(inPlace.Temp.Path() / "BLOCK2");
    inPlace.Feed(ThreePartTransfer);
    EXPECT_EQ(run.Lines(), inPlace.Lines());
    EXPECT_EQ(run.Buffer(), inPlace.Buffer());

    std::filesystem::remove(run.Temp.Path() / "BLOCK2");
    run.Processor.RetrySplit();
    disk.Worker.Drain();
    EXPECT_EQ(FilesIn(run.Temp.Path()), ThreePartFiles);
    EXPECT_TRUE(run.Processor.PartsNotWritten().empty());
    EXPECT_EQ(run.Errors.size(), 1u);
}

// Clear while the files are on their way: they still reach the disk, the
// new view is left alone, and the next transfer splits.
TEST(HeldSplit, ClearWhileHeldLeavesTheNewViewAlone) {
    THeldDisk disk;
    TProcessorRun run({}, disk.Worker);
    run.Feed(ThreePartTransfer);
    run.Processor.Clear();
    run.Feed("after\r\n");
    disk.Release();
    disk.Worker.Drain();
    EXPECT_EQ(FilesIn(run.Temp.Path()), ThreePartFiles);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"after"});
    EXPECT_EQ(run.Buffer(), "after\r\n");
    run.Processor.Clear();
    std::string next(ThreePartTransfer);
    next.replace(next.find("LAST03"), 6, "LAST04");
    run.Feed(next);
    disk.Worker.Drain();
    EXPECT_EQ(FilesIn(run.Temp.Path()).count("LAST04"), 1u);
    EXPECT_TRUE(run.Errors.empty());
}

// Clear while the files are on their way ends their transfer only behind
// their naming: the names they take count for that transfer alone, so a later
// transfer of the same names replaces those files, as after a split in place.
TEST(HeldSplit, ATransferAfterClearWhileHeldReplacesTheFilesOfItsNames) {
    THeldDisk disk;
    TProcessorRun run({}, disk.Worker);
    run.Feed(ThreePartTransfer);
    ASSERT_TRUE(run.Processor.WritingParts());
    run.Processor.Clear();
    disk.Release();
    disk.Worker.Drain();
    ASSERT_EQ(FilesIn(run.Temp.Path()), ThreePartFiles);
    std::string again(ThreePartTransfer);
    again.replace(again.find("b1"), 2, "B1");
    run.Feed(again);
    disk.Worker.Drain();
    Files expected = ThreePartFiles;
    expected["BLOCK2"] = "BLOCK2\r\nB1\r\nb2\r\n";
    EXPECT_EQ(FilesIn(run.Temp.Path()), expected);
    EXPECT_TRUE(run.Errors.empty());
}

} // namespace
} // namespace lm417::test
