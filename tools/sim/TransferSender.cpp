#include "TransferSender.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <sys/ioctl.h>

namespace lm417::sim {

namespace {

// Three of the program's 100 ms polls: by then it has taken what came and
// processed it.
constexpr auto PauseAfterDrain = std::chrono::milliseconds(300);
// How often the line is looked at while waiting for it to drain.
constexpr int DrainCheckMs = 20;

} // namespace

TTransferSender::TTransferSender(std::uint64_t seed, std::filesystem::path expectFolder,
                                 std::chrono::seconds runFor, int slaveFd)
    : Source(seed), ExpectFolder(std::move(expectFolder)), RunFor(runFor), Slave(slaveFd) {
    if (!ExpectFolder.empty())
        std::filesystem::create_directories(ExpectFolder);
}

void TTransferSender::Start(Clock::time_point now) {
    if (Started)
        return;
    Started = true;
    StartedAt = now;
    Current = Source.Next();
}

bool TTransferSender::HoldOver(Clock::time_point now) {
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
    return now - *DrainedAt >= PauseAfterDrain;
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
            if (RunFor.count() > 0 && now - StartedAt >= RunFor) {
                IsFinished = true;
                return {};
            }
            Current = Source.Next();
            Piece = 0;
        }
    }
    return std::string_view(Current.Pieces[Piece].Bytes).substr(Offset);
}

bool TTransferSender::MustGoWhole() const {
    return Started && !IsFinished && Piece < Current.Pieces.size() && Current.Pieces[Piece].Marker;
}

void TTransferSender::Consume(std::size_t count, Clock::time_point) {
    ByteCount += count;
    Offset += count;
    if (Offset < Current.Pieces[Piece].Bytes.size())
        return;
    Offset = 0;
    ++Piece;
    if (Piece == Current.Pieces.size())
        TransferSent();
    // Wait before every marker, and after the last one before the next transfer.
    Holding = Piece == Current.Pieces.size() || Current.Pieces[Piece].Marker;
}

int TTransferSender::WaitMs(Clock::time_point now) const {
    if (!Started || IsFinished)
        return -1;
    if (!Holding)
        return 0;
    if (DrainedAt) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *DrainedAt + PauseAfterDrain - now);
        return std::clamp(int(left.count()) + 1, 1, DrainCheckMs);
    }
    return DrainCheckMs;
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
