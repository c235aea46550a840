#pragma once
// The ECommError that a call throws, so a test can check its code and reason.

#include "CommPort.h"

#include <functional>
#include <gtest/gtest.h>

namespace lm417::test {

// Fails the test when the call throws no ECommError.
inline ECommError Thrown(const std::function<void()>& call) {
    try {
        call();
    } catch (const ECommError& error) {
        return error;
    }
    ADD_FAILURE() << "no ECommError";
    return ECommError(0, 0);
}

} // namespace lm417::test
