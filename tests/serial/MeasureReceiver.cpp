// serial_measure: what the receiver costs and how fast it drains a line.
//
//   serial_measure [IDLE_SECONDS [DRAIN_BYTES]]     (defaults 5 and 400000)
//
// Idle: a connected receiver on a silent pseudo-terminal, the process's CPU
// time over IDLE_SECONDS while the user-interface thread waits for hand-offs.
// Drain: DRAIN_BYTES of all byte values fed to the master as fast as it takes
// them; the rate at which they reach DataReceived, and whether every byte
// arrived in order. Exits 1 if any byte was lost or reordered.

#include "BackgroundCommThread.h"
#include "Pty.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const std::size_t drainBytes = argc > 2 ? std::size_t(std::atol(argv[2])) : 400000;

    lm417::test::TPty pty;
    lm417::TUiHandOff ui;
    std::string received;
    std::size_t chunks = 0;
    lm417::TBackgroundCommThread comm(ui, {[&](std::span<const std::uint8_t> chunk) {
                                               received.append(chunk.begin(), chunk.end());
                                               ++chunks;
                                           },
                                           [](const std::string& text) {
                                               std::fprintf(stderr, "%s\n", text.c_str());
                                               std::exit(2);
                                           },
                                           {}});
    comm.SetParameters(115200, pty.SlavePath());
    comm.Connect();
    pty.Receive(1);

    const double cpuBefore = CpuSeconds();
    const auto idleEnd = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(idleSeconds));
    ui.ServeUntil([] { return false; }, idleEnd);
    const double idleCpu = CpuSeconds() - cpuBefore;
    std::printf("idle: %.1f ms CPU in %.1f s connected (%.3f %% of one core)\n", idleCpu * 1e3,
                idleSeconds, idleCpu / idleSeconds * 100.0);

    std::string data(drainBytes, '\0');
    std::mt19937 random(417);
    for (char& byte : data)
        byte = char(random());
    const auto start = Clock::now();
    const double drainCpuBefore = CpuSeconds();
    std::thread writer([&] { pty.Send(data); });
    ui.ServeUntil([&] { return received.size() >= data.size(); },
                  Clock::now() + std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double drainCpu = CpuSeconds() - drainCpuBefore;
    writer.join();
    const bool intact = received == data;
    std::printf("drain: %zu bytes in %.2f s = %.1f KB/s in %zu chunks (%.0f bytes each), "
                "%.1f %% CPU; %s\n",
                received.size(), seconds, double(received.size()) / seconds / 1e3, chunks,
                double(received.size()) / double(chunks), drainCpu / seconds * 100.0,
                intact ? "every byte in order" : "BYTES LOST OR REORDERED");
    comm.Disconnect();
    return intact ? 0 : 1;
}
