#pragma once
// The text that both benchmarks fill the buffer with: readings as the
// instrument prints them, a number, a value and a unit per line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace lm417::bench {

// Exactly size bytes of lines, numbered from firstLine on.
inline std::vector<std::uint8_t> InstrumentLines(std::size_t size, std::size_t firstLine) {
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

// The chunks that follow a full buffer: the stream goes on whole lines at a
// time, so the view keeps its shape from pass to pass.
class TFollowingChunks {
public:
    static constexpr std::size_t ChunkSize = 1024;

    std::span<const std::uint8_t> Next() {
        const auto chunk = std::span<const std::uint8_t>(More).subspan(Offset, ChunkSize);
        Offset = (Offset + ChunkSize) % More.size();
        return chunk;
    }

private:
    std::vector<std::uint8_t> More = InstrumentLines(64 * ChunkSize, 1'000'000);
    std::size_t Offset = 0;
};

} // namespace lm417::bench
