#pragma once
// The command line of lm417-split (SplitUsage, and SplitHelp for --help).
// Parsing only; whether FILE can be read and DIR written is found out later.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lm417 {

// The most one poll of a Linux serial device returns.
constexpr std::size_t DefaultChunkSize = 4095;

constexpr std::string_view SplitUsage =
    "usage: lm417-split [--chunk N] [--into DIR] [--bounded | --whole]\n"
    "                   [--events FILE | --no-events] [--trace] [FILE | -]";

// Every option, and the exit status; printed by --help after the usage.
extern const std::string_view SplitHelp;

struct TSplitOptions {
    std::size_t ChunkSize = DefaultChunkSize;
    std::string Into;  // empty: the current folder
    std::string Input; // empty or "-": standard input
    bool Trace = false;
    // The window's 160 KiB bound, to see what the window made of a stream;
    // without it a capture of any size splits into all of its parts.
    bool Bounded = false;
    // The events file; empty: the input's own, when it has one.
    std::string Events;
    bool NoEvents = false;
    bool Help = false;
};

// The options from main's argc and argv (a value follows its option or
// comes after '='), or nothing with error set to a one-line reason.
std::optional<TSplitOptions> ParseSplitCommandLine(int argc, char* const* argv, std::string& error);

} // namespace lm417
