#pragma once
// One transfer processor on a plain line list, writing its part files into a
// temporary folder and collecting every part file error it reports.

#include "LineList.h"
#include "TempFolder.h"
#include "TransferProcessor.h"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace lm417::test {

struct TProcessorRun {
    TProcessorRun();
    explicit TProcessorRun(std::filesystem::path downloadFolder);

    // Hands bytes to DataReceived in chunks of at most chunkSize bytes.
    void Feed(std::string_view bytes,
              std::size_t chunkSize = std::numeric_limits<std::size_t>::max());
    std::string Buffer() const;
    std::vector<std::string> Lines() const;

    TTempFolder Temp;
    TLineList View;
    std::vector<TPartFileError> Errors;
    TTransferProcessor Processor;
};

// The bytes 0x01 to 0xFF in order, without CR and LF.
std::string EveryByteButLineBreaks();

} // namespace lm417::test
