/*
 * Turns the command line of a stream splitter into a TSplitOptions and holds its long help text.
 * One getopt_long loop collects the options, with a helper that checks the chunk size; the input
 * and the pairs that exclude each other are looked at after the loop, once every option is known.
 * A refusal returns nothing and leaves one line in error. The scan runs on getopt's global
 * variables, so two parses must not run at the same time.
 */
#include "SplitCommandLine.h"

#include <charconv>
#include <getopt.h>

namespace lm417 {

// The literal opens with a line break, which SplitUsage lacks at its end. The 4095 in the text is
// typed out, so it has to be changed together with DefaultChunkSize.
const std::string_view SplitHelp = R"(
Runs a byte stream captured from an LM-417 instrument through the processing of the
lm417-transfer window: writes one text file per part of every multi-file transfer,
named after the part's first line, and prints the final view on standard output
(every line followed by CR LF). Every report the window would show in a box is
printed on standard error.

  FILE            the stream; standard input when FILE is - or not given
  --into DIR      write the part files into DIR instead of the current folder;
                  DIR and its parents are made when missing
  --whole         keep the whole stream, so that a capture of any size splits
                  into all of its parts (the default)
  --bounded       keep only the newest 160 KiB, as the window does, to see what
                  the window made of the stream; a longer transfer loses bytes
  --events FILE   read where the window's quiet time ended a transfer, where
                  the view was cleared, where the connection was lost and
                  where bytes never reached the window, from
                  FILE (default: the input's name with .events added, when
                  that file exists)
  --no-events     ignore the events file beside the input
  --chunk N       feed the stream in chunks of N bytes (default 4095, the most
                  one read of a serial device returns); any size gives the
                  same part files
  --trace         print one line per chunk on standard error: its number, the
                  transfer's name, whether it is a multi-file transfer, and
                  how many bytes the buffer holds
  -h, --help      print this help and exit
  --              end the options: what follows is the input
A value may also follow its option after '=', as in --chunk=4095.

Exit status:
  0  every transfer was split and every part file written
  1  a part file could not be written
  2  a bad command line, an unreadable input or events file, an --into
     folder that cannot be made, or a standard output that cannot be
     written
  3  a multi-file transfer was not split: other bytes stood ahead of it, or
     the input ended before its last part
  4  bytes of a transfer were lost to the 160 KiB of --bounded, or never
     reached the window (its events file says where)
When several of 1, 3 and 4 happen, the status is the highest of them.
)";

namespace {

std::optional<std::size_t> ParseChunkSize(std::string_view text) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit and still reports success: "40k"
    // gives 40 with end at the k, so the end must be compared too. Empty text, a sign and a number
    // too big for size_t come back as errors.
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TSplitOptions> ParseSplitCommandLine(int argc, char* const* argv,
                                                   std::string& error) {
    // Starting at 256 keeps these values clear of the characters getopt_long also returns, such as
    // 'h', ':' and '?'.
    enum : int { Chunk = 256, Into, Events, NoEvents, Trace, Whole, Bounded };
    static constexpr option Options[] = {{"chunk", required_argument, nullptr, Chunk},
                                         {"into", required_argument, nullptr, Into},
                                         {"events", required_argument, nullptr, Events},
                                         {"no-events", no_argument, nullptr, NoEvents},
                                         {"trace", no_argument, nullptr, Trace},
                                         {"whole", no_argument, nullptr, Whole},
                                         {"bounded", no_argument, nullptr, Bounded},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    TSplitOptions options;
    bool whole = false;
    // The messages are ours: one line, said once by the caller.
    opterr = 0;
    // Zero makes glibc start its scan afresh, so a second call in the same process does not go on
    // from where an earlier one stopped.
    optind = 0;
    // ':' first: a missing value is told apart from an unknown option.
    for (int got; (got = getopt_long(argc, argv, ":h", Options, nullptr)) != -1;) {
        // optarg is null for an option that takes no value, and a string_view must not be built
        // from null.
        const std::string_view value = optarg ? optarg : "";
        switch (got) {
        case Chunk:
            if (const auto size = ParseChunkSize(value)) {
                options.ChunkSize = *size;
                break;
            }
            error =
                "--chunk needs a whole number of bytes above 0, not '" + std::string(value) + "'";
            return std::nullopt;
        case Into:
            options.Into = value;
            break;
        case Events:
            // An empty Events means "not given" in TSplitOptions, so an empty value would pass
            // unnoticed, here and in the check against --no-events below.
            if (value.empty()) {
                error = "--events needs a file name";
                return std::nullopt;
            }
            options.Events = value;
            break;
        case NoEvents:
            options.NoEvents = true;
            break;
        case Trace:
            options.Trace = true;
            break;
        case Whole:
            // Kept out of the options because it is the default; it serves to detect the clash
            // with --bounded.
            whole = true;
            break;
        case Bounded:
            options.Bounded = true;
            break;
        case 'h':
            // The loop goes on, so a bad option after --help is still refused.
            options.Help = true;
            break;
        case ':':
            error = std::string(argv[optind - 1]) + " needs a value";
            return std::nullopt;
        default:
            // A short option is named by optopt: its word may hold others.
            error = optopt != 0 ? "unknown option '-" + std::string(1, char(optopt)) + "'"
                                : "unknown option '" + std::string(argv[optind - 1]) + "'";
            return std::nullopt;
        }
    }
    // getopt_long has moved the words that are not options to the end, with optind at the first:
    // with argc 5 and optind 3, two inputs are left. A lone "-" counts as such a word.
    if (optind + 1 < argc) {
        error = "only one input may be given";
        return std::nullopt;
    }
    if (optind < argc)
        options.Input = argv[optind];
    // Tested after the loop, so the order in which the two were given makes no difference.
    if (whole && options.Bounded) {
        error = "--whole and --bounded exclude each other";
        return std::nullopt;
    }
    if (options.NoEvents && !options.Events.empty()) {
        error = "--events and --no-events exclude each other";
        return std::nullopt;
    }
    return options;
}

} // namespace lm417
