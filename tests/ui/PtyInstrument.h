#pragma once
// A pseudo-terminal standing in for the instrument. The program opens the
// slave through a port link; the test talks on the master. The slave stays
// open here as well, so the master keeps working while the program's port is
// closed, until HangUp takes the instrument away.

#include <chrono>
#include <string>
#include <string_view>

namespace lm417::test {

class TPtyInstrument {
public:
    TPtyInstrument();
    ~TPtyInstrument();
    TPtyInstrument(const TPtyInstrument&) = delete;
    TPtyInstrument& operator=(const TPtyInstrument&) = delete;

    const std::string& SlavePath() const { return Path; }

    void Send(std::string_view bytes) const;
    // Reads until `until` has arrived at the end of what came, or the time is
    // up; returns everything that came.
    std::string ReceiveUntil(std::string_view until,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Closes both ends here: the program's port sees the line hang up.
    void HangUp();

private:
    int Master = -1;
    int Slave = -1;
    std::string Path;
};

} // namespace lm417::test
