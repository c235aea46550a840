#pragma once
// Sends random multi-file transfers one after another, as the soak run needs
// them: each marker line goes out in one write() once the program has read
// everything before it and a few of its polls have passed, so no poll can cut
// it; after a transfer's last marker it waits the same way, so the program has
// finished one transfer before the next begins. Once a transfer is out, its
// expected part files go into the expect folder.
//
// The owner's loop asks Next for the bytes due now, writes what it can and
// reports it with Consume; WaitMs says when to ask again.

#include "RandomTransfer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace lm417::sim {

class TTransferSender {
public:
    using Clock = std::chrono::steady_clock;

    // slaveFd: the terminal's slave side, to see when the program has read
    // everything. runFor zero: no end.
    TTransferSender(std::uint64_t seed, std::filesystem::path expectFolder,
                    std::chrono::seconds runFor, int slaveFd);

    // The first trigger starts the run; later ones change nothing.
    void Start(Clock::time_point now);
    // The bytes due now; empty while waiting, before the start and after the end.
    std::string_view Next(Clock::time_point now);
    // True when Next's bytes must go in a single write.
    bool MustGoWhole() const;
    void Consume(std::size_t count, Clock::time_point now);
    // Milliseconds until Next may have bytes again; -1 when only a trigger can help.
    int WaitMs(Clock::time_point now) const;

    // The run has ended: set once, after the last transfer went out.
    bool Finished() const { return IsFinished; }
    std::uint64_t Transfers() const { return TransferCount; }
    std::uint64_t Parts() const { return PartCount; }
    std::uint64_t Bytes() const { return ByteCount; }

private:
    // True once the line has drained and the pause after it has passed.
    bool HoldOver(Clock::time_point now);
    void TransferSent();

    TRandomTransfers Source;
    std::filesystem::path ExpectFolder;
    std::chrono::seconds RunFor;
    int Slave;

    bool Started = false;
    bool IsFinished = false;
    Clock::time_point StartedAt;
    TRandomTransfer Current;
    std::size_t Piece = 0;
    std::size_t Offset = 0;
    // Set while waiting for the line to drain before the next piece.
    bool Holding = false;
    std::optional<Clock::time_point> DrainedAt;

    std::uint64_t TransferCount = 0;
    std::uint64_t PartCount = 0;
    std::uint64_t ByteCount = 0;
};

} // namespace lm417::sim
