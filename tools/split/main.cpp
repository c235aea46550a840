// lm417-split: runs a captured byte stream through the transfer processing,
// chunk by chunk as the serial line would deliver it, with the capture's
// events, writes the part files and prints the final view as a save would
// write it.

#include "CaptureEvents.h"
#include "SplitCommandLine.h"
#include "SplitRun.h"
#include "TraceLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using lm417::ExitOk;
using lm417::ExitUsageOrInput;

// Reading a huge --chunk in pieces keeps memory to what the input really holds.
constexpr std::size_t ReadPiece = 64 * 1024;

void Complain(const std::string& message) {
    std::fprintf(stderr, "lm417-split: %s\n", message.c_str());
}

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// Fills chunk with up to size bytes; false on a read error.
bool ReadChunk(std::FILE* in, std::size_t size, std::vector<std::uint8_t>& chunk) {
    chunk.clear();
    while (chunk.size() < size) {
        const std::size_t want = std::min(size - chunk.size(), ReadPiece);
        const std::size_t old = chunk.size();
        chunk.resize(old + want);
        const std::size_t got = std::fread(chunk.data() + old, 1, want, in);
        chunk.resize(old + got);
        if (got < want)
            return !std::ferror(in);
    }
    return true;
}

// The events to replay, into settings; false when they cannot be read.
bool LoadEvents(const lm417::TSplitOptions& options, bool fromStdin,
                lm417::TSplitSettings& settings) {
    if (options.NoEvents) {
        settings.NoEventsWhy = "--no-events";
        return true;
    }
    std::filesystem::path file = options.Events;
    if (file.empty()) {
        if (fromStdin) {
            settings.NoEventsWhy = "none given with --events";
            return true;
        }
        file = lm417::CaptureEventsFile(options.Input);
        std::error_code ignored;
        if (!std::filesystem::exists(file, ignored)) {
            settings.NoEventsWhy = "there is no " + file.string();
            return true;
        }
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad()) {
        Complain("cannot read events file " + file.string() + ": " + std::strerror(errno));
        return false;
    }
    std::string error;
    settings.Events = lm417::ParseCaptureEvents(text, error);
    if (!settings.Events) {
        Complain("events file " + file.string() + ": " + error);
        return false;
    }
    // An input whose size is known is checked before any part is written.
    std::error_code sizeError;
    const auto size = fromStdin ? 0 : std::filesystem::file_size(options.Input, sizeError);
    if (!fromStdin && !sizeError && !settings.Events->empty() &&
        settings.Events->back().Offset > size) {
        Complain("events file " + file.string() + " names offset " +
                 std::to_string(settings.Events->back().Offset) + ", beyond the end of " +
                 options.Input + " at " + std::to_string(size) +
                 ": it is not this input's events file");
        return false;
    }
    settings.Protected.push_back(std::move(file));
    return true;
}

int Run(const lm417::TSplitOptions& options) {
    const bool fromStdin = options.Input.empty() || options.Input == "-";
    const std::string inputName = fromStdin ? "standard input" : options.Input;
    TFile owned;
    std::FILE* in = stdin;
    if (!fromStdin) {
        owned.reset(std::fopen(options.Input.c_str(), "rb"));
        if (!owned) {
            Complain("cannot read " + inputName + ": " + std::strerror(errno));
            return ExitUsageOrInput;
        }
        in = owned.get();
    }
    lm417::TSplitSettings settings;
    settings.Into = options.Into;
    settings.Bounded = options.Bounded;
    if (!LoadEvents(options, fromStdin, settings))
        return ExitUsageOrInput;
    if (!fromStdin)
        settings.Protected.emplace_back(options.Input);
    if (!options.Into.empty()) {
        // Made with its parents when missing, so --into works in a fresh folder.
        std::error_code made;
        std::filesystem::create_directories(options.Into, made);
        std::error_code ignored;
        if (!std::filesystem::is_directory(options.Into, ignored)) {
            const bool inTheWay = std::filesystem::exists(options.Into, ignored);
            Complain(inTheWay ? options.Into + " is not a folder"
                              : "cannot make folder " + options.Into + ": " + made.message());
            return ExitUsageOrInput;
        }
    }

    lm417::TSplitRun run(std::move(settings), Complain);
    std::vector<std::uint8_t> chunk;
    for (std::size_t number = 1;; ++number) {
        if (!ReadChunk(in, options.ChunkSize, chunk)) {
            Complain("cannot read " + inputName + ": " + std::strerror(errno));
            return ExitUsageOrInput;
        }
        if (chunk.empty())
            break;
        run.Feed(chunk);
        if (options.Trace) {
            const auto& processor = run.Processor();
            const std::string line =
                lm417::TraceLine(number, processor.TransferName(), processor.MultiFileTransfer(),
                                 processor.TransferBuffer().size());
            std::fputs(line.c_str(), stderr);
        }
        if (chunk.size() < options.ChunkSize)
            break;
    }
    run.Finish();

    const std::string text = run.View().Text();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        Complain(std::string("cannot write standard output: ") + std::strerror(errno));
        return ExitUsageOrInput;
    }
    return run.ExitStatus();
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = lm417::ParseSplitCommandLine(argc, argv, error);
    if (!options) {
        Complain(error + " (try lm417-split --help)");
        return ExitUsageOrInput;
    }
    if (options->Help) {
        std::printf("%s\n%s", std::string(lm417::SplitUsage).c_str(),
                    std::string(lm417::SplitHelp).c_str());
        return ExitOk;
    }
    // Someone who typed the bare command would otherwise wait on a silent
    // terminal; "-" still reads what is typed, for whoever means it.
    if (options->Input.empty() && isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s\n", std::string(lm417::SplitUsage).c_str());
        return ExitUsageOrInput;
    }
    return Run(*options);
}
