#include "SimOptions.h"

#include "PortNames.h"

#include <charconv>
#include <type_traits>

namespace lm417::sim {

namespace {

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

std::optional<TSimOptions> ParseSimOptions(const std::vector<std::string>& args,
                                           std::string& error) {
    TSimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (arg == "--port" || arg == "--link" || arg == "--send" || arg == "--baud" ||
            arg == "--log" || arg == "--random-transfers" || arg == "--expect" ||
            arg == "--block-in" || arg == "--seconds" || arg == "--line-length") {
            const std::string* v = value();
            if (v == nullptr)
                return std::nullopt;
            if (arg == "--port") {
                const bool com = v->size() > 3 && v->starts_with("COM") &&
                                 v->find_first_not_of("0123456789", 3) == std::string::npos;
                if (!com) {
                    error = "--port takes a name COM1, COM2 ...";
                    return std::nullopt;
                }
                options.LinkPath = (DefaultPortLinksFolder() / *v).string();
            } else if (arg == "--link") {
                options.LinkPath = *v;
            } else if (arg == "--send") {
                options.SendFile = *v;
            } else if (arg == "--log") {
                options.LogFile = *v;
            } else if (arg == "--expect") {
                options.ExpectFolder = *v;
            } else if (arg == "--block-in") {
                options.BlockFolder = *v;
            } else if (arg == "--random-transfers") {
                std::uint64_t seed = 0;
                if (!WholeNumber(*v, seed)) {
                    error = "--random-transfers takes a whole number, 0 or more";
                    return std::nullopt;
                }
                options.RandomSeed = seed;
            } else if (arg == "--line-length") {
                std::size_t length = 0;
                if (!WholeNumber(*v, length)) {
                    error = "--line-length takes a whole number, 0 or more";
                    return std::nullopt;
                }
                options.StreamLineLength = length;
            } else if (arg == "--seconds") {
                if (!WholeNumber(*v, options.Seconds)) {
                    error = "--seconds takes a whole number, 0 or more";
                    return std::nullopt;
                }
            } else {
                if (!WholeNumber(*v, options.Baud)) {
                    error = "--baud takes a whole number, 0 or more";
                    return std::nullopt;
                }
            }
        } else if (arg == "--stream") {
            options.Stream = true;
        } else if (arg == "--on-cr") {
            options.Trigger = TTrigger::OnCr;
        } else if (arg == "--now") {
            options.Trigger = TTrigger::Now;
        } else {
            error = "unknown argument " + arg;
            return std::nullopt;
        }
    }
    if (options.LinkPath.empty()) {
        error = "--port or --link is required";
        return std::nullopt;
    }
    if (int(options.Stream) + int(!options.SendFile.empty()) + int(options.RandomSeed.has_value()) >
        1) {
        error = "--stream, --send and --random-transfers exclude each other";
        return std::nullopt;
    }
    if (options.StreamLineLength && !options.Stream) {
        error = "--line-length needs --stream";
        return std::nullopt;
    }
    if (!options.RandomSeed &&
        (!options.ExpectFolder.empty() || !options.BlockFolder.empty() || options.Seconds > 0)) {
        error = "--expect, --block-in and --seconds need --random-transfers";
        return std::nullopt;
    }
    return options;
}

} // namespace lm417::sim
