#pragma once
// What the receiver tells the user of bytes that never reached the program:
// those the driver counted as lost (overruns) or as garbled (framing and
// parity errors, mostly a rate or format that differs from the instrument's),
// and those the receiver's own backlog had no room for.
//
// TLineLosses keeps the rule for the driver's counters: only what grew since
// the connection began counts, and each kind is told once per connection, so
// that a line that keeps failing does not bury the user in boxes. It is
// plain data, used by the receiver thread alone.
//
// The texts are worded as Wording.h describes (context "LossNotices").

#include "CommPort.h"
#include "Wording.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lm417 {

class TLineLosses {
public:
    // start: the counters when the connection began.
    explicit TLineLosses(const TLineCounters& start) : Start(start) {}

    // What is news in now: a count is non-zero the first time its kind grew.
    struct TNews {
        std::uint64_t LostBytes = 0;
        std::uint64_t FormatErrors = 0;
    };
    TNews Check(const TLineCounters& now);

private:
    TLineCounters Start;
    bool LossTold = false;
    bool FormatTold = false;
};

std::string PortLossText(const std::string& port, std::uint64_t bytes,
                         const TTranslate& translate = {});
std::string LineFormatText(const std::string& port, std::int32_t rate, std::uint64_t errors,
                           const TTranslate& translate = {});
// limit: what the backlog holds at most.
std::string BacklogLossText(const std::string& port, std::uint64_t bytes, std::size_t limit,
                            const TTranslate& translate = {});

} // namespace lm417
