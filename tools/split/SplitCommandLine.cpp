#include "SplitCommandLine.h"

#include <charconv>

namespace lm417 {

namespace {

std::optional<std::size_t> ParseChunkSize(std::string_view text) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TSplitOptions> ParseSplitCommandLine(const std::vector<std::string_view>& args,
                                                   std::string& error) {
    TSplitOptions options;
    bool haveInput = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool isOption = !optionsEnded && arg.size() > 1 && arg.front() == '-';
        if (isOption && arg == "--") {
            optionsEnded = true;
        } else if (isOption && (arg == "--chunk" || arg == "--into")) {
            if (i + 1 == args.size()) {
                error = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            const std::string_view value = args[++i];
            if (arg == "--into") {
                options.Into = value;
            } else if (const auto size = ParseChunkSize(value)) {
                options.ChunkSize = *size;
            } else {
                error = "--chunk needs a whole number of bytes above 0, not '" +
                        std::string(value) + "'";
                return std::nullopt;
            }
        } else if (isOption && arg == "--trace") {
            options.Trace = true;
        } else if (isOption && arg == "--whole") {
            options.Whole = true;
        } else if (isOption && (arg == "--help" || arg == "-h")) {
            options.Help = true;
        } else if (isOption) {
            error = "unknown option '" + std::string(arg) + "'";
            return std::nullopt;
        } else if (haveInput) {
            error = "only one input may be given";
            return std::nullopt;
        } else {
            options.Input = arg;
            haveInput = true;
        }
    }
    return options;
}

} // namespace lm417
