// lm417-split: runs a captured byte stream through the transfer processing,
// chunk by chunk as the serial line would deliver it, writes the part files
// and prints the final view as a save would write it.

#include "LineList.h"
#include "SplitCommandLine.h"
#include "TraceLine.h"
#include "TransferProcessor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitPartFileFailed = 1;
constexpr int ExitUsageOrInput = 2;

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

    bool partFileFailed = false;
    lm417::TLineList view;
    lm417::TTransferProcessor processor(
        view, {.PartFileFailed =
                   [&](const lm417::TPartFileError& error) {
                       partFileFailed = true;
                       Complain("cannot write part file " + error.File.string() + ": " +
                                error.Reason.message());
                   },
               .FolderNotFlushed =
                   [&](const lm417::TPartFileError& error) {
                       partFileFailed = true;
                       Complain("cannot flush folder " + error.File.string() +
                                " to the disk: " + error.Reason.message() +
                                "; the part files are written but may not survive a power cut");
                   }});
    processor.SetDownloadFolder(options.Into);
    processor.SetBounded(!options.Whole);

    std::vector<std::uint8_t> chunk;
    for (std::size_t number = 1;; ++number) {
        const bool readOk = ReadChunk(in, options.ChunkSize, chunk);
        if (!readOk) {
            Complain("cannot read " + inputName + ": " + std::strerror(errno));
            return ExitUsageOrInput;
        }
        if (chunk.empty())
            break;
        processor.DataReceived(chunk);
        if (options.Trace) {
            const std::string line =
                lm417::TraceLine(number, processor.TransferName(), processor.MultiFileTransfer(),
                                 processor.TransferBuffer().size());
            std::fputs(line.c_str(), stderr);
        }
        if (chunk.size() < options.ChunkSize)
            break;
    }
    // The end of the input is the end of the stream: a lone SUB there ended its transfer.
    processor.StreamQuiet();

    const std::string text = view.Text();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        Complain(std::string("cannot write standard output: ") + std::strerror(errno));
        return ExitUsageOrInput;
    }
    return partFileFailed ? ExitPartFileFailed : ExitOk;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string error;
    const auto options = lm417::ParseSplitCommandLine(args, error);
    if (!options) {
        Complain(error + " (" + std::string(lm417::SplitUsage) + ")");
        return ExitUsageOrInput;
    }
    if (options->Help) {
        std::printf("%s\n", std::string(lm417::SplitUsage).c_str());
        return ExitOk;
    }
    return Run(*options);
}
