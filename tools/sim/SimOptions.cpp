#include "SimOptions.h"

#include "PortNames.h"

#include <charconv>

namespace lm417::sim {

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
            arg == "--log") {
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
            } else {
                const auto* last = v->data() + v->size();
                const auto [end, ec] = std::from_chars(v->data(), last, options.Baud);
                if (ec != std::errc{} || end != last || options.Baud < 0) {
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
    if (options.Stream && !options.SendFile.empty()) {
        error = "--stream and --send exclude each other";
        return std::nullopt;
    }
    return options;
}

} // namespace lm417::sim
