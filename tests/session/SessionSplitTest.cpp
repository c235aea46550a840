// lm417-split equals the window: random transfers back to back, cut into
// random chunks with random silences between them (short ones, ones just
// under and just over the quiet time, some between the SUB and the FS of a
// more-parts marker), now and then a prompt between them, a Clear, a lost
// line or bytes the receiver had no room for (before the capture starts as
// while it runs), go through the receive session as the window drives it
// (the receiver's times, the quiet timer run where the session's plan says,
// a real capture with its events file, started at the first byte or later,
// while the window holds bytes). The capture and its events file, split by
// TSplitRun in pieces of any size, must give the part files the window wrote
// since the capture started, byte for byte, and the same view.

#include "CaptureWriter.h"
#include "LineList.h"
#include "RandomTransfer.h"
#include "ReceiveSession.h"
#include "SplitRun.h"
#include "TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lm417 {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using TTime = TReceiveSession::TTime;

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Where two texts first differ, in a few words.
std::string Difference(const std::string& window, const std::string& split) {
    const auto [w, s] = std::ranges::mismatch(window, split);
    return "they differ from byte " + std::to_string(w - window.begin()) + " (the window's " +
           std::to_string(window.size()) + " bytes, the split's " + std::to_string(split.size()) +
           ")";
}

class TWriterCapture final : public ICapture {
public:
    explicit TWriterCapture(TCaptureWriter& writer) : Writer(writer) {}
    void Append(std::span<const std::uint8_t> chunk) override { Writer.Append(chunk); }
    void Mark(TCaptureEvent::TKind kind) override { Writer.Mark(kind); }
    void MarkGap(std::uint64_t count) override {
        Writer.Mark({TCaptureEvent::TKind::Gap, 0, {}, count});
    }

private:
    TCaptureWriter& Writer;
};

// The window's side: its session, a capture, the quiet timer as TMainForm
// runs it, and the receiver's times as it tells them.
class TWindowSide {
public:
    explicit TWindowSide(const std::filesystem::path& parts) { Processor.SetDownloadFolder(parts); }

    // As File > Capture to File… does.
    void StartCapture(const std::filesystem::path& capture) {
        Writer.Open(capture, false, [](const TCaptureWriter::TOpening& opening) {
            EXPECT_FALSE(opening.Reason) << opening.Reason.message();
        });
        for (TCaptureEvent& event : HeldAtStart(Processor))
            Writer.Mark(std::move(event));
    }

    // Bytes that arrive after gap of silence since the last read, are seen
    // by a look up to 10 ms later and read readDelay after they arrived;
    // the receiver had seen the line silent until lookGap before they came.
    // A busy window serves their hand-off before a timer that was due.
    void Arrive(std::string_view bytes, microseconds gap, microseconds readDelay,
                microseconds lookGap, bool busy) {
        const TTime arrived = Now + gap;
        // Meanwhile the timer goes off as often as it was set to; the receiver,
        // looking finely, sees the silence up to the bytes' arrival.
        if (!busy)
            RunTimer(arrived + readDelay, arrived - microseconds(1));
        const TTime readAt = std::max(Now, arrived + readDelay);
        const TTime by = std::min(readAt, arrived + std::min(readDelay, microseconds(10'000)));
        const TTime through = std::max(LastRead, arrived - lookGap);
        Now = readAt;
        LastRead = readAt;
        Session.Chunk(Bytes(bytes), {readAt, by, through});
        AfterPass();
    }
    void Clear() {
        Session.Clear();
        AfterPass();
    }
    void Lost() {
        Session.ConnectionLost();
        AfterPass();
    }
    // Bytes dropped at the receiver's bound, between two chunks.
    void Gap(std::uint64_t count) {
        Session.BytesMissing(count);
        AfterPass();
    }
    // The window closes: no byte can come any more.
    void End() {
        Session.End();
        AfterPass();
        std::optional<std::error_code> closed;
        Writer.Close([&closed](std::error_code reason) { closed = reason; });
        ASSERT_TRUE(closed.has_value()) << "an inline disk closes at once";
        EXPECT_FALSE(*closed) << closed->message();
    }

    const TLineList& View() const { return Processor.TransferLines(); }
    // The part files written since the capture started.
    const std::set<std::string>& SavedSinceCapture() const { return Saved; }

private:
    void AfterPass() {
        const TQuietPlan plan = Session.Plan(Now);
        TimerAt.reset();
        if (plan.TimerIn)
            TimerAt = Now + *plan.TimerIn;
    }
    void RunTimer(TTime until, TTime silentThrough) {
        while (TimerAt && *TimerAt <= until) {
            Now = *TimerAt;
            TimerAt.reset();
            const TQuietStep step = Session.TimerFired(true, std::min(Now, silentThrough));
            if (step.Decide)
                AfterPass();
            else if (step.LookAgainIn)
                TimerAt = Now + *step.LookAgainIn;
        }
    }

    TInlineDiskWork Disk;
    std::set<std::string> Saved;
    TTransferProcessor Processor{nullptr, {.PartSaved = [this](const std::filesystem::path& file) {
                                     if (Writer.IsOpen())
                                         Saved.insert(file.filename().native());
                                 }}};
    TCaptureWriter Writer{Disk, {}};
    TWriterCapture Capture{Writer};
    TReceiveSession Session{Processor, &Capture};
    TTime Now = TTime(std::chrono::hours(1));
    TTime LastRead = Now;
    std::optional<TTime> TimerAt;
};

struct TTally {
    std::size_t PartFiles = 0;
    std::map<TCaptureEvent::TKind, std::size_t> Events;
    // Held events that say where bytes were lost among the held ones.
    std::size_t HeldGaps = 0;
};

// One stream through the window's side and through the split; returns what
// it exercised.
void CompareOneStream(std::uint64_t seed, TTally& tally) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    const auto between = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };

    std::string stream;
    sim::TRandomTransfers transfers(seed);
    for (int i = 0; i < 6; ++i) {
        // Now and then the instrument's prompt between transfers, which keeps
        // the next ones unsplit behind it until a clear or a lost line.
        if (chance(0.1))
            stream += "READY\r\n";
        for (const sim::TPiece& piece : transfers.Next().Pieces)
            stream += piece.Bytes;
    }

    test::TTempFolder folder;
    const auto windowParts = folder.Path() / "window";
    const auto splitParts = folder.Path() / "split";
    const auto capture = folder.Path() / "capture.bin";
    std::filesystem::create_directory(windowParts);
    std::filesystem::create_directory(splitParts);

    TWindowSide window(windowParts);
    // Half the captures start with the first byte, the others later.
    const std::size_t captureFrom =
        chance(0.5) ? 0 : static_cast<std::size_t>(between(1, std::int64_t(stream.size()) / 2));
    bool capturing = false;
    // What reached the window since the capture started.
    std::string received;
    for (std::size_t at = 0; at < stream.size();) {
        if (at >= captureFrom && !capturing) {
            window.StartCapture(capture);
            capturing = true;
        }
        std::size_t end = std::min<std::size_t>(
            stream.size(),
            at + static_cast<std::size_t>(chance(0.3) ? between(1, 16) : between(1, 3000)));
        // Often a chunk ends right after a SUB, which leaves it to be decided.
        if (const std::size_t sub = stream.find('\x1a', at); sub < end && chance(0.6))
            end = sub + 1;
        // Mostly a stream's pace; now and then just under or past the quiet
        // time, inside a marker as anywhere else.
        const std::int64_t gapMs = chance(0.7)   ? between(0, 120)
                                   : chance(0.5) ? between(300, 399)
                                                 : between(401, 900);
        const std::string_view chunk = std::string_view(stream).substr(at, end - at);
        window.Arrive(chunk, microseconds(gapMs * 1000 + between(1, 999)),
                      microseconds(between(0, 100'000)), microseconds(between(1, 10'000)),
                      chance(0.25));
        if (capturing)
            received += chunk;
        at = end;
        if (chance(0.005)) {
            window.Clear();
        } else if (chance(0.005)) {
            window.Lost();
        } else if (chance(0.02) && at < stream.size()) {
            // Bytes the receiver had no room for, before the capture or
            // while it runs: they never reach the window, nor the capture.
            const auto lost = std::min<std::size_t>(stream.size() - at,
                                                    static_cast<std::size_t>(between(1, 400)));
            window.Gap(lost);
            at += lost;
        }
    }
    window.End();

    std::string why;
    const std::string eventsText = test::ReadBytes(CaptureEventsFile(capture));
    std::optional<std::vector<TCaptureEvent>> events = ParseCaptureEvents(eventsText, why);
    ASSERT_TRUE(events) << why;
    for (const TCaptureEvent& event : *events) {
        ++tally.Events[event.Kind];
        tally.HeldGaps += event.Gaps.empty() ? 0 : 1;
    }
    const std::string captured = test::ReadBytes(capture);
    ASSERT_EQ(captured, received);

    std::vector<std::string> said;
    TSplitSettings settings;
    settings.Into = splitParts;
    // As the window: the newest 160 KiB.
    settings.Bounded = true;
    settings.Events = std::move(events);
    TSplitRun split(std::move(settings), [&](const std::string& line) { said.push_back(line); });
    for (std::size_t at = 0; at < captured.size();) {
        const std::size_t size = std::min<std::size_t>(
            captured.size() - at, static_cast<std::size_t>(between(1, 70'000)));
        split.Feed(Bytes(std::string_view(captured).substr(at, size)));
        at += size;
    }
    split.Finish();
    std::ostringstream notes;
    for (const std::string& line : said)
        notes << line << '\n';
    SCOPED_TRACE("lm417-split said:\n" + notes.str());

    const std::set<std::string>& made = window.SavedSinceCapture();
    EXPECT_EQ(test::Entries(splitParts), made);
    for (const std::string& name : made) {
        if (!std::filesystem::exists(splitParts / name))
            continue;
        const std::string mine = test::ReadBytes(windowParts / name);
        const std::string theirs = test::ReadBytes(splitParts / name);
        if (mine != theirs)
            ADD_FAILURE() << "part file " << name << ": " << Difference(mine, theirs);
    }
    if (split.View().Text() != window.View().Text())
        ADD_FAILURE() << "the view: " << Difference(window.View().Text(), split.View().Text());
    tally.PartFiles += made.size();
}

TEST(SessionSplit, TheSplitOfACaptureGivesTheWindowsPartFiles) {
    TTally tally;
    // The first stream that sets them apart is enough to read.
    for (std::uint64_t seed = 1; seed <= 40 && !HasFailure(); ++seed)
        CompareOneStream(seed, tally);
    if (HasFailure())
        return;
    std::printf("%zu part files; events: %zu quiet, %zu clear, %zu lost, %zu held (%zu with "
                "gaps), %zu gap\n",
                tally.PartFiles, tally.Events[TCaptureEvent::TKind::Quiet],
                tally.Events[TCaptureEvent::TKind::Clear], tally.Events[TCaptureEvent::TKind::Lost],
                tally.Events[TCaptureEvent::TKind::Held], tally.HeldGaps,
                tally.Events[TCaptureEvent::TKind::Gap]);
    // The streams exercised what could set the two apart.
    EXPECT_GT(tally.PartFiles, 200U);
    EXPECT_GT(tally.Events[TCaptureEvent::TKind::Quiet], 40U);
    EXPECT_GT(tally.Events[TCaptureEvent::TKind::Clear], 0U);
    EXPECT_GT(tally.Events[TCaptureEvent::TKind::Lost], 0U);
    EXPECT_GT(tally.Events[TCaptureEvent::TKind::Held], 0U);
    EXPECT_GT(tally.Events[TCaptureEvent::TKind::Gap], 0U);
    EXPECT_GT(tally.HeldGaps, 0U);
}

} // namespace
} // namespace lm417
