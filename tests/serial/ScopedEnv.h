/*
 * The constructor saves the variable's old value and the destructor puts it back, or unsets the
 * variable when there was none before.
 */
#pragma once
// Sets (or, with nullptr, removes) an environment variable for one scope.

#include <cstdlib>
#include <optional>
#include <string>

namespace lm417::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : Name(name) {
        if (const char* old = std::getenv(name))
            Old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (Old)
            ::setenv(Name, Old->c_str(), 1);
        else
            ::unsetenv(Name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept and the destructor reads it again, so the caller's string must
    // outlive this object.
    const char* Name;
    std::optional<std::string> Old;
};

} // namespace lm417::test
