#pragma once
// The rules every reader of the received text shares, kept in one place so
// that the lines, the split and the trim can never split or match lines
// differently: CR LF, a lone CR and a lone LF each end a line, and a line
// matches a marker regardless of ASCII letter case.
//
// EqualIgnoringAsciiCase - two lines match
// SkipBreak              - past the line break at a place
// TBreakFinder           - the next break from a place on, each byte looked at once
// NextLine               - the line at a place, and the place after its break
// LinesEndingWithin      - how many lines end within the first bytes
// FirstLineIs            - the text's first line is a given one

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace lm417 {

inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

// Steps over a line break at `at`: CR LF, a lone CR or a lone LF.
inline std::size_t SkipBreak(std::string_view bytes, std::size_t at) {
    if (at < bytes.size() && bytes[at] == '\r')
        ++at;
    else if (at < bytes.size() && bytes[at] == '\n')
        return at + 1;
    if (at < bytes.size() && bytes[at] == '\n' && bytes[at - 1] == '\r')
        ++at;
    return at;
}

// Finds a text's line breaks from front to back: memchr for each kind of
// break, each run once past every position asked, instead of a look at every
// byte, which walking a capture of many megabytes line by line would cost.
class TBreakFinder {
public:
    TBreakFinder(std::string_view bytes, std::size_t from)
        : Bytes(bytes), Cr(bytes.find('\r', from)), Lf(bytes.find('\n', from)) {}
    // The first CR or LF at or after at, or the text's size; at never goes back.
    std::size_t Next(std::size_t at) {
        if (Cr < at)
            Cr = Bytes.find('\r', at);
        if (Lf < at)
            Lf = Bytes.find('\n', at);
        return std::min({Cr, Lf, Bytes.size()});
    }

private:
    std::string_view Bytes;
    std::size_t Cr;
    std::size_t Lf;
};

// The line that starts at `at`; moves `at` past its break. A break after the
// last line starts no further line, so callers stop once `at` reaches the end.
inline std::string_view NextLine(std::string_view bytes, std::size_t& at) {
    const std::size_t start = at;
    while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n')
        ++at;
    const std::string_view line = bytes.substr(start, at - start);
    at = SkipBreak(bytes, at);
    return line;
}

// How many lines end, break and all, within the first count bytes: the
// number of lines that cutting them off removes whole. A cut between CR and
// LF leaves that line, emptied, in place.
inline std::size_t LinesEndingWithin(std::string_view bytes, std::size_t count) {
    count = std::min(count, bytes.size());
    std::size_t lines = 0;
    for (std::size_t at = 0; at < count; ++at) {
        if (bytes[at] == '\n' || bytes[at] == '\r') {
            const std::size_t end = SkipBreak(bytes, at);
            if (end > count)
                break;
            ++lines;
            at = end - 1;
        }
    }
    return lines;
}

// True when the first line of bytes is `line`, ignoring ASCII letter case;
// reads no further than one byte past line's length.
inline bool FirstLineIs(std::string_view bytes, std::string_view line) {
    if (bytes.size() < line.size() || !EqualIgnoringAsciiCase(bytes.substr(0, line.size()), line))
        return false;
    return bytes.size() == line.size() || bytes[line.size()] == '\r' || bytes[line.size()] == '\n';
}

} // namespace lm417
