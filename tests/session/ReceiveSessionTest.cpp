// The receive session's one order: what the capture records of each moment,
// and where, against what the processor does, so that a replay of the
// capture meets every decision at the byte where the window met it.

#include "ReceiveSession.h"

#include "LineList.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using std::chrono::milliseconds;
using TTime = TReceiveSession::TTime;

TTime At(int ms) {
    return TTime(std::chrono::seconds(1000)) + milliseconds(ms);
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each append and mark as a line: "+N" for N bytes, else the event's name,
// with whether the processor still awaited the SUB's decision at that moment.
class TRecordingCapture final : public ICapture {
public:
    explicit TRecordingCapture(const TTransferProcessor& processor) : Processor(processor) {}

    void Append(std::span<const std::uint8_t> chunk) override {
        Log.push_back("+" + std::to_string(chunk.size()));
    }
    void Mark(TCaptureEvent::TKind kind) override {
        static const char* const names[] = {"quiet", "clear", "session", "lost", "held", "gap"};
        Log.push_back(std::string(names[static_cast<int>(kind)]) +
                      (Processor.AwaitsMarkerDecision() ? " (awaits)" : ""));
    }
    void MarkGap(std::uint64_t count) override { Log.push_back("gap " + std::to_string(count)); }

    std::vector<std::string> Log;

private:
    const TTransferProcessor& Processor;
};

class ReceiveSessionTest : public ::testing::Test {
protected:
    ReceiveSessionTest() { Processor.SetDownloadFolder(Folder.Path()); }

    test::TTempFolder Folder;
    TTransferProcessor Processor{nullptr};
    TRecordingCapture Capture{Processor};
    TReceiveSession Session{Processor, &Capture};
};

constexpr std::string_view OnePart{"\x1c\r\nONE001\r\n1.5\r\nEND\r\n\x1a"};
constexpr std::string_view NextTransfer{"\x1c\r\nTWO002\r\n2.5\r\nEND\r\n\x1a\r\n"};

// Bytes after a silence past the quiet time: the decision stands in the
// capture before them, and the transfer was split before they came.
TEST_F(ReceiveSessionTest, ASilenceSeenBeforeAChunkIsMarkedAheadOfItsBytes) {
    Session.Chunk(Bytes(OnePart), {At(5), At(3), At(2)});
    EXPECT_TRUE(Processor.AwaitsMarkerDecision());
    Session.Plan(At(5));
    // The receiver had seen the line silent through the deadline (3 + 400).
    Session.Chunk(Bytes(NextTransfer), {At(650), At(640), At(600)});
    EXPECT_EQ(Capture.Log,
              (std::vector<std::string>{"+" + std::to_string(OnePart.size()), "quiet (awaits)",
                                        "+" + std::to_string(NextTransfer.size())}));
    EXPECT_EQ(test::Entries(Folder.Path()), (std::set<std::string>{"ONE001", "TWO002"}));
}

// The same bytes without the silence: FS after the SUB makes a more-parts
// marker, nothing is marked, and the second part goes into the same transfer.
TEST_F(ReceiveSessionTest, BytesBeforeTheDeadlineDecideNothing) {
    Session.Chunk(Bytes(OnePart), {At(5), At(3), At(2)});
    Session.Plan(At(5));
    Session.Chunk(Bytes(NextTransfer), {At(390), At(380), At(370)});
    EXPECT_EQ(Capture.Log, (std::vector<std::string>{"+" + std::to_string(OnePart.size()),
                                                     "+" + std::to_string(NextTransfer.size())}));
    // TWO002 is the second part's title line, which the split skips.
    EXPECT_EQ(test::Entries(Folder.Path()), (std::set<std::string>{"ONE001", "2.5"}));
}

// The timer decides, marks, and the transfer is split; a second firing
// with no SUB waiting marks nothing.
TEST_F(ReceiveSessionTest, TheTimerDecidesOnceTheReceiverSawTheSilence) {
    Session.Chunk(Bytes(OnePart), {At(5), At(3), At(2)});
    const TQuietPlan plan = Session.Plan(At(5));
    ASSERT_TRUE(plan.TimerIn);
    EXPECT_TRUE(plan.LookFinely);
    const TQuietStep early = Session.TimerFired(true, At(390));
    EXPECT_FALSE(early.Decide);
    EXPECT_EQ(early.LookAgainIn, QuietCheckPeriod);
    EXPECT_TRUE(Processor.AwaitsMarkerDecision());
    EXPECT_TRUE(Session.TimerFired(true, At(403)).Decide);
    EXPECT_FALSE(Processor.AwaitsMarkerDecision());
    EXPECT_EQ(test::Entries(Folder.Path()), std::set<std::string>{"ONE001"});
    EXPECT_FALSE(Session.Plan(At(404)).TimerIn);
    Session.Quiet();
    EXPECT_EQ(Capture.Log,
              (std::vector<std::string>{"+" + std::to_string(OnePart.size()), "quiet (awaits)"}));
}

// Clear with a lone SUB waiting splits the transfer that had fully
// arrived, and the capture says so before it says clear; a lost line is
// marked before the processor ends the transfer it cut, and a gap with its
// count.
TEST_F(ReceiveSessionTest, ClearAndALostLineAreMarkedBeforeTheProcessorHearsOfThem) {
    Session.Chunk(Bytes(OnePart), {At(5), At(3), At(2)});
    Session.Clear();
    EXPECT_EQ(test::Entries(Folder.Path()), std::set<std::string>{"ONE001"});
    EXPECT_EQ(Processor.TransferLines().Count(), 0);
    constexpr std::string_view cut{"\x1c\r\nCUT003\r\n1\r\n"};
    Session.Chunk(Bytes(cut), {At(50), At(45), At(40)});
    EXPECT_TRUE(Processor.MultiFileTransfer());
    const TTransferCut lost = Session.ConnectionLost();
    EXPECT_TRUE(lost.InTransfer);
    EXPECT_FALSE(lost.Complete);
    EXPECT_EQ(lost.CutPart, "CUT003");
    EXPECT_FALSE(Processor.MultiFileTransfer());
    Session.BytesMissing(7);
    EXPECT_EQ(Capture.Log, (std::vector<std::string>{
                               "+" + std::to_string(OnePart.size()), "quiet (awaits)", "clear",
                               "+" + std::to_string(cut.size()), "lost", "gap 7"}));
}

// A replay's chunks carry no times: however many NUL bytes follow a lone
// SUB, the line never counts as silent, and only End (or a replayed Quiet)
// decides it.
TEST_F(ReceiveSessionTest, ChunksWithoutTimesNeverDecideByThemselves) {
    Session.Chunk(Bytes(OnePart), NoTimes);
    for (int i = 0; i < 5; ++i)
        Session.Chunk(Bytes(std::string_view("\0\0\0", 3)), NoTimes);
    EXPECT_TRUE(Processor.AwaitsMarkerDecision());
    EXPECT_TRUE(test::Entries(Folder.Path()).empty());
    Session.End();
    EXPECT_FALSE(Processor.AwaitsMarkerDecision());
    EXPECT_EQ(test::Entries(Folder.Path()), std::set<std::string>{"ONE001"});
    EXPECT_EQ(Capture.Log.back(), "quiet (awaits)");
}

// A capture started now says what the window holds, where bytes were lost
// among those bytes, whether a lone SUB at their end is decided, and bytes
// lost after them; with nothing held, only those.
TEST_F(ReceiveSessionTest, WhatACaptureStartedNowSaysFirst) {
    using TKind = TCaptureEvent::TKind;
    Session.BytesMissing(3);
    EXPECT_EQ(HeldAtStart(Processor), (std::vector<TCaptureEvent>{{TKind::Gap, 0, {}, 3}}));

    constexpr std::string_view head{"\x1c\r\nONE001\r\n1"};
    constexpr std::string_view tail{".5\r\nEND\r\n\x1a"};
    Session.Chunk(Bytes(head), NoTimes);
    Session.BytesMissing(40);
    Session.Chunk(Bytes(tail), NoTimes);
    const std::string held = std::string(head) + std::string(tail);
    EXPECT_EQ(HeldAtStart(Processor),
              (std::vector<TCaptureEvent>{{TKind::Held, 0, held, 0, {{0, 3}, {head.size(), 40}}}}));

    Session.BytesMissing(9);
    EXPECT_EQ(HeldAtStart(Processor),
              (std::vector<TCaptureEvent>{{TKind::Held, 0, held, 0, {{0, 3}, {head.size(), 40}}},
                                          {TKind::Gap, 0, {}, 9}}));
}

} // namespace
} // namespace lm417
