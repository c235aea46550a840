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
#include <vector>

namespace {

using lm417::bench::InstrumentLines;
using lm417::bench::TFollowingChunks;

void BM_DataReceivedAtTrimThreshold(benchmark::State& state) {
    lm417::TLineList view;
    lm417::TTransferProcessor processor(view);
    processor.DataReceived(InstrumentLines(lm417::TrimThreshold, 0));
    TFollowingChunks chunks;
    for (auto _ : state) {
        processor.DataReceived(chunks.Next());
        benchmark::DoNotOptimize(view.Count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(lm417::TrimThreshold));
}
BENCHMARK(BM_DataReceivedAtTrimThreshold)->Unit(benchmark::kMicrosecond);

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
