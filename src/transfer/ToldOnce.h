#pragma once
// A part file that failed, and the rule that tells it once. The processor
// retries a part that could not be written on every pass, and a folder that
// cannot be flushed fails so at every split: such a failure is told when it
// is new (another file or another reason), not while the same one comes back.
//
// TPartFileError - the path tried and the system's reason
// IsNews         - true the first time a failure comes, since another one or Forget
// Forget         - the next failure is news again (the user retried, the transfer is over)

#include <filesystem>
#include <optional>
#include <system_error>

namespace lm417 {

// A part file that could not be written: the path tried and the system's reason.
struct TPartFileError {
    std::filesystem::path File;
    std::error_code Reason;
};

// The failure last told: the same one again is no news until Forget.
class TToldOnce {
public:
    // True the first time this failure comes, since the last other one or Forget.
    bool IsNews(const TPartFileError& error) {
        if (Last && Last->File == error.File && Last->Reason == error.Reason)
            return false;
        Last = error;
        return true;
    }
    void Forget() { Last.reset(); }

private:
    std::optional<TPartFileError> Last;
};

} // namespace lm417
