// What a connected receiver costs while its line is silent: the process's
// wake-ups a second (all its threads) and its share of one core, on a
// pseudo-terminal that sends nothing, once the receiver has settled. With
// fine looks on, as while a decision waits for the line to stay quiet, for
// comparison. The real program's idle cost, window included, connected and
// waiting for a lost port: docs/measure-idle.

#include "BackgroundCommThread.h"
#include "UiHandOff.h"
#include "UniqueFd.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Context switches of every thread of this process so far.
long long WakeUps() {
    long long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
}

double CpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_ReceiverOnASilentLine(benchmark::State& state) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    const lm417::TUniqueFd masterFd(master);
    const lm417::TUniqueFd slaveFd(slave);
    lm417::TUiHandOff ui;
    lm417::TBackgroundCommThread receiver(ui, {});
    receiver.SetParameters(115200, name);
    receiver.Connect();
    receiver.LookFinely(state.range(0) != 0);
    // The carriage return Connect sent, and time to settle.
    ui.ServeUntil([] { return false; }, Clock::now() + std::chrono::milliseconds(500));

    long long wakeUps = 0;
    double cpu = 0;
    double seconds = 0;
    for (auto _ : state) {
        const long long wakeUpsBefore = WakeUps();
        const double cpuBefore = CpuSeconds();
        const auto start = Clock::now();
        // Only the receiver's own calls are served: a silent line posts none.
        ui.ServeUntil([] { return false; }, start + std::chrono::seconds(1));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += CpuSeconds() - cpuBefore;
        wakeUps += WakeUps() - wakeUpsBefore;
    }
    state.counters["WakeUpsPerSecond"] = double(wakeUps) / seconds;
    state.counters["CpuPercentOfCore"] = 100 * cpu / seconds;
    receiver.Disconnect();
}
BENCHMARK(BM_ReceiverOnASilentLine)
    ->ArgName("fine")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
