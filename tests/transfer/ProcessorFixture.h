#pragma once
// One transfer processor shown in a mirror view, writing its part files into a
// temporary folder and collecting everything it reports.

#include "LineList.h"
#include "MirrorView.h"
#include "TempFolder.h"
#include "TransferProcessor.h"

#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lm417::test {

struct TProcessorRun {
    TProcessorRun();
    explicit TProcessorRun(std::filesystem::path downloadFolder);
    // Part files written through disk; an empty folder is the temporary one.
    TProcessorRun(std::filesystem::path downloadFolder, IDiskWork& disk);
    // Fails the test if the view was ever told a change that does not hold.
    ~TProcessorRun();
    TProcessorRun(const TProcessorRun&) = delete;
    TProcessorRun& operator=(const TProcessorRun&) = delete;

    // Hands bytes to DataReceived in chunks of at most chunkSize bytes.
    void Feed(std::string_view bytes,
              std::size_t chunkSize = std::numeric_limits<std::size_t>::max());
    // Hands over the chunks in the given sizes; the last one takes the rest.
    void FeedInChunks(std::string_view bytes, const std::vector<std::size_t>& sizes);
    // The stream has gone quiet.
    void Quiet() { Processor.StreamQuiet(); }
    std::string Buffer() const;
    std::vector<std::string> Lines() const;

    TTempFolder Temp;
    TMirrorView View;
    std::vector<TPartFileError> Errors;
    std::vector<std::string> LostParts;
    std::vector<std::size_t> BytesLost;
    // With each loss: the first part saved after it.
    std::vector<std::string> LossFollowedBy;
    int NotSplit = 0;
    // Why, each time.
    std::vector<TNotSplit> NotSplitWhy;
    // The parts a gap fell in, as they were told.
    std::vector<std::string> NotWhole;
    TTransferProcessor Processor;
};

// Every file in folder, by name, with its bytes.
std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder);

// The bytes 0x01 to 0xFF in order, without CR and LF.
std::string EveryByteButLineBreaks();

} // namespace lm417::test
