/*
 * Turns capture events into lines of text and back. CaptureEventLine writes a single event.
 * ParseCaptureEvents takes a whole file's text, checks the signature line, then splits each later
 * line into its word, its offset and, for held and gap, a value that HeldValue or Number must
 * accept in full. The first bad line ends the parse with no events at all, only an error that
 * names it. Both directions use the same word constants.
 */
#include "CaptureEvents.h"

#include <charconv>

namespace lm417 {

namespace {

constexpr std::string_view QuietWord{"quiet"};
constexpr std::string_view ClearWord{"clear"};
constexpr std::string_view SessionWord{"session"};
constexpr std::string_view LostWord{"lost"};
constexpr std::string_view HeldWord{"held"};
constexpr std::string_view GapWord{"gap"};
// Serves both ways: indexing gives the digit of a value, and find gives the value of a digit,
// which is why upper-case hex is refused.
constexpr std::string_view HexDigits{"0123456789abcdef"};

// The held bytes of a "held" line, or nothing when hex is not two lower-case
// hex digits a byte, at least one byte.
std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::size_t high = HexDigits.find(hex[i]);
        const std::size_t low = HexDigits.find(hex[i + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos)
            return std::nullopt;
        // The first digit is the high half: "4f" gives 4 << 4 | 15, which is 0x4f.
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return bytes;
}

// Reads a whole field of decimal digits into value; false when it is none.
bool Number(std::string_view digits, std::uint64_t& value) {
    const auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit, so the end check refuses "12x". A
    // sign or a leading space is refused too, and a number too large for 64 bits sets ec.
    return !digits.empty() && ec == std::errc{} && at == digits.data() + digits.size();
}

// The held bytes and where bytes were lost among them, from "HEX" and any
// " AT:COUNT" after it; nothing when a field is not one.
std::optional<std::string> HeldValue(std::string_view value, std::vector<THeldGap>& gaps) {
    const std::size_t hexEnd = value.find(' ');
    std::optional<std::string> bytes = FromHex(value.substr(0, hexEnd));
    if (!bytes)
        return std::nullopt;
    // Each round starts at the space ahead of a field. A trailing or doubled space therefore
    // yields an empty field, which has no colon and fails the whole value.
    for (std::string_view rest = hexEnd == std::string_view::npos ? std::string_view()
                                                                  : value.substr(hexEnd);
         !rest.empty();) {
        rest.remove_prefix(1);
        const std::string_view field = rest.substr(0, rest.find(' '));
        rest.remove_prefix(field.size());
        const std::size_t colon = field.find(':');
        THeldGap gap{0, 0};
        // Offsets may repeat but not go down, and must point at a held byte: with 4 held bytes,
        // "1:5 3:2" passes, while "4:1" and "3:2 1:5" fail.
        if (colon == std::string_view::npos || !Number(field.substr(0, colon), gap.At) ||
            !Number(field.substr(colon + 1), gap.Count) || gap.Count == 0 ||
            gap.At >= bytes->size() || (!gaps.empty() && gap.At < gaps.back().At))
            return std::nullopt;
        gaps.push_back(gap);
    }
    return bytes;
}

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
    case TCaptureEvent::TKind::Held:
        return HeldWord;
    case TCaptureEvent::TKind::Gap:
        return GapWord;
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
    std::string line = std::string(Word(event.Kind)) + " " + std::to_string(event.Offset);
    if (event.Kind == TCaptureEvent::TKind::Held) {
        // The 2 stands for the space before the digits and the closing line break; gaps are few
        // enough to grow the string on their own.
        line.reserve(line.size() + 2 + 2 * event.Bytes.size());
        line += ' ';
        for (const char byte : event.Bytes) {
            // The cast must come before the shift: where char is signed, a byte from 0x80 up is
            // negative and would index outside HexDigits.
            line += HexDigits[static_cast<std::uint8_t>(byte) >> 4];
            line += HexDigits[static_cast<std::uint8_t>(byte) & 0xF];
        }
        for (const THeldGap& gap : event.Gaps)
            line += " " + std::to_string(gap.At) + ":" + std::to_string(gap.Count);
    }
    if (event.Kind == TCaptureEvent::TKind::Gap)
        line += " " + std::to_string(event.Count);
    return line + "\n";
}

std::optional<std::vector<TCaptureEvent>> ParseCaptureEvents(std::string_view text,
                                                             std::string& error) {
    std::vector<TCaptureEvent> events;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        // A last line without its break may have lost digits and still read well, as "quiet 12"
        // cut from "quiet 123" would, so it is refused rather than taken at a wrong offset.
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
        std::string_view digits =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        std::optional<std::string> held;
        std::vector<THeldGap> heldGaps;
        std::uint64_t count = 0;
        bool counted = false;
        // Only these two words have a value behind the offset. For the others a further field
        // stays in digits, where Number refuses it because of the space.
        if (word == HeldWord || word == GapWord) {
            const std::size_t valueAt = digits.find(' ');
            if (valueAt != std::string_view::npos) {
                if (word == HeldWord)
                    held = HeldValue(digits.substr(valueAt + 1), heldGaps);
                else
                    counted = Number(digits.substr(valueAt + 1), count) && count > 0;
            }
            // With no second space valueAt is npos: digits stays whole, but held and counted stay
            // unset, so the line fails below.
            digits = digits.substr(0, valueAt);
        }
        // The kind starts as Quiet, so the chain below has no branch for that word.
        TCaptureEvent event{TCaptureEvent::TKind::Quiet, 0};
        const bool known = word == QuietWord || word == ClearWord || word == SessionWord ||
                           word == LostWord || (word == HeldWord && held) ||
                           (word == GapWord && counted);
        if (!known || !Number(digits, event.Offset)) {
            error = "line " + std::to_string(number) +
                    " is not \"quiet N\", \"clear N\", \"session N\", \"lost N\", "
                    "\"held N HEX [AT:COUNT ...]\" or \"gap N COUNT\"";
            return std::nullopt;
        }
        if (word == ClearWord)
            event.Kind = TCaptureEvent::TKind::Clear;
        else if (word == SessionWord)
            event.Kind = TCaptureEvent::TKind::Session;
        else if (word == LostWord)
            event.Kind = TCaptureEvent::TKind::Lost;
        else if (held) {
            event.Kind = TCaptureEvent::TKind::Held;
            event.Bytes = std::move(*held);
            event.Gaps = std::move(heldGaps);
        } else if (counted) {
            event.Kind = TCaptureEvent::TKind::Gap;
            event.Count = count;
        }
        // Equal offsets pass, since events can share a place: clearing while a lone SUB waits
        // marks a quiet and then a clear at the same count of bytes.
        if (!events.empty() && event.Offset < events.back().Offset) {
            error = "line " + std::to_string(number) + " goes back to an earlier offset";
            return std::nullopt;
        }
        events.push_back(event);
    }
    return events;
}

} // namespace lm417
