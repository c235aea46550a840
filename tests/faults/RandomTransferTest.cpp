// The soak run trusts the simulator's expected part files: here the random
// transfers go through the real transfer processing, back to back and cut
// into random chunks the way the program's polls may cut them, and the files
// written must be exactly the expected ones. As in the soak, a transfer's last
// SUB is taken as its end when the line goes quiet, and a part the transfer
// names as blocked meets a folder of its name until the next transfer.

#include "RandomTransfer.h"

#include "LineList.h"
#include "TempFolder.h"
#include "TransferProcessor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace lm417 {
namespace {

using test::Entries;
using test::ReadBytes;
using test::TTempFolder;

void Feed(TTransferProcessor& processor, std::string_view bytes) {
    processor.DataReceived({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Feeds a transfer in chunks as the program's polls may read it. The sender
// writes a piece after a pause once the line has drained, in one write: it
// starts a chunk and lies whole within it. Anywhere else a chunk may end,
// also across pieces.
void FeedAsPolled(TTransferProcessor& processor, const sim::TRandomTransfer& transfer,
                  std::mt19937& cuts) {
    std::string burst;
    std::size_t whole = 0;
    const auto feedBurst = [&] {
        std::string_view bytes = burst;
        while (!bytes.empty()) {
            const std::size_t size = std::uniform_int_distribution<std::size_t>(
                std::max<std::size_t>(whole, 1), 4095)(cuts);
            Feed(processor, bytes.substr(0, size));
            bytes.remove_prefix(std::min(size, bytes.size()));
            whole = 0;
        }
        burst.clear();
    };
    for (const sim::TPiece& piece : transfer.Pieces) {
        if (piece.Before != sim::TPause::None) {
            feedBurst();
            whole = piece.Bytes.size();
        }
        burst += piece.Bytes;
    }
    feedBurst();
}

TEST(RandomTransfers, GiveExactlyTheExpectedPartFilesWhateverTheChunks) {
    constexpr int TransferCount = 40;
    for (const std::uint64_t seed : {1u, 417u, 90210u}) {
        SCOPED_TRACE(seed);
        TTempFolder folder;
        std::vector<TPartFileError> errors;
        TTransferProcessor processor(nullptr, {.PartFileFailed = [&](const TPartFileError& error) {
                                         errors.push_back(error);
                                     }});
        processor.SetDownloadFolder(folder.Path());
        sim::TRandomTransfers transfers(seed);
        std::mt19937 cuts(static_cast<std::mt19937::result_type>(seed));
        std::map<std::string, std::string> expected;
        int cutMarkers = 0;
        int wholeMarkers = 0;
        int nearQuiet = 0;
        int gluedMarkers = 0;
        int nulBytes = 0;
        std::size_t blocked = 0;
        for (int t = 0; t < TransferCount; ++t) {
            const sim::TRandomTransfer transfer = transfers.Next();
            nearQuiet += transfer.GapAfter.has_value();
            for (const sim::TPiece& piece : transfer.Pieces) {
                cutMarkers += piece.Before == sim::TPause::OnePoll;
                wholeMarkers += piece.Bytes == "\x1a\x1c\r\n";
                nearQuiet += piece.Before == sim::TPause::Written;
                gluedMarkers += piece.Bytes == "\x1a\x1c";
                nulBytes += static_cast<int>(std::ranges::count(piece.Bytes, '\0'));
            }
            // Never the last, as in the soak: no transfer follows to retry it.
            std::optional<std::filesystem::path> blocker;
            if (transfer.Blocked && t + 1 < TransferCount) {
                ASSERT_LT(*transfer.Blocked, transfer.Parts.size());
                blocker = folder.Path() / transfer.Parts[*transfer.Blocked].Name;
                std::filesystem::create_directory(*blocker);
                ++blocked;
            }
            FeedAsPolled(processor, transfer, cuts);
            for (const sim::TExpectedPart& part : transfer.Parts) {
                EXPECT_EQ(part.Name.size(), 6u);
                EXPECT_TRUE(expected.emplace(part.Name, part.File).second) << part.Name;
            }
            // The last SUB may yet become a more-parts marker, until the quiet
            // time ends the transfer.
            EXPECT_TRUE(processor.AwaitsMarkerDecision());
            processor.StreamQuiet();
            if (blocker) {
                // The split stops at the blocked part; the next transfer's
                // first chunk, with the folder gone, writes it and the rest.
                ASSERT_EQ(errors.size(), blocked);
                EXPECT_EQ(errors.back().File, *blocker);
                EXPECT_EQ(processor.PendingPart(), transfer.Parts[*transfer.Blocked].Name);
                std::filesystem::remove(*blocker);
            } else {
                // Split whole, so the next transfer starts on an empty buffer.
                EXPECT_FALSE(processor.MultiFileTransfer());
                EXPECT_TRUE(processor.TransferBuffer().empty());
            }
        }
        EXPECT_EQ(errors.size(), blocked);
        EXPECT_FALSE(processor.PendingPart());
        std::set<std::string> names;
        for (const auto& [name, file] : expected) {
            names.insert(name);
            EXPECT_EQ(ReadBytes(folder.Path() / name), file) << name;
        }
        EXPECT_EQ(Entries(folder.Path()), names);
        // Every way of sending was taken.
        EXPECT_GT(cutMarkers, 0);
        EXPECT_GT(wholeMarkers, 0);
        EXPECT_GT(nearQuiet, 0);
        EXPECT_GT(gluedMarkers, 0);
        EXPECT_GT(nulBytes, 0);
        EXPECT_GT(blocked, 0u);
    }
}

// The data lines carry every byte value the line may carry inside a part,
// SUB included.
TEST(RandomTransfers, DataCoversEveryByteButNul) {
    sim::TRandomTransfers transfers(7);
    std::set<unsigned char> seen;
    for (int t = 0; t < 40; ++t) {
        for (const sim::TExpectedPart& part : transfers.Next().Parts)
            seen.insert(part.File.begin(), part.File.end());
    }
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_EQ(seen.count(static_cast<unsigned char>(byte)), 1u) << byte;
    }
}

} // namespace
} // namespace lm417
