// The soak run trusts the simulator's expected part files: here the random
// transfers go through the real transfer processing, back to back and cut
// into random chunks the way a poll may cut them (never inside a marker line,
// which the simulator writes whole after the line has drained), and the files
// written must be exactly the expected ones.

#include "RandomTransfer.h"

#include "LineList.h"
#include "TempFolder.h"
#include "TransferProcessor.h"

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

TEST(RandomTransfers, GiveExactlyTheExpectedPartFilesWhateverTheChunks) {
    for (const std::uint64_t seed : {1u, 417u, 90210u}) {
        SCOPED_TRACE(seed);
        TTempFolder folder;
        TLineList view;
        std::vector<TPartFileError> errors;
        TTransferProcessor processor(view,
                                     [&](const TPartFileError& error) { errors.push_back(error); });
        processor.SetDownloadFolder(folder.Path());
        sim::TRandomTransfers transfers(seed);
        std::mt19937 cuts(static_cast<std::mt19937::result_type>(seed));
        std::map<std::string, std::string> expected;
        for (int t = 0; t < 40; ++t) {
            const sim::TRandomTransfer transfer = transfers.Next();
            for (const sim::TPiece& piece : transfer.Pieces) {
                std::string_view bytes = piece.Bytes;
                while (!bytes.empty()) {
                    const std::size_t size =
                        piece.Marker ? bytes.size()
                                     : std::uniform_int_distribution<std::size_t>(1, 4095)(cuts);
                    Feed(processor, bytes.substr(0, size));
                    bytes.remove_prefix(std::min(size, bytes.size()));
                }
            }
            for (const sim::TExpectedPart& part : transfer.Parts) {
                EXPECT_EQ(part.Name.size(), 6u);
                EXPECT_TRUE(expected.emplace(part.Name, part.File).second) << part.Name;
            }
            // Each transfer is split when its last marker arrives, so the next
            // one starts on an empty buffer.
            EXPECT_FALSE(processor.MultiFileTransfer());
            EXPECT_TRUE(processor.TransferBuffer().empty());
        }
        EXPECT_TRUE(errors.empty());
        std::set<std::string> names;
        for (const auto& [name, file] : expected) {
            names.insert(name);
            EXPECT_EQ(ReadBytes(folder.Path() / name), file) << name;
        }
        EXPECT_EQ(Entries(folder.Path()), names);
    }
}

// The data lines carry every byte value the line may carry inside a part.
TEST(RandomTransfers, DataCoversEveryByteButNulAndSub) {
    sim::TRandomTransfers transfers(7);
    std::set<unsigned char> seen;
    for (int t = 0; t < 40; ++t) {
        for (const sim::TExpectedPart& part : transfers.Next().Parts)
            seen.insert(part.File.begin(), part.File.end());
    }
    for (int byte = 1; byte < 256; ++byte) {
        const bool excluded = byte == 0x1A;
        EXPECT_EQ(seen.count(static_cast<unsigned char>(byte)), excluded ? 0u : 1u) << byte;
    }
}

} // namespace
} // namespace lm417
