// lm417-split: runs a captured byte stream through the transfer processing,
// chunk by chunk as the serial line would deliver it, with the capture's
// events, writes the part files and prints the final view as a save would
// write it.

#include "CaptureEvents.h"
#include "FileCloser.h"
#include "SplitCommandLine.h"
#include "SplitRun.h"
#include "TraceLine.h"
#include "UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using lm417::ExitOk;
using lm417::ExitUsageOrInput;
using lm417::TFile;

constexpr int LargeBlock = 1024 * 1024;

// Reading a huge --chunk in pieces keeps memory to what the input really holds.
constexpr std::size_t ReadPiece = 64 * 1024;

void Complain(const std::string& message) {
    std::fprintf(stderr, "lm417-split: %s\n", message.c_str());
}

// An events file holds a short line per event; more than this is not one,
// and a device that never ends (/dev/zero) must not fill the memory.
constexpr std::size_t LargestEventsFile = 64 * 1024 * 1024;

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

// The whole text of an events file, or nothing with reason set.
std::optional<std::string> ReadEventsFile(const std::filesystem::path& file, std::string& reason) {
    const lm417::TUniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat kind {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &kind) != 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(kind.st_mode)) {
        reason = "it is a folder";
        return std::nullopt;
    }
    std::string text;
    char piece[ReadPiece];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0)
            return text;
        if (text.size() + static_cast<std::size_t>(got) > LargestEventsFile) {
            reason = "it holds more than " + std::to_string(LargestEventsFile / (1024 * 1024)) +
                     " MiB, far more than any capture's events";
            return std::nullopt;
        }
        text.append(piece, static_cast<std::size_t>(got));
    }
}

// The bytes left to read from a regular file; nothing for a pipe or device.
std::optional<std::uint64_t> BytesLeft(std::FILE* in) {
    struct stat kind {};
    if (::fstat(::fileno(in), &kind) != 0 || !S_ISREG(kind.st_mode))
        return std::nullopt;
    const off_t at = ::lseek(::fileno(in), 0, SEEK_CUR);
    if (at < 0 || at > kind.st_size)
        return std::nullopt;
    return static_cast<std::uint64_t>(kind.st_size - at);
}

// The events to replay, into settings; false when they cannot be read.
bool LoadEvents(const lm417::TSplitOptions& options, bool fromStdin, std::FILE* in,
                const std::string& inputName, lm417::TSplitSettings& settings) {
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
    std::string error;
    const std::optional<std::string> text = ReadEventsFile(file, error);
    if (!text) {
        Complain("cannot read events file " + file.string() + ": " + error);
        return false;
    }
    settings.Events = lm417::ParseCaptureEvents(*text, error);
    if (!settings.Events) {
        Complain("events file " + file.string() + ": " + error);
        return false;
    }
    // An input whose size is known, also a file on standard input, is
    // checked before any part is written.
    const std::optional<std::uint64_t> size = BytesLeft(in);
    if (size && !settings.Events->empty() && settings.Events->back().Offset > *size) {
        Complain("events file " + file.string() + " names offset " +
                 std::to_string(settings.Events->back().Offset) + ", beyond the end of " +
                 inputName + " at " + std::to_string(*size) +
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
    if (!LoadEvents(options, fromStdin, in, inputName, settings))
        return ExitUsageOrInput;
    if (!fromStdin)
        settings.Protected.emplace_back(options.Input);
    // Standard input has no name to compare; what it reads from has an
    // identity all the same (a part named like `< FILE` must not replace it).
    if (struct stat input{}; ::fstat(::fileno(in), &input) == 0)
        settings.ProtectedIds.push_back({input.st_dev, input.st_ino});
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

namespace {

int Main(int argc, char** argv) {
    // A reader of standard output that went away is said, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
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

} // namespace

int main(int argc, char** argv) {
    // An unbounded split grows a few blocks to the input's size. Mapped on
    // their own, they grow by remapping and go back to the system when freed;
    // in the heap, each growth copies and leaves the old pages held.
    mallopt(M_MMAP_THRESHOLD, LargeBlock);
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        Complain(std::string("stopped by an unexpected error: ") + error.what() +
                 "; part files written so far stay");
    } catch (...) {
        Complain("stopped by an unexpected error; part files written so far stay");
    }
    return ExitUsageOrInput;
}
