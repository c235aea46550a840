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
    // How the slave's line starts: as the system opens it, or raw (no echo,
    // no line editing) for code that takes the line as it finds it.
    enum class TLine { AsOpened, Raw };

    explicit TPty(TLine line = TLine::AsOpened);
    ~TPty();
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    const std::string& SlavePath() const { return Path; }
    int SlaveFd() const { return Slave; }
    // The instrument's end, for a writer that paces itself.
    int MasterFd() const { return Master; }

    // Writes every byte to the master, waiting while the line is full.
    void Send(std::string_view bytes) const;
    // Writes the bytes as a UART at baud would deliver them (ten bits a
    // byte), without ever waiting for the line: a real line has no
    // back-pressure, so a byte the pty does not take at once is dropped, as
    // a serial driver would. Returns how many were dropped.
    std::size_t SendAsUart(std::string_view bytes, int baud) const;
    // Reads until count bytes came or timeout passed; returns what came.
    std::string Receive(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Reads until `until` has arrived at the end of what came, or the time is
    // up; returns everything that came.
    std::string ReceiveUntil(std::string_view until,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // The instrument goes away: the slave side hangs up. With closeSlave the
    // slave kept here is closed too, leaving the code under test alone on it.
    void HangUp(bool closeSlave = false);

private:
    int Master = -1;
    int Slave = -1;
    std::string Path;
};

// Open file descriptors of this process, to show that nothing leaks.
int OpenDescriptorCount();

} // namespace lm417::test
