#pragma once
// A violated check ends the fuzzer at once with what went wrong, so that
// libFuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace lm417::fuzz {

[[noreturn]] inline void Fail(std::string_view what) {
    std::fprintf(stderr, "lm417 fuzz check failed: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::abort();
}

inline void Require(bool holds, std::string_view what) {
    if (!holds)
        Fail(what);
}

} // namespace lm417::fuzz
