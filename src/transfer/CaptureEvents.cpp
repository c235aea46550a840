#include "CaptureEvents.h"

#include <charconv>

namespace lm417 {

namespace {

constexpr std::string_view QuietWord{"quiet"};
constexpr std::string_view ClearWord{"clear"};
constexpr std::string_view SessionWord{"session"};
constexpr std::string_view LostWord{"lost"};

std::string_view Word(TCaptureEvent::TKind kind) {
    switch (kind) {
    case TCaptureEvent::TKind::Quiet:
        return QuietWord;
    case TCaptureEvent::TKind::Clear:
        return ClearWord;
    case TCaptureEvent::TKind::Session:
        return SessionWord;
    case TCaptureEvent::TKind::Lost:
        return LostWord;
    }
    return QuietWord;
}

} // namespace

std::filesystem::path CaptureEventsFile(const std::filesystem::path& capture) {
    std::filesystem::path events = capture;
    events += CaptureEventsSuffix;
    return events;
}

std::string CaptureEventLine(const TCaptureEvent& event) {
    return std::string(Word(event.Kind)) + " " + std::to_string(event.Offset) + "\n";
}

std::optional<std::vector<TCaptureEvent>> ParseCaptureEvents(std::string_view text,
                                                             std::string& error) {
    std::vector<TCaptureEvent> events;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            error = "line " + std::to_string(number) + " has no line break (a cut-off file?)";
            return std::nullopt;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (number == 1) {
            if (line != CaptureEventsSignature && line != CaptureEventsSignatureV1) {
                error = "line 1 is not \"" + std::string(CaptureEventsSignature) + "\"";
                return std::nullopt;
            }
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::string_view word = line.substr(0, space);
        const std::string_view digits =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        TCaptureEvent event{TCaptureEvent::TKind::Quiet, 0};
        const auto [at, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), event.Offset);
        const bool known =
            word == QuietWord || word == ClearWord || word == SessionWord || word == LostWord;
        if (!known || digits.empty() || ec != std::errc{} || at != digits.data() + digits.size()) {
            error = "line " + std::to_string(number) +
                    " is not \"quiet N\", \"clear N\", \"session N\" or \"lost N\"";
            return std::nullopt;
        }
        if (word == ClearWord)
            event.Kind = TCaptureEvent::TKind::Clear;
        else if (word == SessionWord)
            event.Kind = TCaptureEvent::TKind::Session;
        else if (word == LostWord)
            event.Kind = TCaptureEvent::TKind::Lost;
        if (!events.empty() && event.Offset < events.back().Offset) {
            error = "line " + std::to_string(number) + " goes back to an earlier offset";
            return std::nullopt;
        }
        events.push_back(event);
    }
    return events;
}

} // namespace lm417
