/*
 * Turns a pattern and its names into the finished text, translating the pattern first and filling
 * the names in afterwards, so that the translation never sees them.
 */
#include "Wording.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace lm417 {
namespace {

// %1 ... %9 replaced in one pass, so that a name holding "%2" stays as it is.
std::string Filled(const std::string& pattern, std::initializer_list<std::string> names) {
    const std::vector<std::string> args(names);
    std::string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        const auto n = static_cast<std::size_t>(next - '1');
        // A placeholder without a name stays as written: with two names, "%3" is kept. For a next
        // character below '1', n wraps, but the range test has already failed.
        if (pattern[i] == '%' && next >= '1' && next <= '9' && n < args.size()) {
            text += args[n];
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

} // namespace

std::string Words(const TTranslate& translate, const char* pattern,
                  std::initializer_list<std::string> names) {
    return Filled(translate ? translate(pattern, -1) : std::string(pattern), names);
}

std::string CountWords(const TTranslate& translate, const char* one, const char* many,
                       std::uint64_t count, std::initializer_list<std::string> names) {
    if (!translate)
        return Filled(count == 1 ? one : many, names);
    // A count of 5000000000 is passed as INT_MAX, since a plain cast could turn it into another
    // number, even a negative one.
    return Filled(translate(many, static_cast<int>(std::min<std::uint64_t>(count, INT_MAX))),
                  names);
}

} // namespace lm417
