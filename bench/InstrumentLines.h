#pragma once
// The text that the benchmarks fill the buffer with: readings as the
// instrument prints them, a number, a value and a unit each. The instrument
// ends each reading with a line break; a stream of long lines joins them with
// a space and breaks a line only once it has reached a given length, or never.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <vector>

namespace lm417::bench {

// Line lengths for InstrumentText: a line per reading, and no break at all.
constexpr std::size_t ReadingLines = 0;
constexpr std::size_t NoBreaks = std::numeric_limits<std::size_t>::max();

// Exactly size bytes of readings, numbered from firstReading on.
inline std::vector<std::uint8_t> InstrumentText(std::size_t size, std::size_t firstReading,
                                                std::size_t lineLength) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size + 64);
    std::size_t lineStart = 0;
    char reading[64];
    for (std::size_t n = firstReading; bytes.size() < size; ++n) {
        const int length = std::snprintf(reading, sizeof reading, "%6zu\t%8.3f\tmV\t%5.1f C", n,
                                         static_cast<double>(n % 9973) * 0.125,
                                         20.0 + static_cast<double>(n % 50) * 0.1);
        bytes.insert(bytes.end(), reading, reading + length);
        if (lineLength == ReadingLines || bytes.size() - lineStart >= lineLength) {
            bytes.insert(bytes.end(), {'\r', '\n'});
            lineStart = bytes.size();
        } else {
            bytes.push_back(' ');
        }
    }
    bytes.resize(size);
    return bytes;
}

// Exactly size bytes of the instrument's own lines.
inline std::vector<std::uint8_t> InstrumentLines(std::size_t size, std::size_t firstReading) {
    return InstrumentText(size, firstReading, ReadingLines);
}

// The chunks that follow a full buffer: the same kind of text goes on, so the
// view keeps its shape from pass to pass.
class TFollowingChunks {
public:
    static constexpr std::size_t ChunkSize = 1024;

    explicit TFollowingChunks(std::size_t lineLength = ReadingLines)
        : More(InstrumentText(64 * ChunkSize, 1'000'000, lineLength)) {}

    std::span<const std::uint8_t> Next() {
        const auto chunk = std::span<const std::uint8_t>(More).subspan(Offset, ChunkSize);
        Offset = (Offset + ChunkSize) % More.size();
        return chunk;
    }

private:
    std::vector<std::uint8_t> More;
    std::size_t Offset = 0;
};

} // namespace lm417::bench
