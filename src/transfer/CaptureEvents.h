#pragma once
// The events file beside a capture (the capture's name with ".events"
// added): what the window did to the stream that the captured bytes cannot
// tell, so that a split of the capture gives the window's part files. A lone
// SUB followed by FS is a more-parts marker, or the end of one transfer and
// the start of the next when the line went quiet between the two; only the
// window's quiet timer knew which. Clear, a lost line, a capture appended to
// a file holding bytes, bytes the window held as the capture started and
// bytes the line sent that the window had no room for change it too.
//
// CaptureEventsFile  - the events file's name beside a capture
// CaptureEventLine   - one event as its line
// ParseCaptureEvents - the events of a file's text, or the line that is wrong
//
// A text file: the first line is CaptureEventsSignature, then one line per
// event, "quiet N", "clear N", "session N", "lost N", "held N HEX" or
// "gap N COUNT", N being the number of capture bytes that came before it (an
// offset into the capture file, counted from its first byte even when the
// capture appended to an older file), HEX the held bytes, two lower-case hex
// digits each, and COUNT how many bytes were lost there (at least one).
// Bytes lost before the capture started, among those the window held, follow
// the held line's HEX as " AT:COUNT" each, AT being how many of the held
// bytes came before them (less than their number; never going down): "held N
// HEX 12:4096". A reader that knows only "held N HEX" refuses such a line
// rather than split the part they fell in as if whole.
// Offsets never go down. An empty file holds no events. A file that says
// version 1 holds no "session" lines when written, but may gain them when a
// later capture appends; readers take either version.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lm417 {

constexpr std::string_view CaptureEventsSuffix{".events"};
constexpr std::string_view CaptureEventsSignature{"lm417-transfer capture events 2"};
// What captures of an earlier version start with; read all the same.
constexpr std::string_view CaptureEventsSignatureV1{"lm417-transfer capture events 1"};

// Count bytes of the line lost before the held byte at At.
struct THeldGap {
    std::uint64_t At;
    std::uint64_t Count;

    bool operator==(const THeldGap&) const = default;
};

struct TCaptureEvent {
    enum class TKind {
        // The quiet timer ended the transfer whose lone SUB was the last byte.
        Quiet,
        // File > Clear emptied the view and forgot the transfer in progress.
        Clear,
        // A capture opened on a file that held bytes: the bytes from here on
        // came to a window whose buffer and view started empty, after the
        // earlier ones had reached their end (a lone SUB there ended its
        // transfer).
        Session,
        // The connection was lost: the transfer in progress ended there.
        Lost,
        // The capture started while the window held Bytes (never empty): the
        // bytes from here on came behind them. Gaps says where bytes of the
        // line were lost among them.
        Held,
        // Count bytes the line sent here never reached the window (its
        // receiver had no room for them), nor the capture.
        Gap,
    };
    TKind Kind;
    std::uint64_t Offset;
    std::string Bytes{};
    std::uint64_t Count = 0;
    std::vector<THeldGap> Gaps{};

    bool operator==(const TCaptureEvent&) const = default;
};

// The events file that belongs to a capture.
std::filesystem::path CaptureEventsFile(const std::filesystem::path& capture);

// One event's line, its line break included.
std::string CaptureEventLine(const TCaptureEvent& event);

// The events of a file's text, or nothing with error set to a short reason
// that names the line at fault.
std::optional<std::vector<TCaptureEvent>> ParseCaptureEvents(std::string_view text,
                                                             std::string& error);

} // namespace lm417
