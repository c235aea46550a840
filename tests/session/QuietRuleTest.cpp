// The line's silence after a lone SUB, from given times: each row is what the
// window lives through (chunks with the receiver's times, its timer, Clear, a
// receiver that stopped), run through the receive session and its rule as the
// window drives them, with the decisions and the timer's next look expected
// after each event. These rows hold the borders that real timers on a loaded
// machine cannot hit reliably; tests/faults/QuietTimeTest.cpp runs the rule
// end to end.

#include "QuietRule.h"

#include "LineList.h"
#include "ReceiveSession.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using std::chrono::milliseconds;
using TTime = TQuietRule::TTime;

constexpr milliseconds QuietTime{400};

// Milliseconds since a start well past the clock's epoch.
TTime At(int ms) {
    return TTime(std::chrono::seconds(1000)) + milliseconds(ms);
}

enum class TKind {
    Sub,     // a chunk that ends in a lone SUB, after a line break
    Nuls,    // a chunk of NUL bytes only
    Byte,    // a chunk that settles a waiting SUB (an FS, or a line break)
    Timer,   // the quiet timer goes off
    Stopped, // the receiver stopped running (a pause, a lost line)
    Clear,   // File > Clear
};

struct TEvent {
    TKind Kind;
    int Handled = 0; // when the window runs it
    int Read = 0;    // a chunk: when the receiver read it
    int By = 0;      // a chunk: by when its last byte had arrived
    int Through = 0; // the receiver's QuietThrough as the window asks
};

// A chunk read at `read`, its last byte there by `by`, the receiver having
// seen the line empty last at `through`; handled at once unless `handled`.
TEvent Chunk(TKind kind, int read, int by, int through, int handled = -1) {
    return {kind, handled < 0 ? read : handled, read, by, through};
}
TEvent Sub(int read, int by, int through, int handled = -1) {
    return Chunk(TKind::Sub, read, by, through, handled);
}
TEvent Nuls(int read, int by, int through) {
    return Chunk(TKind::Nuls, read, by, through);
}
TEvent Byte(int read, int by, int through, int handled = -1) {
    return Chunk(TKind::Byte, read, by, through, handled);
}
TEvent Timer(int at, int through) {
    return {TKind::Timer, at, 0, 0, through};
}
TEvent Stopped() {
    return {TKind::Stopped};
}
TEvent Clear(int at) {
    return {TKind::Clear, at};
}

struct TExpect {
    bool Decided;                // the SUB was decided during the event
    std::optional<int> NextLook; // when the timer goes off next; none: stopped
};
TExpect Waits(int nextLook) {
    return {false, nextLook};
}
TExpect Settled() {
    return {false, std::nullopt};
}
TExpect Decides() {
    return {true, std::nullopt};
}
// Decided ahead of a chunk that brought a SUB of its own.
TExpect DecidesThenWaits(int nextLook) {
    return {true, nextLook};
}

struct TStep {
    TEvent Event;
    TExpect Expect;
};

// The window's side, as TMainForm drives its session: the timer and the
// receiver; a decision is what the session marks in the capture.
class TWindowModel final : public ICapture {
public:
    void Append(std::span<const std::uint8_t>) override {}
    void MarkGap(std::uint64_t) override { ADD_FAILURE() << "no gap comes here"; }
    void Mark(TCaptureEvent::TKind kind) override {
        if (kind == TCaptureEvent::TKind::Clear)
            return;
        EXPECT_EQ(kind, TCaptureEvent::TKind::Quiet);
        EXPECT_TRUE(Processor.AwaitsMarkerDecision()) << "decided with no SUB waiting";
        Decided = true;
    }

    TExpect Run(const TEvent& e) {
        Decided = false;
        switch (e.Kind) {
        case TKind::Sub:
        case TKind::Nuls:
        case TKind::Byte:
            TakeChunk(e);
            break;
        case TKind::Timer: {
            // A row that lets the timer go off before it was set to is wrong.
            EXPECT_TRUE(NextLook && e.Handled >= *NextLook) << "the timer was not due";
            const TQuietStep step = Session.TimerFired(ReceiverRuns, At(e.Through));
            NextLook.reset();
            if (step.Decide) {
                AfterPass(e.Handled);
            } else if (step.LookAgainIn) {
                NextLook = e.Handled + static_cast<int>(step.LookAgainIn->count());
            }
            break;
        }
        case TKind::Stopped:
            ReceiverRuns = false;
            break;
        case TKind::Clear:
            Session.Clear();
            AfterPass(e.Handled);
            break;
        }
        return {Decided, NextLook};
    }

    bool LooksFinely() const { return LookFinely; }

private:
    void TakeChunk(const TEvent& e) {
        const std::string bytes = e.Kind == TKind::Sub    ? std::string("END\r\n\x1a")
                                  : e.Kind == TKind::Nuls ? std::string(3, '\0')
                                                          : std::string("\x1c");
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        Session.Chunk({data, bytes.size()}, {At(e.Read), At(e.By), At(e.Through)});
        AfterPass(e.Handled);
    }

    void AfterPass(int now) {
        const TQuietPlan plan = Session.Plan(At(now));
        LookFinely = plan.LookFinely;
        NextLook.reset();
        if (plan.TimerIn)
            NextLook = now + static_cast<int>(plan.TimerIn->count());
    }

    TTransferProcessor Processor{nullptr};
    TReceiveSession Session{Processor, this};
    bool ReceiverRuns = true;
    bool LookFinely = false;
    bool Decided = false;
    std::optional<int> NextLook;
};

TEST(QuietRule, DecidesALoneSubFromTheReceiversTimes) {
    const struct {
        const char* What;
        std::vector<TStep> Steps;
    } rows[] = {
        {"a pause just under the quiet time inside a more-parts marker",
         {{Sub(5, 3, 2), Waits(403)},
          {Timer(403, 402), Waits(413)},
          {Byte(410, 402, 401), Settled()}}},
        {"the receiver saw the line silent through the deadline",
         {{Sub(5, 3, 2), Waits(403)},
          {Timer(403, 403), Decides()},
          {Byte(410, 404, 403), Settled()}}},
        {"the timer looked too early; the chunk after the silence decides first",
         {{Sub(5, 3, 2), Waits(403)},
          {Timer(403, 400), Waits(413)},
          {Byte(410, 404, 403), Decides()}}},
        {"bytes that arrived before the deadline count, though read after it",
         {{Sub(5, 3, 2), Waits(403)},
          {Timer(403, 349), Waits(413)},
          {Byte(450, 350, 349), Settled()}}},
        {"the deadline runs from the SUB's arrival, not from its read",
         {{Sub(90, 3, 2), Waits(403)}, {Timer(403, 403), Decides()}}},
        {"NUL bytes read before the deadline neither decide nor move it",
         {{Sub(5, 3, 2), Waits(403)},
          {Nuls(200, 190, 150), Waits(403)},
          {Nuls(402, 395, 349), Waits(403)},
          {Nuls(403, 398, 349), Decides()}}},
        {"NUL bytes read past the deadline decide; the next transfer waits on its own",
         {{Sub(5, 3, 2), Waits(403)},
          {Nuls(500, 480, 379), Decides()},
          {Sub(600, 590, 585), Waits(990)}}},
        {"a busy window: the timer fires late, the receiver saw the gap before the next bytes",
         {{Sub(5, 3, 2), Waits(403)},
          {Timer(700, 599), Decides()},
          {Sub(650, 640, 599, 710), Waits(1040)}}},
        {"a busy window: the next transfer's hand-off comes first, the gap seen",
         {{Sub(5, 3, 2), Waits(403)}, {Sub(650, 640, 599, 700), DecidesThenWaits(1040)}}},
        {"a busy window: the timer fires late, but no gap was seen",
         {{Sub(5, 3, 2), Waits(403)},
          {Timer(700, 380), Waits(710)},
          {Byte(650, 390, 380, 705), Settled()}}},
        {"a stopped receiver: no byte can come",
         {{Sub(5, 3, 2), Waits(403)},
          {Timer(403, 10), Waits(413)},
          {Stopped(), Waits(413)},
          {Timer(413, 10), Decides()}}},
        {"a later lone SUB runs the quiet time from its own arrival",
         {{Sub(5, 3, 2), Waits(403)},
          {Sub(300, 290, 200), Waits(690)},
          {Timer(690, 689), Waits(700)},
          {Timer(700, 690), Decides()}}},
        {"Clear decides the waiting SUB and forgets its deadline",
         {{Sub(5, 3, 2), Waits(403)}, {Clear(100), Decides()}, {Sub(500, 495, 490), Waits(895)}}},
        {"a chunk without a SUB needs no timer",
         {{Byte(5, 3, 2), Settled()}, {Nuls(50, 40, 30), Settled()}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        TWindowModel window;
        for (std::size_t i = 0; i < row.Steps.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            const TExpect got = window.Run(row.Steps[i].Event);
            EXPECT_EQ(got.Decided, row.Steps[i].Expect.Decided);
            EXPECT_EQ(got.NextLook, row.Steps[i].Expect.NextLook);
        }
    }
}

// The receiver looks closely exactly while a SUB waits, and the timer runs
// then only.
TEST(QuietRule, TheReceiverLooksFinelyOnlyWhileASubWaits) {
    TQuietRule rule;
    TQuietPlan plan = rule.AfterPass(false, At(0), QuietTime);
    EXPECT_FALSE(plan.LookFinely);
    EXPECT_FALSE(plan.TimerIn);
    plan = rule.AfterPass(true, At(10), QuietTime);
    EXPECT_TRUE(plan.LookFinely);
    EXPECT_TRUE(plan.TimerIn);
    plan = rule.AfterPass(false, At(20), QuietTime);
    EXPECT_FALSE(plan.LookFinely);
    EXPECT_FALSE(plan.TimerIn);
    EXPECT_FALSE(rule.SilentUntil());
}

// A SUB that no chunk timed (a pass that finds one waiting) is silent from
// the first pass on: later passes, as part files reach the disk, must not
// put its decision off again and again.
TEST(QuietRule, PassesWithoutNewBytesKeepTheDeadline) {
    TQuietRule rule;
    EXPECT_EQ(rule.AfterPass(true, At(0), QuietTime).TimerIn, milliseconds(400));
    EXPECT_EQ(rule.AfterPass(true, At(150), QuietTime).TimerIn, milliseconds(250));
    EXPECT_EQ(rule.AfterPass(true, At(399), QuietTime).TimerIn, milliseconds(1));
    // A pass that runs late starts the timer at once, never with a wait below zero.
    EXPECT_EQ(rule.AfterPass(true, At(450), QuietTime).TimerIn, milliseconds(0));
    EXPECT_EQ(rule.SilentUntil(), At(400));
}

// The timer is rounded up to whole milliseconds: going off before the
// deadline it would only find the line not yet silent long enough.
TEST(QuietRule, TheTimerNeverGoesOffBeforeTheDeadline) {
    for (const auto by : {std::chrono::microseconds(3000), std::chrono::microseconds(3001),
                          std::chrono::microseconds(3999)}) {
        SCOPED_TRACE(by.count());
        TQuietRule rule;
        const TTime readAt = At(5);
        const std::uint8_t sub = 0x1a;
        rule.ChunkTaken({false, true, {&sub, 1}, {readAt, At(0) + by}}, QuietTime);
        const TQuietPlan plan = rule.AfterPass(true, readAt, QuietTime);
        ASSERT_TRUE(plan.TimerIn);
        EXPECT_GE(readAt + *plan.TimerIn, At(0) + by + QuietTime);
        EXPECT_LT(readAt + *plan.TimerIn, At(0) + by + QuietTime + milliseconds(1));
    }
}

// A chunk that holds anything but NUL bytes is a sound, even where it
// leaves the buffer as long as before (a trim, a split) and a SUB waiting
// again at its end: the quiet time starts anew from its last byte.
TEST(QuietRule, AChunkWithOtherBytesIsASoundWhateverItsLength) {
    const std::string chunks[] = {std::string("\0\0\x1a", 3), std::string("\0A\0", 3), "\r\n\x1a"};
    for (const std::string& chunk : chunks) {
        SCOPED_TRACE(chunk.size());
        TQuietRule rule;
        rule.ChunkTaken({false, true, {}, {At(5), At(3)}}, QuietTime);
        rule.AfterPass(true, At(5), QuietTime);
        const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data());
        EXPECT_FALSE(
            rule.ChunkTaken({true, true, {data, chunk.size()}, {At(500), At(450)}}, QuietTime));
        EXPECT_EQ(rule.AfterPass(true, At(500), QuietTime).TimerIn, milliseconds(350));
    }
}

} // namespace
} // namespace lm417
