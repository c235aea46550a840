// lm417-split's processing of large captures, as the program runs it: the
// whole input, fed in its 4,095-byte chunks, with an events file that holds no
// events (a capture of one transfer), part files written to a fresh folder on
// this machine's disk. Targets: 32,000 parts (about 65 MB) as the end-to-end
// case below, which adds the process and the reading of its input; 5,000
// parts whose names share their six characters no slower than 1.5 times
// distinct names; one 50 MB line within 3 s, holding at most about twice its
// size. The large cases run once each, so that make bench stays short.
//
// End to end: the built lm417-split on a 32,000-part capture file (about
// 65 MB), timed from its start to its exit, with its peak memory against the
// input's size, beside a plain write of the same files (each to a temporary
// name, one flush of the file system, the renames, one flush of the folder).
// Targets: at most 1.5 times the plain write, at most 2.5 times the input.

#include "InstrumentLines.h"
#include "PartsTransfer.h"
#include "SplitCommandLine.h"
#include "SplitRun.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using lm417::bench::Bytes;
using lm417::bench::PartsTransfer;
using lm417::bench::TPartNames;
using lm417::bench::TScratchFolder;

// Splits input into folder as the program would; false when anything was reported.
bool SplitLikeTheTool(std::span<const std::uint8_t> input, const std::filesystem::path& folder) {
    lm417::TSplitSettings settings;
    settings.Into = folder;
    settings.Events.emplace();
    bool reported = false;
    lm417::TSplitRun run(std::move(settings), [&](const std::string&) { reported = true; });
    for (std::size_t at = 0; at < input.size(); at += lm417::DefaultChunkSize)
        run.Feed(input.subspan(at, std::min(lm417::DefaultChunkSize, input.size() - at)));
    run.Finish();
    return !reported && run.ExitStatus() == lm417::ExitOk;
}

void TimeSplits(benchmark::State& state, const std::string& input) {
    TScratchFolder scratch;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = scratch.Fresh();
        state.ResumeTiming();
        if (!SplitLikeTheTool(Bytes(input), folder))
            state.SkipWithError("the split reported a fault");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}

// Parts of about 2 KB: 32,000 of them make about 65 MB.
void BM_ToolSplitsParts(benchmark::State& state) {
    const auto parts = static_cast<std::size_t>(state.range(0));
    TimeSplits(state, PartsTransfer(parts, 2030, TPartNames::Distinct));
}
BENCHMARK(BM_ToolSplitsParts)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// The smallest parts, so that finding each part's file name is most of the
// work; the window's pass meets the same transfer in bench_view.
void BM_ToolSplitsNames(benchmark::State& state, TPartNames names) {
    TimeSplits(state, PartsTransfer(static_cast<std::size_t>(state.range(0)), 0, names));
}
BENCHMARK_CAPTURE(BM_ToolSplitsNames, distinct, TPartNames::Distinct)
    ->Arg(5000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolSplitsNames, shared, TPartNames::SharedPrefix)
    ->Arg(5000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// Kilobytes of this process held in memory: resident now, or at most since
// the high-water mark was last reset.
long MemoryKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field))
            return std::stol(line.substr(field.size()));
    }
    return -1;
}

// One line without a break; reports the memory the split held beyond the
// input, against the input's size.
void BM_ToolSplitsOneLongLine(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto line = lm417::bench::InstrumentText(size, 0, lm417::bench::NoBreaks);
    TScratchFolder scratch;
    long held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = scratch.Fresh();
        const long before = MemoryKiB("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";
        state.ResumeTiming();
        if (!SplitLikeTheTool(line, folder))
            state.SkipWithError("the split reported a fault");
        state.PauseTiming();
        held = MemoryKiB("VmHWM:") - before;
        state.ResumeTiming();
    }
    state.counters["held_MB"] = static_cast<double>(held) / 1024.0;
    state.counters["held_per_input"] =
        static_cast<double>(held) * 1024.0 / static_cast<double>(size);
}
BENCHMARK(BM_ToolSplitsOneLongLine)
    ->Arg(8'000'000)
    ->Arg(50'000'000)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

const std::filesystem::path SplitTool = LM417_SPLIT_PATH;

// Runs the tool on input into folder; its peak resident memory in KiB, or -1
// when it did not exit with 0.
long RunTool(const std::filesystem::path& input, const std::filesystem::path& folder) {
    const std::string in = input.string();
    const std::string into = folder.string();
    const std::string tool = SplitTool.string();
    std::vector<char*> argv = {const_cast<char*>(tool.c_str()),
                               const_cast<char*>("--events"),
                               const_cast<char*>("/dev/null"),
                               const_cast<char*>("--into"),
                               const_cast<char*>(into.c_str()),
                               const_cast<char*>(in.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

void BM_ToolEndToEnd(benchmark::State& state) {
    const auto parts = static_cast<std::size_t>(state.range(0));
    TScratchFolder scratch;
    const auto input = scratch.Fresh() / "capture";
    const std::string transfer = PartsTransfer(parts, 2030, TPartNames::Distinct);
    std::ofstream(input, std::ios::binary)
        .write(transfer.data(), static_cast<std::streamsize>(transfer.size()));
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = scratch.Fresh() / "parts";
        state.ResumeTiming();
        peak = RunTool(input, folder);
        if (peak < 0)
            state.SkipWithError("lm417-split failed");
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["peak_per_input"] =
        static_cast<double>(peak) * 1024.0 / static_cast<double>(transfer.size());
}
BENCHMARK(BM_ToolEndToEnd)
    ->Arg(32000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same files written the plain way, for the end-to-end figure to be
// weighed against on this machine's disk.
void BM_PlainWriteRenameFlush(benchmark::State& state) {
    const auto parts = static_cast<std::size_t>(state.range(0));
    TScratchFolder scratch;
    const auto model = scratch.Fresh();
    if (!SplitLikeTheTool(Bytes(PartsTransfer(parts, 2030, TPartNames::Distinct)), model)) {
        state.SkipWithError("the split reported a fault");
        return;
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(model)) {
        std::ifstream file(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           std::string(std::istreambuf_iterator<char>(file), {}));
    }
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = scratch.Fresh();
        state.ResumeTiming();
        for (const auto& [name, bytes] : files) {
            const auto temp = folder / ("." + name + ".tmp");
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 ||
                ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                state.SkipWithError("cannot write a file");
            ::close(fd);
        }
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (::syncfs(dir) != 0)
            state.SkipWithError("cannot flush");
        for (const auto& [name, bytes] : files)
            if (::rename((folder / ("." + name + ".tmp")).c_str(), (folder / name).c_str()) != 0)
                state.SkipWithError("cannot rename");
        if (::fsync(dir) != 0)
            state.SkipWithError("cannot flush the folder");
        ::close(dir);
    }
}
BENCHMARK(BM_PlainWriteRenameFlush)
    ->Arg(32000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Prints as usual, then shared names against distinct names from the medians.
class TNamesReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                Medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto shared = Medians.find("BM_ToolSplitsNames/shared");
        const auto distinct = Medians.find("BM_ToolSplitsNames/distinct");
        if (shared != Medians.end() && distinct != Medians.end() && distinct->second > 0)
            std::printf("shared / distinct names: %.2f times (target: at most 1.5)\n",
                        shared->second / distinct->second);
    }

private:
    std::map<std::string, double> Medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TNamesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
