// The cost of one chunk through the transfer processing when the buffer is
// full: every pass copies and reloads the whole buffer, so this is the worst
// steady case. A plain copy of the same number of bytes is the floor beside it.

#include "InstrumentLines.h"
#include "LineList.h"
#include "TransferProcessor.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lm417::bench::InstrumentLines;
using lm417::bench::TFollowingChunks;

// inTransfer: the buffer opens with a multi-file transfer whose part is still
// arriving, so that every pass also searches the lines for the part's end.
void BM_DataReceivedAtTrimThreshold(benchmark::State& state, bool inTransfer) {
    lm417::TTransferProcessor processor(nullptr);
    const std::string opening =
        inTransfer ? std::string(lm417::TransferStartLine) + "\r\nPART01\r\n" : std::string();
    processor.DataReceived(
        std::span(reinterpret_cast<const std::uint8_t*>(opening.data()), opening.size()));
    processor.DataReceived(InstrumentLines(lm417::TrimThreshold - opening.size(), 0));
    if (processor.MultiFileTransfer() != inTransfer)
        state.SkipWithError("the transfer did not open");
    TFollowingChunks chunks;
    for (auto _ : state) {
        processor.DataReceived(chunks.Next());
        benchmark::DoNotOptimize(processor.TransferLines().Count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(lm417::TrimThreshold));
}
BENCHMARK_CAPTURE(BM_DataReceivedAtTrimThreshold, readings, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DataReceivedAtTrimThreshold, in_a_transfer, true)
    ->Unit(benchmark::kMicrosecond);

void BM_PlainCopyOfThreshold(benchmark::State& state) {
    const auto source = InstrumentLines(lm417::TrimThreshold, 0);
    std::vector<std::uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_PlainCopyOfThreshold)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
