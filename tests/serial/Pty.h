#pragma once
// A pseudo-terminal standing in for the instrument: the test speaks on the
// master side, the code under test opens SlavePath(). The slave stays open
// here too, so the master keeps working while the port is closed between
// connects, and the test can read the line settings through SlaveFd().

#include <chrono>
#include <string>
#include <string_view>

namespace lm417::test {

class TPty {
public:
    TPty();
    ~TPty();
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    const std::string& SlavePath() const { return Path; }
    int SlaveFd() const { return Slave; }

    // Writes every byte to the master, waiting while the line is full.
    void Send(std::string_view bytes) const;
    // Reads until count bytes came or timeout passed; returns what came.
    std::string Receive(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // The instrument goes away: the slave side hangs up.
    void HangUp();

private:
    int Master = -1;
    int Slave = -1;
    std::string Path;
};

// Open file descriptors of this process, to show that nothing leaks.
int OpenDescriptorCount();

} // namespace lm417::test
