/*
 * Turns fuzzer bytes into one transfer: a stream and the chunk sizes that cut it. The stream is
 * repeated and capped first, because the shortest permitted chunk depends on its final length.
 * Input without stream bytes gives an empty transfer.
 */
#include "FuzzInput.h"

#include <algorithm>

namespace lm417::fuzz {

namespace {

std::size_t Repeats(std::uint8_t b) {
    return b < 0xF0 ? 1 : std::size_t{b - 0xEFu} * 16;
}

std::size_t ChunkSize(std::uint8_t b) {
    // 0xDF gives 224, 0xE0 drops to 128, and 0xFF gives 4096.
    return b < 0xE0 ? std::size_t{b} + 1 : std::size_t{b - 0xDFu} * 128;
}

} // namespace

TFuzzTransfer DecodeFuzzInput(std::span<const std::uint8_t> input) {
    TFuzzTransfer transfer;
    if (input.size() < 2)
        return transfer;
    const std::size_t repeats = Repeats(input[0]);
    const std::size_t sizeCount = std::min<std::size_t>(input[1] % 16, input.size() - 2);
    const auto sizes = input.subspan(2, sizeCount);
    const auto stream = input.subspan(2 + sizeCount);

    for (std::size_t i = 0; i < repeats && transfer.Stream.size() < MaxStreamSize; ++i)
        transfer.Stream.insert(transfer.Stream.end(), stream.begin(), stream.end());
    if (transfer.Stream.size() > MaxStreamSize)
        transfer.Stream.resize(MaxStreamSize);

    const std::size_t total = transfer.Stream.size();
    if (total == 0)
        return transfer;
    if (sizes.empty()) {
        transfer.ChunkSizes.push_back(total);
        return transfer;
    }
    // A pass costs about the buffer's size: on average half the stream, at
    // most the trim threshold.
    const std::size_t passCost = std::min(total / 2, TrimThreshold);
    // The last term keeps total / size passes of passCost each within PassBudget: 65,536 bytes
    // cost 32,768 a pass, so chunks get at least 2,048 bytes, where MaxChunks alone asks for 256.
    const std::size_t shortest = std::max(
        {std::size_t{1}, (total + MaxChunks - 1) / MaxChunks, total * passCost / PassBudget});
    for (std::size_t sent = 0, i = 0; sent < total; ++i) {
        // Capping at what is left comes last, so the final chunk may be below shortest.
        const std::size_t size =
            std::min(std::max(ChunkSize(sizes[i % sizes.size()]), shortest), total - sent);
        transfer.ChunkSizes.push_back(size);
        sent += size;
    }
    return transfer;
}

} // namespace lm417::fuzz
