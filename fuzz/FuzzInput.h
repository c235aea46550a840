#pragma once
// How the fuzzer's input becomes one transfer cut into chunks. The first bytes
// drive the cutting, the rest is the stream from the line:
//
//   byte 0     repeat: below 0xF0 the stream is sent once; from 0xF0 up it is
//              sent (byte - 0xEF) * 16 times, so that a short input can push
//              the buffer past its trim threshold
//   byte 1     K, the number of chunk-size bytes (byte % 16); with K = 0 the
//              whole stream comes as one chunk
//   K bytes    chunk sizes, used in turn: below 0xE0 a size of byte + 1, from
//              0xE0 up (byte - 0xDF) * 128, so up to 4096 (a full serial poll)
//   the rest   the stream
//
// So that one input stays quick, a repeated stream stops at MaxStreamSize, and
// chunks are lengthened where the stream would need more than MaxChunks of
// them, or where its passes would reload more than PassBudget bytes in all
// (each pass reloads the whole buffer, up to its trim threshold).

#include "TransferProcessor.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lm417::fuzz {

constexpr std::size_t MaxChunks = 256;
// Enough to go past the trim threshold by a few chunks.
constexpr std::size_t MaxStreamSize = TrimThreshold + 0x4000;
constexpr std::size_t PassBudget = std::size_t{1} << 20;

struct TFuzzTransfer {
    std::vector<std::uint8_t> Stream;
    // Sizes of the chunks in order, none of them 0; they add up to the stream's size.
    std::vector<std::size_t> ChunkSizes;
};

TFuzzTransfer DecodeFuzzInput(std::span<const std::uint8_t> input);

} // namespace lm417::fuzz
