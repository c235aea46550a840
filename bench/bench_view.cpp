// The cost of one chunk through the transfer processing into the window's
// real view when the buffer is full, against the plain full reload of the
// same text that the view avoids. Runs on the offscreen platform unless told
// otherwise. The repaint that follows each pass runs outside the timing, in
// both, so that the next pass meets a view as the program's would be; the
// cases "WithRepaint" time the pass with its repaint, for the instrument's
// lines, for lines of 10 KiB and for one line as long as the buffer.

#include "InstrumentLines.h"
#include "LineList.h"
#include "PartsTransfer.h"
#include "TransferProcessor.h"
#include "TransferView.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lm417::bench::Bytes;
using lm417::bench::InstrumentLines;
using lm417::bench::InstrumentText;
using lm417::bench::NoBreaks;
using lm417::bench::PartsTransfer;
using lm417::bench::ReadingLines;
using lm417::bench::TFollowingChunks;
using lm417::bench::TPartNames;
using lm417::bench::TScratchFolder;

constexpr std::size_t TenKiBLines = 10 * 1024;

constexpr int ViewWidth = 685;
constexpr int ViewHeight = 330;

// How a full buffer begins: with readings alone, or with the first line of a
// multi-file transfer whose part is still arriving, so that every pass also
// searches the view's lines for the part's end.
enum class TOpening { Readings, Transfer };

// A transfer's first line and the name line of its first part.
const std::string TransferOpening = std::string(lm417::TransferStartLine) + "\r\nPART01\r\n";

// A shown view whose processor holds a full buffer of readings, in lines of
// the given length.
struct TFullView {
    explicit TFullView(std::size_t lineLength = ReadingLines, TOpening opening = TOpening::Readings)
        : Processor(&View) {
        View.resize(ViewWidth, ViewHeight);
        View.show();
        const std::string_view first =
            opening == TOpening::Transfer ? std::string_view(TransferOpening) : std::string_view();
        if (!first.empty())
            Processor.DataReceived(Bytes(std::string(first)));
        Processor.DataReceived(InstrumentText(lm417::TrimThreshold - first.size(), 0, lineLength));
        QApplication::processEvents();
    }
    lm417::TTransferView View;
    lm417::TTransferProcessor Processor;
};

void BM_ViewPassAtTrimThreshold(benchmark::State& state, TOpening opening) {
    TFullView full(ReadingLines, opening);
    if (opening == TOpening::Transfer && !full.Processor.MultiFileTransfer())
        state.SkipWithError("no transfer in progress");
    TFollowingChunks chunks;
    for (auto _ : state) {
        full.Processor.DataReceived(chunks.Next());
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(full.Processor.TransferLines().Count());
}
BENCHMARK_CAPTURE(BM_ViewPassAtTrimThreshold, readings, TOpening::Readings)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ViewPassAtTrimThreshold, in_a_transfer, TOpening::Transfer)
    ->Unit(benchmark::kMicrosecond);

// The same pass with the repaint that follows it, as the program pays for
// both: the view and its scroll bar drawn on a visible, offscreen window.
void BM_ViewPassWithRepaintAtTrimThreshold(benchmark::State& state, std::size_t lineLength,
                                           TOpening opening = TOpening::Readings) {
    TFullView full(lineLength, opening);
    if (opening == TOpening::Transfer && !full.Processor.MultiFileTransfer())
        state.SkipWithError("no transfer in progress");
    TFollowingChunks chunks(lineLength);
    for (auto _ : state) {
        full.Processor.DataReceived(chunks.Next());
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(full.Processor.TransferLines().Count());
}
BENCHMARK_CAPTURE(BM_ViewPassWithRepaintAtTrimThreshold, readings, ReadingLines)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ViewPassWithRepaintAtTrimThreshold, readings_in_a_transfer, ReadingLines,
                  TOpening::Transfer)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ViewPassWithRepaintAtTrimThreshold, lines_10KiB, TenKiBLines)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ViewPassWithRepaintAtTrimThreshold, one_line, NoBreaks)
    ->Unit(benchmark::kMicrosecond);

// The baseline: the same text of every pass put into a plain text view whole.
void BM_FullReloadAtTrimThreshold(benchmark::State& state) {
    QPlainTextEdit view;
    view.resize(ViewWidth, ViewHeight);
    view.show();
    lm417::TTransferProcessor processor(nullptr);
    processor.DataReceived(InstrumentLines(lm417::TrimThreshold, 0));
    TFollowingChunks chunks;
    for (auto _ : state) {
        state.PauseTiming();
        processor.DataReceived(chunks.Next());
        const auto& buffer = processor.TransferBuffer();
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(buffer.data()),
                                                 static_cast<qsizetype>(buffer.size()));
        state.ResumeTiming();
        view.setPlainText(text);
        view.moveCursor(QTextCursor::End);
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FullReloadAtTrimThreshold)->Unit(benchmark::kMicrosecond);

// A transfer of state.range(0) parts arriving in one chunk: the window's
// processing, part files written to a fresh folder on this machine's disk;
// parts with distinct names, and parts whose names share their six characters.
void BM_SplitManyPartsInOnePass(benchmark::State& state, TPartNames names) {
    const std::string transfer = PartsTransfer(static_cast<std::size_t>(state.range(0)), 0, names);
    if (transfer.size() > lm417::TrimThreshold)
        state.SkipWithError("the transfer does not fit in the window");
    TScratchFolder scratch;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = scratch.Fresh();
        lm417::TTransferView view;
        view.resize(ViewWidth, ViewHeight);
        view.show();
        lm417::TTransferProcessor processor(&view);
        processor.SetDownloadFolder(folder);
        state.ResumeTiming();
        processor.DataReceived(Bytes(transfer));
        state.PauseTiming();
        if (processor.MultiFileTransfer())
            state.SkipWithError("the transfer was not split");
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_SplitManyPartsInOnePass, distinct, TPartNames::Distinct)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SplitManyPartsInOnePass, shared, TPartNames::SharedPrefix)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

// Prints as usual and then how many times faster the view's pass is than the
// full reload, from the medians when repeated, else from the single runs.
class TRatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name.empty() || run.aggregate_name == "median") {
                const auto& name = run.run_name;
                Times[name.function_name + (name.args.empty() ? "" : "/" + name.args)]
                     [run.aggregate_name] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double pass = Pick("BM_ViewPassAtTrimThreshold/readings");
        const double reload = Pick("BM_FullReloadAtTrimThreshold");
        if (pass > 0 && reload > 0)
            std::printf("full reload / view pass: %.1f times (target: view pass <= 1000 us)\n",
                        reload / pass);
        const double shared = Pick("BM_SplitManyPartsInOnePass/shared/5000");
        const double distinct = Pick("BM_SplitManyPartsInOnePass/distinct/5000");
        if (shared > 0 && distinct > 0)
            std::printf("5,000 parts, shared / distinct names: %.2f times (target: at most 1.5)\n",
                        shared / distinct);
    }

private:
    double Pick(const std::string& name) const {
        const auto found = Times.find(name);
        if (found == Times.end())
            return 0;
        const auto median = found->second.find("median");
        return median != found->second.end() ? median->second : found->second.begin()->second;
    }
    std::map<std::string, std::map<std::string, double>> Times;
};

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
