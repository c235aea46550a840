// The cost of one chunk through the transfer processing when the buffer is
// full: every pass copies and reloads the whole buffer, so this is the worst
// steady case. A plain copy of the same number of bytes is the floor beside it.

#include "LineList.h"
#include "TransferProcessor.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace {

constexpr std::size_t ChunkSize = 1024;

// Readings as the instrument prints them: a number, a value and a unit per line.
std::vector<std::uint8_t> InstrumentLines(std::size_t size, std::size_t firstLine) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size + 64);
    char line[64];
    for (std::size_t n = firstLine; bytes.size() < size; ++n) {
        const int length = std::snprintf(line, sizeof line, "%6zu\t%8.3f\tmV\t%5.1f C\r\n", n,
                                         static_cast<double>(n % 9973) * 0.125,
                                         20.0 + static_cast<double>(n % 50) * 0.1);
        bytes.insert(bytes.end(), line, line + length);
    }
    bytes.resize(size);
    return bytes;
}

void BM_DataReceivedAtTrimThreshold(benchmark::State& state) {
    lm417::TLineList view;
    lm417::TTransferProcessor processor(view);
    processor.DataReceived(InstrumentLines(lm417::TrimThreshold, 0));
    // Chunks that continue the stream whole lines at a time, so the view keeps its shape.
    const auto more = InstrumentLines(64 * ChunkSize, 1'000'000);
    std::size_t offset = 0;
    for (auto _ : state) {
        processor.DataReceived(std::span(more).subspan(offset, ChunkSize));
        offset = (offset + ChunkSize) % more.size();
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
