/*
 * Runs the serial port class against pseudo-terminals: what it stores and refuses while closed,
 * how Open sets up the line, who may hold the device, and how bytes, time-outs and failures pass
 * through it. The test plays the instrument through the master side of a TPty and looks at the
 * line through its own slave descriptor. Failures are caught as ECommError and compared by code
 * and, where it matters, by system error number. The CommPortLine tests start with a port that is
 * already open; the others open theirs themselves.
 */
#include "CommPort.h"

#include "Pty.h"
#include "Thrown.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <sys/file.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lm417 {
namespace {

using test::OpenDescriptorCount;
using test::Thrown;
using test::TPty;
using Clock = std::chrono::steady_clock;

// Terminal settings belong to the terminal and not to one descriptor, so the test's own slave
// descriptor shows what the port has set through its own.
termios LineOf(const TPty& pty) {
    termios line{};
    EXPECT_EQ(tcgetattr(pty.SlaveFd(), &line), 0);
    return line;
}

TEST(CommPortClosed, RefusesIoStoresSettingsAndClosesQuietly) {
    TCommPort port;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetPort(), "COM1");
    EXPECT_EQ(port.GetBaudRate(), 9600);

    std::uint8_t buffer[4] = {};
    EXPECT_EQ(Thrown([&] { port.Write("x"); }).Code, ceNotOpen);
    EXPECT_EQ(Thrown([&] { port.Read(buffer); }).Code, ceNotOpen);
    EXPECT_EQ(Thrown([&] { port.BytesInQueue(); }).Code, ceNotOpen);

    port.SetBaudRate(12345); // not validated until the port opens
    EXPECT_EQ(port.GetBaudRate(), 12345);
    port.SetPort("COM4");
    EXPECT_EQ(port.GetPort(), "COM4");
    // Close on a port that never opened must not throw, so a caller may close without asking
    // IsOpen first.
    EXPECT_NO_THROW(port.Close());
    EXPECT_FALSE(port.IsOpen());
}

TEST(CommPortOpen, ConfiguresARawLineAtTheStoredRate) {
    TPty pty;
    TCommPort port;
    port.SetBaudRate(19200);
    port.SetPort(pty.SlavePath());
    port.Open();
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Device(), pty.SlavePath());

    const termios line = LineOf(pty);
    EXPECT_EQ(cfgetospeed(&line), speed_t(B19200));
    EXPECT_EQ(cfgetispeed(&line), speed_t(B19200));
    // CSIZE is a field of several bits, so it is masked out and compared with CS8 instead of being
    // tested like a flag.
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CLOCAL makes the line work without a modem's carrier signal, and CREAD turns the receiver
    // on.
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    // ICANON would hold input back until a line end, ECHO would send received bytes back to the
    // instrument, and ISIG would turn bytes such as 0x03 into signals.
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // Each of these input flags would change, drop or interpret received bytes: ICRNL makes a
    // carriage return a newline, IXON takes 0x11 and 0x13 for flow control, and ISTRIP clears the
    // top bit, so that 0xE1 would arrive as 0x61.
    EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | INPCK | ISTRIP), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both 0, a read of the device returns at once with what is there, so the
    // waiting that Read does has to come from the port's own timing.
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);

    // A second Open touches nothing: a setting changed behind its back stays.
    termios changed = line;
    // 5 is a marker: had the second Open configured the line again, VMIN would be back at 0.
    changed.c_cc[VMIN] = 5;
    ASSERT_EQ(tcsetattr(pty.SlaveFd(), TCSANOW, &changed), 0);
    port.Open();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(LineOf(pty).c_cc[VMIN], 5);
}

TEST(CommPortOpen, BaudRateChangesWhileOpenOrIsRefusedKeepingTheOldOne) {
    TPty pty;
    TCommPort port;
    port.SetPort(pty.SlavePath());
    port.Open();

    port.SetBaudRate(115200);
    EXPECT_EQ(port.GetBaudRate(), 115200);
    termios line = LineOf(pty);
    EXPECT_EQ(cfgetospeed(&line), speed_t(B115200));

    // A closed port stores 12345 unchecked, but an open one has to apply it at once. The refusal
    // must leave 115200 both in the port's stored setting and on the line.
    EXPECT_EQ(Thrown([&] { port.SetBaudRate(12345); }).Code, ceSetBaudRate);
    EXPECT_EQ(port.GetBaudRate(), 115200);
    EXPECT_TRUE(port.IsOpen());
    line = LineOf(pty);
    EXPECT_EQ(cfgetospeed(&line), speed_t(B115200));

    // The name must go on matching the device that is open, so a new one is refused until the port
    // is closed.
    const ECommError renamed = Thrown([&] { port.SetPort("COM2"); });
    EXPECT_EQ(renamed.Code, cePortChangeWhileOpen);
    EXPECT_EQ(port.GetPort(), pty.SlavePath());
}

TEST(CommPortOpen, FailuresReleaseTheDeviceAndALaterOpenStartsAgain) {
    TPty pty;
    struct TCase {
        std::string Path;
        std::int32_t Rate;
        std::uint8_t Code;
        int Errno;
    };
    // Each case gets one step further into Open: no such file, then a file that is no terminal and
    // has no settings to read, then a real terminal that does not take the rate.
    const TCase cases[] = {
        {"/nonexistent/ttyUSB9", 9600, ceOpenFailed, ENOENT},
        {"/dev/null", 9600, ceGetStateFailed, ENOTTY},
        {pty.SlavePath(), 12345, ceSetStateFailed, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        TCommPort port;
        port.SetPort(c.Path);
        port.SetBaudRate(c.Rate);
        // Counted once the terminal and the port object exist, so an equal count afterwards means
        // that Open closed what it had opened. In the last two cases the failure comes after the
        // device was opened.
        const int before = OpenDescriptorCount();
        const ECommError error = Thrown([&] { port.Open(); });
        EXPECT_EQ(error.Code, c.Code);
        EXPECT_EQ(error.SystemError, std::uint32_t(c.Errno));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(OpenDescriptorCount(), before);
    }

    // The refused rate left nothing behind: the same port opens at a good one.
    TCommPort port;
    port.SetPort(pty.SlavePath());
    port.SetBaudRate(12345);
    EXPECT_EQ(Thrown([&] { port.Open(); }).Code, ceSetStateFailed);
    port.SetBaudRate(4800);
    EXPECT_NO_THROW(port.Open());
    EXPECT_TRUE(port.IsOpen());
}

TEST(CommPortOpen, ASecondHolderIsRefusedUntilTheFirstCloses) {
    TPty pty;
    TCommPort first;
    TCommPort second;
    first.SetPort(pty.SlavePath());
    second.SetPort(pty.SlavePath());
    first.Open();

    // Both ports live in one process, so the hold must work between two descriptors of the same
    // process. A record lock of fcntl belongs to the process and would let the second port in.
    const ECommError error = Thrown([&] { second.Open(); });
    EXPECT_EQ(error.Code, ceOpenFailed);
    EXPECT_EQ(error.SystemError, std::uint32_t(EBUSY));
    EXPECT_FALSE(second.IsOpen());

    first.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_NO_THROW(second.Open());
    EXPECT_TRUE(second.IsOpen());
}

TEST(CommPortOpen, AnotherProgramsLockKeepsThePortOut) {
    TPty pty;
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A flock belongs to the open file and not to the process, so this descriptor can stand for
    // another program. Such a lock is advisory: it keeps out only those who ask for it, which Open
    // therefore has to do.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    TCommPort port;
    port.SetPort(pty.SlavePath());
    EXPECT_EQ(Thrown([&] { port.Open(); }).Code, ceOpenFailed);
    ::close(other);
    EXPECT_NO_THROW(port.Open());
}

// Gives each test a fresh terminal with an open port on it. Port is declared after Pty and so is
// destroyed first, while its terminal still exists.
class CommPortLine : public ::testing::Test {
protected:
    void SetUp() override {
        Port.SetPort(Pty.SlavePath());
        Port.Open();
    }

    // Reads count bytes through the port, however the line splits them.
    std::vector<std::uint8_t> ReadThrough(std::size_t count) {
        std::vector<std::uint8_t> got;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // One Read may end at a pause in the input, so the loop goes on until the count is
        // reached. After 5 seconds it returns what it has, and the caller must check the size.
        while (got.size() < count && Clock::now() < deadline) {
            // The buffer has room for just the missing bytes, so nothing beyond count is taken: if
            // 100 of 256 have come, the next Read asks for 156.
            std::vector<std::uint8_t> buffer(count - got.size());
            const auto n = Port.Read(buffer);
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        }
        return got;
    }

    TPty Pty;
    TCommPort Port;
};

TEST_F(CommPortLine, EveryByteValuePassesUnchangedBothWays) {
    std::string all(256, '\0');
    // The count is kept in a char; where char is signed it wraps from 127 to -128, which has the
    // same bits as 128, so the bytes still run from 0 to 255.
    std::iota(all.begin(), all.end(), char(0));
    Pty.Send(all);
    const auto in = ReadThrough(256);
    ASSERT_EQ(in.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(in[i], i) << "byte " << i;

    // Write stops at NUL, so every other value goes out.
    const std::string nonNul = all.substr(1);
    EXPECT_TRUE(Port.Write(nonNul));
    EXPECT_EQ(Pty.Receive(nonNul.size()), nonNul);
}

TEST_F(CommPortLine, WriteStopsAtTheFirstNulAndAnEmptyTextSendsNothing) {
    // The length 5 is given because a plain literal would already end at the NUL. Write sends ab,
    // leaves out the rest and still returns true.
    EXPECT_TRUE(Port.Write(std::string_view("ab\0cd", 5)));
    EXPECT_TRUE(Port.Write(""));
    // The mark shows that nothing came between: a stray NUL, c or d would take its place among the
    // three bytes received.
    EXPECT_TRUE(Port.Write("!"));
    EXPECT_EQ(Pty.Receive(3), "ab!");
}

TEST_F(CommPortLine, ReadEndsAfterAPauseOrTheTotalTimeOutAndMarksTheEnd) {
    // Nothing comes: 0 after count x 1 ms + 250 ms, with the end marked.
    std::uint8_t empty[10];
    std::fill(std::begin(empty), std::end(empty), 0xEE);
    const auto start = Clock::now();
    EXPECT_EQ(Port.Read(empty), 0u);
    // For ten bytes the time-out is 10 x 1 ms + 250 ms = 260 ms.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(260));
    EXPECT_EQ(empty[0], 0);
    // The fill value is still here, so the end mark is a single byte.
    EXPECT_EQ(empty[1], 0xEE);

    // Four bytes of ten: the pause after them ends the read well before the
    // 1,250 ms total, and the fifth byte becomes 0.
    std::uint8_t some[1000];
    std::fill(std::begin(some), std::end(some), 0xEE);
    Pty.Send("wxyz");
    // Waits until the four bytes are in the queue, so that the Read below starts with them and
    // what it waits for is the pause after them.
    while (Port.BytesInQueue() < 4) {
    }
    const auto pauseStart = Clock::now();
    EXPECT_EQ(Port.Read(some), 4u);
    // 1000 ms lies below the total of 1,250 ms, so a read that ran on to its total time-out would
    // fail here.
    EXPECT_LT(Clock::now() - pauseStart, std::chrono::milliseconds(1000));
    EXPECT_EQ(std::string(some, some + 4), "wxyz");
    EXPECT_EQ(some[4], 0);
    EXPECT_EQ(some[5], 0xEE);

    // A full read writes nothing past its end.
    std::uint8_t exact[5];
    std::fill(std::begin(exact), std::end(exact), 0xEE);
    Pty.Send("1234");
    // The span covers four of the five bytes; an end mark written after a full read would land in
    // the fifth and show below.
    EXPECT_EQ(Port.Read(std::span(exact, 4)), 4u);
    EXPECT_EQ(std::string(exact, exact + 4), "1234");
    EXPECT_EQ(exact[4], 0xEE);
}

TEST_F(CommPortLine, TheQueueTakesMoreThanTheTtyHoldsUpToItsSizeKeepingTheOrder) {
    std::string data(InputQueueSize + 40000, '\0');
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(417);
    for (char& byte : data)
        byte = char(random());
    // Sent from a thread of its own, so that bytes for which queue and tty have no room can wait
    // until the main thread reads.
    std::thread writer([&] { Pty.Send(data); });
    // Without a Read, the queue fills from the tty until it is full.
    std::uint32_t queued = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The deadline turns a queue that never fills into a failed expectation instead of an endless
    // loop.
    while (queued < InputQueueSize && Clock::now() < deadline)
        queued = std::max(queued, Port.BytesInQueue());
    EXPECT_EQ(queued, InputQueueSize);
    // Asking once more with input still waiting must not push the queue past its size.
    EXPECT_EQ(Port.BytesInQueue(), InputQueueSize);

    // The queue is read first; the rest follows in order.
    std::vector<std::uint8_t> first(InputQueueSize);
    ASSERT_EQ(Port.Read(first), InputQueueSize);
    const auto rest = ReadThrough(data.size() - InputQueueSize);
    // Joined only after the rest has been read, because the writer may be waiting for room until
    // then.
    writer.join();
    std::string got(first.begin(), first.end());
    got.append(rest.begin(), rest.end());
    EXPECT_EQ(got.size(), data.size());
    // The strings are compared inside EXPECT_TRUE so that a failure does not print them whole; the
    // size check above tells lost bytes from reordered ones.
    EXPECT_TRUE(got == data) << "bytes lost or reordered";
}

TEST_F(CommPortLine, AnotherReaderOfTheDeviceIsReportedAsSuchNeverAsAHangUp) {
    // The test's own descriptor of the slave stands for a program that opened
    // the device before the port and reads it too, without a lock. Bytes come
    // one at a time, so that most of them are fought over.
    std::atomic<bool> stop = false;
    std::thread otherReader([&] {
        while (!stop) {
            char byte = 0;
            // The port has set VMIN and VTIME to 0 on this terminal, so the call returns even when
            // nothing is there and the loop gets to see stop.
            [[maybe_unused]] const auto n = ::read(Pty.SlaveFd(), &byte, 1);
        }
    });
    std::thread instrument([&] {
        while (!stop) {
            Pty.Send("x");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::optional<ECommError> failure;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!failure && Clock::now() < deadline) {
        try {
            // Asks for as many bytes as the port has just reported, so that bytes taken in between
            // are missed. At least 1 is asked for, because an empty buffer would read nothing.
            std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(Port.BytesInQueue(), 1));
            Port.Read(buffer);
        } catch (const ECommError& error) {
            failure = error;
        }
    }
    stop = true;
    instrument.join();
    otherReader.join();
    ASSERT_TRUE(failure.has_value()) << "the other reader never took a byte the port saw";
    EXPECT_EQ(failure->Code, ceSharedInput) << SystemReason(*failure);
    EXPECT_EQ(SystemReason(*failure), "another program is reading from this port too and took "
                                      "some of the received bytes; close that program, then "
                                      "connect again");
    // The line itself is fine.
    EXPECT_TRUE(Port.Write("still here"));
    EXPECT_EQ(Pty.Receive(10), "still here");
}

TEST_F(CommPortLine, AWriteTheLineCannotTakeFailsAfterItsTimeOut) {
    // Nobody reads the master: the line fills, and the write that no longer
    // fits gives up after length x 1 ms + 250 ms instead of passing for sent.
    const std::string block(1024, 'x');
    // The bound of 1000 blocks, about 1 MB, ends the test if the line goes on taking data.
    for (int i = 0; i < 1000; ++i) {
        // Taken anew for each block, so the time checked below is that of the failing write alone.
        const auto start = Clock::now();
        try {
            Port.Write(block);
        } catch (const ECommError& error) {
            EXPECT_EQ(error.Code, ceWriteFailed);
            EXPECT_EQ(error.SystemError, std::uint32_t(ETIMEDOUT));
            EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1024 + 250));
            EXPECT_TRUE(Port.IsOpen());
            return;
        }
    }
    FAIL() << "the line never filled";
}

TEST_F(CommPortLine, AHangUpIsAFailureNeverASilentZero) {
    std::uint32_t got = 0;
    std::optional<ECommError> readError;
    std::thread reader([&] {
        std::uint8_t buffer[4000];
        try {
            got = Port.Read(buffer); // would take 4.25 s if nothing came
        } catch (const ECommError& error) {
            readError = error;
        }
    });
    // The hang-up may come before or during the Read on the other thread; either way Read must
    // throw instead of returning 0.
    Pty.HangUp();
    reader.join();
    // The join has ended the reader thread, so got and readError can be read here without a lock.
    ASSERT_TRUE(readError.has_value()) << "read returned " << got;
    EXPECT_EQ(readError->Code, ceReadFailed);
    EXPECT_EQ(readError->SystemError, std::uint32_t(EIO));

    // The same hang-up is reported under the code of the call that met it: reading, status or
    // writing.
    const ECommError status = Thrown([&] { Port.BytesInQueue(); });
    EXPECT_EQ(status.Code, ceStatusFailed);
    EXPECT_EQ(SystemReason(status), "Input/output error");
    EXPECT_EQ(Thrown([&] { Port.Write("\r"); }).Code, ceWriteFailed);

    // Failures leave the port open; Close releases it.
    EXPECT_TRUE(Port.IsOpen());
    EXPECT_NO_THROW(Port.Close());
    EXPECT_FALSE(Port.IsOpen());
}

} // namespace
} // namespace lm417
