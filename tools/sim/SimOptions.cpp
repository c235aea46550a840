/*
 * Reads the command line into a TSimOptions in two stages. The getopt_long loop takes the options
 * as they come and checks each value alone; the checks after it need the whole set, so the order
 * of the options does not matter to them. Options that fill the same field, such as --port and
 * --link or --on-cr and --now, override each other and the last one wins. The first failure ends
 * the parse with one message in error. getopt keeps its place in global variables, so two parses
 * must not run at once.
 */
#include "SimOptions.h"

#include "PortNames.h"

#include <charconv>
#include <getopt.h>
#include <type_traits>

namespace lm417::sim {

namespace {

// The whole text must be used up: from_chars stops at the x of 12x, which leaves end short of
// last, and fails on empty text or a value too large for Number. It reads a minus only for signed
// types, hence the check below.
template <typename Number> bool WholeNumber(const std::string& text, Number& number) {
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, number);
    if (ec != std::errc{} || end != last)
        return false;
    if constexpr (std::is_signed_v<Number>)
        return number >= 0;
    return true;
}

} // namespace

std::optional<TSimOptions> ParseSimOptions(int argc, char* const* argv, std::string& error) {
    enum : int {
        // Starts above every char value, so that no option can be mistaken for the ':' or '?' that
        // getopt_long returns.
        Port = 256,
        Link,
        Send,
        Stream,
        LineLength,
        RandomTransfers,
        Expect,
        BlockIn,
        Seconds,
        OnCr,
        Now,
        Baud,
        Log
    };
    static constexpr option Options[] = {
        {"port", required_argument, nullptr, Port},
        {"link", required_argument, nullptr, Link},
        {"send", required_argument, nullptr, Send},
        {"stream", no_argument, nullptr, Stream},
        {"line-length", required_argument, nullptr, LineLength},
        {"random-transfers", required_argument, nullptr, RandomTransfers},
        {"expect", required_argument, nullptr, Expect},
        {"block-in", required_argument, nullptr, BlockIn},
        {"seconds", required_argument, nullptr, Seconds},
        {"on-cr", no_argument, nullptr, OnCr},
        {"now", no_argument, nullptr, Now},
        {"baud", required_argument, nullptr, Baud},
        {"log", required_argument, nullptr, Log},
        {nullptr, 0, nullptr, 0}};
    TSimOptions options;
    // The messages are ours, said once by the caller.
    opterr = 0;
    // 0 makes glibc start afresh rather than go on from an earlier parse; the scan still begins at
    // argv[1].
    optind = 0;
    // '+': the first word that is no option ends them; ':' tells a missing
    // value apart from an unknown option.
    int index = -1;
    for (int got; (got = getopt_long(argc, argv, "+:", Options, &index)) != -1; index = -1) {
        const std::string value = optarg ? optarg : "";
        // Reads the option's value as a whole number, or says why it is none.
        const auto whole = [&](auto& number) {
            if (WholeNumber(value, number))
                return true;
            error = "--" + std::string(Options[index].name) + " takes a whole number, 0 or more";
            return false;
        };
        switch (got) {
        case Port: {
            // Digits only after COM also keep a slash out, so the link stays directly inside the
            // ports folder.
            const bool com = value.size() > 3 && value.starts_with("COM") &&
                             value.find_first_not_of("0123456789", 3) == std::string::npos;
            if (!com) {
                error = "--port takes a name COM1, COM2 ...";
                return std::nullopt;
            }
            options.LinkPath = (DefaultPortLinksFolder() / value).string();
            break;
        }
        case Link:
            options.LinkPath = value;
            break;
        case Send:
            options.SendFile = value;
            break;
        case Stream:
            options.Stream = true;
            break;
        case LineLength:
            // emplace makes the option present before its value is read, so that a given 0 stays
            // distinct from no option at all.
            if (!whole(options.StreamLineLength.emplace()))
                return std::nullopt;
            break;
        case RandomTransfers:
            if (!whole(options.RandomSeed.emplace()))
                return std::nullopt;
            break;
        case Expect:
            options.ExpectFolder = value;
            break;
        case BlockIn:
            options.BlockFolder = value;
            break;
        case Seconds:
            if (!whole(options.Seconds))
                return std::nullopt;
            break;
        case OnCr:
            options.Trigger = TTrigger::OnCr;
            break;
        case Now:
            options.Trigger = TTrigger::Now;
            break;
        case Baud:
            if (!whole(options.Baud))
                return std::nullopt;
            break;
        case Log:
            options.LogFile = value;
            break;
        case ':':
            error = std::string(argv[optind - 1]) + " needs a value";
            return std::nullopt;
        default:
            error = optopt != 0 ? "unknown argument -" + std::string(1, char(optopt))
                                : "unknown argument " + std::string(argv[optind - 1]);
            return std::nullopt;
        }
    }
    if (optind < argc) {
        error = "unknown argument " + std::string(argv[optind]);
        return std::nullopt;
    }
    // An empty --link value counts as none.
    if (options.LinkPath.empty()) {
        error = "--port or --link is required";
        return std::nullopt;
    }
    // Counts the sources given; none at all passes, which leaves the sample transfer.
    if (int(options.Stream) + int(!options.SendFile.empty()) + int(options.RandomSeed.has_value()) >
        1) {
        error = "--stream, --send and --random-transfers exclude each other";
        return std::nullopt;
    }
    if (options.StreamLineLength && !options.Stream) {
        error = "--line-length needs --stream";
        return std::nullopt;
    }
    // A --seconds 0 passes even without --random-transfers, as it equals the default.
    if (!options.RandomSeed &&
        (!options.ExpectFolder.empty() || !options.BlockFolder.empty() || options.Seconds > 0)) {
        error = "--expect, --block-in and --seconds need --random-transfers";
        return std::nullopt;
    }
    return options;
}

} // namespace lm417::sim
