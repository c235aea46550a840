// serial_measure: what the receiver costs and how fast it drains a line.
//
//   serial_measure [IDLE_SECONDS [DRAIN_BYTES [PACED_SECONDS [STALL_SECONDS]]]]
//                                                      (defaults 5, 400000, 5, 10)
//
// Idle: a connected receiver on a silent pseudo-terminal, the process's CPU
// time over IDLE_SECONDS while the user-interface thread waits for hand-offs.
// Stall: a 115,200-baud line fed as a UART would (a byte the pty refuses is
// one a real line drops) while the first DataReceived takes STALL_SECONDS; the
// bytes dropped, the largest chunk handed over afterwards (one read each: what
// the receiver held meanwhile shows in the memory) and how far the process's
// peak memory grew.
// Drain: DRAIN_BYTES of all byte values fed to the master as fast as it takes
// them; the rate at which they reach DataReceived against the 400 KB/s target,
// and whether every byte arrived in order.
// Paced: bytes fed as a 115,200-baud line delivers them (11,520 a second) for
// PACED_SECONDS; the CPU the receiver and the hand-off cost meanwhile.
// The feeding thread's own CPU time is left out of both figures.
// Read delay: how long after a write to the master its bytes were taken from
// the driver (the chunk's LastByteBy, the look or pass that took its newest
// bytes), for single writes after a quiet half second (idle: the receiver
// sleeps on the line and wakes for them) and for the newest write of each
// chunk of the paced run (streaming: a look every 10 ms takes them); and,
// streaming, how long after each write the window was handed its bytes (the
// chunk's ReadAt: one pass a period); median and largest.
// Exits 1 if any byte was lost or reordered, 3 if the drain missed its target.
// Run it on a quiet machine: a loaded one delays the feeding thread.

#include "BackgroundCommThread.h"
#include "Pty.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double DrainTarget = 400e3; // bytes a second
constexpr double PacedBytesPerSecond = 115200.0 / 10.0;

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string RandomBytes(std::size_t count) {
    std::string data(count, '\0');
    std::mt19937 random(417);
    for (char& byte : data)
        byte = char(random());
    return data;
}

struct TRun {
    double Seconds = 0;
    double ReceiverCpu = 0; // the process's CPU time less the feeder's
};

// Feeds data through feed on a thread of its own and serves hand-offs until
// received holds as much, or for extra seconds more than a stall takes.
TRun Feed(lm417::TUiHandOff& ui, const std::string& received, const std::string& data,
          const std::function<void(std::string_view)>& feed, double stallSeconds = 0) {
    double feederCpu = 0;
    const auto start = Clock::now();
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    std::thread feeder([&] {
        feed(data);
        feederCpu = CpuSeconds(RUSAGE_THREAD);
    });
    ui.ServeUntil([&] { return received.size() >= data.size(); },
                  Clock::now() + std::chrono::seconds(600) +
                      std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(stallSeconds)));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    feeder.join();
    return {seconds, CpuSeconds(RUSAGE_SELF) - cpuBefore - feederCpu};
}

// The delay of each write (its end offset and when it was made) to the read
// of the first chunk that reached that offset, in milliseconds.
using TMarks = std::vector<std::pair<std::size_t, Clock::time_point>>;
std::vector<double> HandOffDelays(const TMarks& writes, const TMarks& reads) {
    std::vector<double> delays;
    auto read = reads.begin();
    for (const auto& [end, writtenAt] : writes) {
        while (read != reads.end() && read->first < end)
            ++read;
        if (read == reads.end())
            break;
        delays.push_back(
            std::chrono::duration<double, std::milli>(read->second - writtenAt).count());
    }
    std::sort(delays.begin(), delays.end());
    return delays;
}

// The delay from each chunk's newest write (the one that ends where the
// chunk ends) to when the receiver took those bytes, in milliseconds.
std::vector<double> TakeDelays(const TMarks& writes, const TMarks& takes) {
    std::vector<double> delays;
    auto write = writes.begin();
    for (const auto& [end, takenAt] : takes) {
        while (write != writes.end() && write->first < end)
            ++write;
        if (write == writes.end())
            break;
        if (write->first == end)
            delays.push_back(
                std::chrono::duration<double, std::milli>(takenAt - write->second).count());
    }
    std::sort(delays.begin(), delays.end());
    return delays;
}

void PrintDelays(const char* what, const std::vector<double>& delays) {
    if (delays.empty())
        return;
    std::printf("%s: median %.2f ms, largest %.2f ms over %zu writes\n", what,
                delays[delays.size() / 2], delays.back(), delays.size());
}

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const std::size_t drainBytes = argc > 2 ? std::size_t(std::atol(argv[2])) : 400000;
    const double pacedSeconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    const double stallSeconds = argc > 4 ? std::atof(argv[4]) : 10.0;

    lm417::test::TPty pty;
    lm417::TUiHandOff ui;
    std::string received;
    std::size_t chunks = 0;
    std::size_t largestChunk = 0;
    double stallNext = 0;
    TMarks reads;
    TMarks takes;
    lm417::TBackgroundCommThread comm(
        ui, {[&](std::span<const std::uint8_t> chunk, const lm417::TChunkTimes& times) {
                 received.append(chunk.begin(), chunk.end());
                 reads.emplace_back(received.size(), times.ReadAt);
                 takes.emplace_back(received.size(), times.LastByteBy);
                 ++chunks;
                 largestChunk = std::max(largestChunk, chunk.size());
                 if (stallNext > 0)
                     std::this_thread::sleep_for(
                         std::chrono::duration<double>(std::exchange(stallNext, 0.0)));
             },
             [](const std::string& text) {
                 std::fprintf(stderr, "%s\n", text.c_str());
                 std::exit(2);
             },
             {}});
    comm.SetParameters(115200, pty.SlavePath());
    comm.Connect();
    pty.Receive(1);

    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto idleEnd = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(idleSeconds));
    ui.ServeUntil([] { return false; }, idleEnd);
    const double idleCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    std::printf("idle: %.1f ms CPU in %.1f s connected (%.3f %% of one core)\n", idleCpu * 1e3,
                idleSeconds, idleCpu / idleSeconds * 100.0);

    received.clear();
    reads.clear();
    takes.clear();
    TMarks idleWrites;
    for (int write = 0; write < 20; ++write) {
        ui.ServeUntil([] { return false; }, Clock::now() + std::chrono::milliseconds(500));
        idleWrites.emplace_back(received.size() + 1, Clock::now());
        pty.Send("x");
        const std::size_t want = received.size() + 1;
        ui.ServeUntil([&] { return received.size() >= want; },
                      Clock::now() + std::chrono::seconds(5));
    }
    PrintDelays("read delay, idle (after a quiet half second)", TakeDelays(idleWrites, takes));

    // First, while the process's peak is still low. The test's own strings
    // are made and touched before the peak is taken.
    const std::string stallData =
        RandomBytes(std::size_t((stallSeconds + 2.0) * PacedBytesPerSecond));
    received.assign(stallData.size(), '\0');
    received.clear();
    chunks = 0;
    const long peakBefore = PeakKiB();
    stallNext = stallSeconds;
    std::size_t stallDropped = 0;
    // The first chunk starts the stall; the line runs on meanwhile.
    Feed(
        ui, received, stallData,
        [&](std::string_view data) { stallDropped = pty.SendAsUart(data, 115200); }, stallSeconds);
    const long peakGrowth = PeakKiB() - peakBefore;
    const bool stallIntact = stallDropped == 0 && received == stallData;
    std::printf("stall of %.1f s at 115200 baud: %zu bytes dropped by the line, %zu of %zu "
                "delivered; largest chunk %zu bytes; peak memory grew by %ld KiB; %s\n",
                stallSeconds, stallDropped, received.size(), stallData.size(), largestChunk,
                peakGrowth, stallIntact ? "every byte in order" : "BYTES LOST OR REORDERED");
    received.clear();
    chunks = 0;

    const std::string drainData = RandomBytes(drainBytes);
    const TRun drain =
        Feed(ui, received, drainData, [&](std::string_view data) { pty.Send(data); });
    const bool drainIntact = received == drainData;
    const double rate = double(received.size()) / drain.Seconds;
    std::printf("drain: %zu bytes in %.2f s = %.1f KB/s (target %.0f KB/s: %s) in %zu chunks "
                "(%.0f bytes each), %.1f %% CPU; %s\n",
                received.size(), drain.Seconds, rate / 1e3, DrainTarget / 1e3,
                rate >= DrainTarget ? "met" : "MISSED", chunks,
                double(received.size()) / double(chunks), drain.ReceiverCpu / drain.Seconds * 100.0,
                drainIntact ? "every byte in order" : "BYTES LOST OR REORDERED");

    received.clear();
    reads.clear();
    takes.clear();
    chunks = 0;
    TMarks pacedWrites;
    const std::string pacedData = RandomBytes(std::size_t(pacedSeconds * PacedBytesPerSecond));
    const TRun paced = Feed(ui, received, pacedData, [&](std::string_view data) {
        // Every 10 ms, what the line would have delivered by then.
        const auto start = Clock::now();
        std::size_t sent = 0;
        while (sent < data.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const double due =
                std::chrono::duration<double>(Clock::now() - start).count() * PacedBytesPerSecond;
            const std::size_t next = std::min(data.size(), std::size_t(due));
            if (next > sent) {
                pacedWrites.emplace_back(next, Clock::now());
                pty.Send(data.substr(sent, next - sent));
            }
            sent = std::max(sent, next);
        }
    });
    const bool pacedIntact = received == pacedData;
    std::printf("paced at 115200 baud: %zu bytes in %.2f s in %zu chunks, %.1f ms CPU "
                "(%.3f %% of one core); %s\n",
                received.size(), paced.Seconds, chunks, paced.ReceiverCpu * 1e3,
                paced.ReceiverCpu / paced.Seconds * 100.0,
                pacedIntact ? "every byte in order" : "BYTES LOST OR REORDERED");
    PrintDelays("read delay, streaming (paced at 115200 baud; each chunk's newest write)",
                TakeDelays(pacedWrites, takes));
    PrintDelays("hand-off delay, streaming (one chunk a pass)", HandOffDelays(pacedWrites, reads));

    comm.Disconnect();
    if (!drainIntact || !pacedIntact || !stallIntact)
        return 1;
    return rate >= DrainTarget ? 0 : 3;
}
