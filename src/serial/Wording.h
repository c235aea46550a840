#pragma once
// How this layer's texts reach the user in the user's language without the
// toolkit: each text is an English pattern with %1, %2 ... where names go,
// marked for the window's translation catalogue in the context "Serial" (the
// markers are the toolkit's names, and only markers here). A caller with a language of its
// own passes a TTranslate that words a pattern; the names go in afterwards,
// as they stand.
//
// Words(translate, pattern, names)                   a text without a count
// CountWords(translate, one, many, count, names)     a text whose words follow a count
//
// The count itself goes in as one of the names, so it is shown whole however
// large; it only chooses the pattern's plural form.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif
#ifndef QT_TRANSLATE_N_NOOP
#define QT_TRANSLATE_N_NOOP(scope, x) x
#endif

namespace lm417 {

// Words the pattern in the user's language; count: the plural form's count,
// -1 for a text without one. Empty: English.
using TTranslate = std::function<std::string(const char* pattern, int count)>;

std::string Words(const TTranslate& translate, const char* pattern,
                  std::initializer_list<std::string> names);

// one: the English pattern for a count of one; many: for any other count,
// the one a catalogue translates, with its plural forms.
std::string CountWords(const TTranslate& translate, const char* one, const char* many,
                       std::uint64_t count, std::initializer_list<std::string> names);

} // namespace lm417
