/*
 * Drives one transfer processor for a test: its callbacks append to this object's vectors, and
 * Feed passes it bytes in chunks the test chooses. The shorter constructors delegate to the one
 * taking a disk, which sets the download folder before any byte arrives. Buffer, Lines and FilesIn
 * then copy out state to compare.
 */
#include "ProcessorFixture.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <span>

namespace lm417::test {

namespace {
TInlineDiskWork InPlace;
} // namespace

TProcessorRun::TProcessorRun() : TProcessorRun(std::filesystem::path{}) {}

TProcessorRun::TProcessorRun(std::filesystem::path downloadFolder)
    : TProcessorRun(std::move(downloadFolder), InPlace) {}

// The callbacks capture this, so Processor is declared last: it is built after the vectors and
// view it reports to, and destroyed before them.
TProcessorRun::TProcessorRun(std::filesystem::path downloadFolder, IDiskWork& disk)
    : Processor(&View,
                {.PartFileFailed = [this](const TPartFileError& error) { Errors.push_back(error); },
                 .PendingPartLost = [this](const std::string& name) { LostParts.push_back(name); },
                 .TransferBytesLost =
                     [this](std::size_t count, const std::string& next) {
                         // Both vectors grow together, so LossFollowedBy[i] belongs to
                         // BytesLost[i].
                         BytesLost.push_back(count);
                         LossFollowedBy.push_back(next);
                     },
                 .TransferNotSplit =
                     [this](TNotSplit why) {
                         ++NotSplit;
                         NotSplitWhy.push_back(why);
                     },
                 .PartNotWhole = [this](const std::string& name) { NotWhole.push_back(name); }},
                disk) {
    Processor.SetDownloadFolder(downloadFolder.empty() ? Temp.Path() : downloadFolder);
}

TProcessorRun::~TProcessorRun() {
    EXPECT_EQ(View.Mismatches, 0) << "the view was told changes that do not give the lines";
}

// chunkSize must be at least 1, as 0 would remove nothing and loop forever. Ten bytes with
// chunkSize 4 arrive as 4, 4 and 2.
void TProcessorRun::Feed(std::string_view bytes, std::size_t chunkSize) {
    while (!bytes.empty()) {
        const auto chunk = bytes.substr(0, std::min(chunkSize, bytes.size()));
        Processor.DataReceived(
            std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
        bytes.remove_prefix(chunk.size());
    }
}

// Sizes {3, 5} over ten bytes give 3, 5 and a last 2.
void TProcessorRun::FeedInChunks(std::string_view bytes, const std::vector<std::size_t>& sizes) {
    for (const std::size_t size : sizes) {
        if (bytes.empty())
            return;
        Feed(bytes.substr(0, std::min(size, bytes.size())));
        bytes.remove_prefix(std::min(size, bytes.size()));
    }
    Feed(bytes);
}

std::string TProcessorRun::Buffer() const {
    const auto& buffer = Processor.TransferBuffer();
    return {buffer.begin(), buffer.end()};
}

std::vector<std::string> TProcessorRun::Lines() const {
    std::vector<std::string> lines;
    const TLineList& model = Processor.TransferLines();
    for (int i = 0; i < model.Count(); ++i)
        lines.emplace_back(model.Line(i));
    return lines;
}

std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& name : Entries(folder))
        files[name] = ReadBytes(folder / name);
    return files;
}

std::string EveryByteButLineBreaks() {
    std::string bytes;
    // The int counter can pass 0xFF and end the loop; an 8-bit one would wrap to 0.
    for (int b = 0x01; b <= 0xFF; ++b) {
        if (b != '\r' && b != '\n')
            bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

} // namespace lm417::test
