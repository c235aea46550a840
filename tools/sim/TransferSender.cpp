#include "TransferSender.h"

#include "TransferProcessor.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <system_error>

namespace lm417::sim {

namespace {

using std::chrono::milliseconds;

// The program reads the line once every 100 ms.
constexpr milliseconds PollPeriod{100};
// Three polls: by then the program has taken what came and processed it.
constexpr milliseconds PauseAfterDrain{300};
// Past one poll, so the program holds the SUB alone at the end of what it
// has, and has run a pass on it.
constexpr milliseconds PauseInsideMarker{150};
// After a transfer's last SUB: the program's quiet time, and a margin for a
// busy machine.
constexpr milliseconds PauseAfterTransfer = StreamQuietTime + milliseconds(200);
// How often the line is looked at while waiting for it to drain.
constexpr milliseconds DrainCheck{20};
// A pause after a SUB this close to the quiet time may already end the
// transfer: the program reads a byte up to a few milliseconds after it came.
constexpr milliseconds LateMargin{20};

// The FS of a cut marker must reach the program before its quiet time ends
// the SUB's transfer: the SUB is seen drained up to one check after the
// program read it, and the FS is read up to one poll after it was written.
static_assert(DrainCheck + PauseInsideMarker + PollPeriod < StreamQuietTime);

milliseconds PauseBefore(TPause pause) {
    return pause == TPause::OnePoll ? PauseInsideMarker : PauseAfterDrain;
}

} // namespace

TTransferSender::TTransferSender(std::uint64_t seed, std::filesystem::path expectFolder,
                                 std::chrono::seconds runFor, int slaveFd,
                                 std::filesystem::path blockFolder)
    : Source(seed), ExpectFolder(std::move(expectFolder)), RunFor(runFor), Slave(slaveFd),
      BlockFolder(std::move(blockFolder)) {
    if (!ExpectFolder.empty())
        std::filesystem::create_directories(ExpectFolder);
}

void TTransferSender::Start(Clock::time_point now) {
    if (Started)
        return;
    Started = true;
    StartedAt = now;
    BeginTransfer(true);
}

void TTransferSender::BeginTransfer(bool mayBlock) {
    Current = Source.Next();
    Piece = 0;
    if (!mayBlock || BlockFolder.empty() || !Current.Blocked)
        return;
    std::filesystem::path folder = BlockFolder / Current.Parts[*Current.Blocked].Name;
    std::error_code ec;
    if (!std::filesystem::create_directory(folder, ec))
        throw std::runtime_error("cannot make the folder " + folder.string() + ": " +
                                 (ec ? ec.message() : "it exists"));
    Blocker = std::move(folder);
    ++BlockedCount;
}

bool TTransferSender::Unblock() {
    if (!Blocker)
        return false;
    std::error_code ec;
    // remove, not remove_all: the folder must still be empty, as it was made.
    if (!std::filesystem::remove(*Blocker, ec))
        throw std::runtime_error("cannot remove the folder " + Blocker->string() + ": " +
                                 (ec ? ec.message() : "it is gone"));
    Blocker.reset();
    return true;
}

void TTransferSender::Hold(Clock::duration pause, bool sinceWrite) {
    Holding = true;
    Pause = pause;
    SinceWrite = sinceWrite;
    DrainedAt.reset();
}

bool TTransferSender::HoldOver(Clock::time_point now) {
    if (SinceWrite)
        return now - WrittenAt >= Pause;
    // The terminal's input queue, as the program's own poll sees it. Bytes may
    // still move into it from the driver's buffer: only a queue that stays
    // empty for the whole pause counts.
    int queued = 0;
    if (::ioctl(Slave, FIONREAD, &queued) != 0 || queued > 0) {
        DrainedAt.reset();
        return false;
    }
    if (!DrainedAt)
        DrainedAt = now;
    return now - *DrainedAt >= Pause;
}

std::string_view TTransferSender::Next(Clock::time_point now) {
    if (!Started || IsFinished)
        return {};
    if (Holding) {
        if (!HoldOver(now))
            return {};
        Holding = false;
        DrainedAt.reset();
        if (Piece == Current.Pieces.size()) {
            // The program has failed on the blocked part by now; the next
            // transfer's first chunk makes it try again.
            const bool blocked = Unblock();
            const bool timeUp = RunFor.count() > 0 && now - StartedAt >= RunFor;
            if (timeUp && !blocked) {
                IsFinished = true;
                return {};
            }
            // One more transfer after a blocked one at the end, to write its part.
            BeginTransfer(!timeUp);
        }
    }
    return std::string_view(Current.Pieces[Piece].Bytes).substr(Offset);
}

bool TTransferSender::MustGoWhole() const {
    return Started && !IsFinished && Piece < Current.Pieces.size() &&
           Current.Pieces[Piece].Before != TPause::None;
}

void TTransferSender::CheckPauseAfterSub(Clock::time_point now) {
    if (Piece == 0)
        return;
    // The line noise may put NUL bytes after the SUB.
    const std::string& before = Current.Pieces[Piece - 1].Bytes;
    const std::size_t last = before.find_last_not_of('\0');
    if (last == std::string::npos || before[last] != static_cast<char>(SubByte))
        return;
    const Clock::duration pause = now - WrittenAt;
    LongestAfterSub = std::max(LongestAfterSub, pause);
    if (pause < StreamQuietTime - LateMargin)
        return;
    ++LateCount;
    // The parts after the late marker: the ones the program may not have split.
    LateNote = "late: " + std::to_string(std::chrono::duration_cast<milliseconds>(pause).count()) +
               " ms after a SUB; may be missing:";
    for (std::size_t part = Current.Pieces[Piece].PartsBefore; part < Current.Parts.size(); ++part)
        LateNote += " " + Current.Parts[part].Name;
}

void TTransferSender::Consume(std::size_t count, Clock::time_point now) {
    if (Offset == 0)
        CheckPauseAfterSub(now);
    ByteCount += count;
    WrittenAt = now;
    Offset += count;
    if (Offset < Current.Pieces[Piece].Bytes.size())
        return;
    Offset = 0;
    ++Piece;
    if (Piece == Current.Pieces.size()) {
        TransferSent();
        if (Current.GapAfter)
            Hold(*Current.GapAfter, true);
        else
            Hold(PauseAfterTransfer);
    } else if (const TPiece& next = Current.Pieces[Piece]; next.Before == TPause::Written) {
        Hold(next.SinceWrite, true);
    } else if (next.Before != TPause::None) {
        Hold(PauseBefore(next.Before));
    }
}

int TTransferSender::WaitMs(Clock::time_point now) const {
    if (!Started || IsFinished)
        return -1;
    if (!Holding)
        return 0;
    const int check = int(DrainCheck.count());
    if (SinceWrite) {
        const auto left = std::chrono::duration_cast<milliseconds>(WrittenAt + Pause - now);
        return std::max(int(left.count()) + 1, 1);
    }
    if (DrainedAt) {
        const auto left = std::chrono::duration_cast<milliseconds>(*DrainedAt + Pause - now);
        return std::clamp(int(left.count()) + 1, 1, check);
    }
    return check;
}

void TTransferSender::TransferSent() {
    ++TransferCount;
    PartCount += Current.Parts.size();
    if (ExpectFolder.empty())
        return;
    for (const TExpectedPart& part : Current.Parts) {
        std::ofstream out(ExpectFolder / part.Name, std::ios::binary);
        out << part.File;
        if (!out.flush())
            throw std::runtime_error("cannot write " + (ExpectFolder / part.Name).string());
    }
}

} // namespace lm417::sim
