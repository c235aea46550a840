#pragma once
// Sends random multi-file transfers one after another, as the soak run needs
// them, pausing where the transfer's pieces say: a marker line written whole
// waits until the program has read everything before it and a few of its
// polls have passed, so no poll can cut it; the FS CR LF of a marker cut
// after its SUB waits until the program has read the SUB and polled once
// more. After a transfer's last SUB the line stays quiet for the program's
// quiet time and a margin, so the program has taken the transfer as ended
// before the next one begins; an FS sooner would join that SUB into a
// more-parts marker. Pauses near the quiet time (inside a marker, or the gap
// after a transfer) are counted from the write instead, since they are about
// when the bytes reached the line. Once a transfer is out, its expected part files go into
// the expect folder.
//
// With a block folder (the program's download folder), a part the transfer
// names as blocked meets a folder of its name there: made before the
// transfer's first byte, removed after the quiet wait, when the program has
// failed on it. The next transfer's first chunk then makes the program write
// it. The run therefore never ends on a blocked transfer.
//
// The owner's loop asks Next for the bytes due now, writes what it can and
// reports it with Consume; WaitMs says when to ask again.

#include "RandomTransfer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lm417::sim {

class TTransferSender {
public:
    using Clock = std::chrono::steady_clock;

    // slaveFd: the terminal's slave side, to see when the program has read
    // everything. runFor zero: no end. blockFolder empty: no part is blocked.
    TTransferSender(std::uint64_t seed, std::filesystem::path expectFolder,
                    std::chrono::seconds runFor, int slaveFd,
                    std::filesystem::path blockFolder = {});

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
    // Parts that met a folder in their way.
    std::uint64_t BlockedParts() const { return BlockedCount; }
    std::uint64_t Bytes() const { return ByteCount; }
    // Pauses after a SUB inside a transfer that this process, late on a busy
    // machine, stretched to near or past the program's quiet time: the
    // program may then rightly have taken the SUB as the transfer's end.
    std::uint64_t LatePauses() const { return LateCount; }
    // The longest pause after a SUB inside a transfer so far.
    Clock::duration LongestPauseAfterSub() const { return LongestAfterSub; }
    // A line about the late pause of the last Consume, once; empty if none.
    std::string TakeLateNote() { return std::exchange(LateNote, {}); }

private:
    // Takes the next transfer and puts its folder in the way, if it names one.
    void BeginTransfer(bool mayBlock);
    // Removes the folder put in the way; true if there was one.
    bool Unblock();
    // Waits for the line to drain, then for pause more; or, sinceWrite, for
    // pause after the last write.
    void Hold(Clock::duration pause, bool sinceWrite = false);
    // True once the line has drained and the pause after it has passed.
    bool HoldOver(Clock::time_point now);
    void TransferSent();
    // Called as the first bytes of a piece go out: notes a late pause.
    void CheckPauseAfterSub(Clock::time_point now);

    TRandomTransfers Source;
    std::filesystem::path ExpectFolder;
    std::chrono::seconds RunFor;
    int Slave;
    std::filesystem::path BlockFolder;

    bool Started = false;
    bool IsFinished = false;
    Clock::time_point StartedAt;
    TRandomTransfer Current;
    std::size_t Piece = 0;
    std::size_t Offset = 0;
    // Set while waiting for the line to drain before the next piece.
    bool Holding = false;
    Clock::duration Pause{};
    std::optional<Clock::time_point> DrainedAt;
    bool SinceWrite = false;
    Clock::time_point WrittenAt;
    // The folder in the way of the current transfer's blocked part.
    std::optional<std::filesystem::path> Blocker;

    std::uint64_t TransferCount = 0;
    std::uint64_t PartCount = 0;
    std::uint64_t BlockedCount = 0;
    std::uint64_t ByteCount = 0;
    std::uint64_t LateCount = 0;
    Clock::duration LongestAfterSub{};
    std::string LateNote;
};

} // namespace lm417::sim
