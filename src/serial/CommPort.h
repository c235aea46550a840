#pragma once
// TCommPort: the program's only access to the serial line, over POSIX termios.
//
// One instance, the receiver's own (TBackgroundCommThread), reached only
// through its commands. The receiver's thread reads the line (BytesInQueue,
// Read; between passes BytesInQueue alone, which takes what the tty holds),
// looks at it (LineCounters, and Descriptor to sleep on), and reads the
// port's name, rate and device for its reports. The user-interface thread
// opens, closes and reconfigures the port only while that thread waits at its
// pause point or has ended, so nothing the thread reads changes under it;
// meanwhile it only reads the settings and writes. The device accepts one
// writer and one reader at once, so Write needs no lock either.
//
// Every failure throws ECommError by value; the port never shows, logs or retries.
// The descriptor is non-blocking and the line raw with VMIN = VTIME = 0; the
// read and write time-outs below are kept by poll() loops, so no call can hang.
//
// Linux keeps at most 4,095 readable bytes on a tty, so BytesInQueue drains
// the tty into a buffer of the input queue's size (Drained) and counts that;
// Read serves from it first. The receiver reads exactly what BytesInQueue
// counted at its pass, so Drained empties with each pass, and Read's time-outs only
// matter to a caller that asks for more than was counted (the tests of this
// class). A read() that returns 0 only means the tty is empty:
// a hang-up is taken from what says so (EIO, POLLHUP, POLLERR). Bytes that the
// tty counted and then no longer held were taken by another process reading
// the same device; that is reported as ceSharedInput.

#include "Wording.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lm417 {

constexpr std::uint8_t ceSetBaudRate = 1;
constexpr std::uint8_t cePortChangeWhileOpen = 6;
constexpr std::uint8_t ceNotOpen = 7;
constexpr std::uint8_t ceOpenFailed = 8;
constexpr std::uint8_t ceWriteFailed = 9;
constexpr std::uint8_t ceReadFailed = 10;
constexpr std::uint8_t ceCloseFailed = 11;
constexpr std::uint8_t ceGetStateFailed = 14;
constexpr std::uint8_t ceSetStateFailed = 15;
// Linux has no driver queue sizes or time-outs to set: these two stay defined
// for their numbers' sake and are never thrown.
constexpr std::uint8_t ceSetupFailed = 16;
constexpr std::uint8_t ceSetTimeoutsFailed = 17;
constexpr std::uint8_t ceStatusFailed = 18;
// Another process reads the same device and took received bytes.
constexpr std::uint8_t ceSharedInput = 19;

// The input queue asked for: what BytesInQueue drains and counts at most.
constexpr std::size_t InputQueueSize = 163840;

// Read and write time-outs, in milliseconds.
constexpr int ReadIntervalTimeout = 15;
constexpr int ReadTotalTimeoutMultiplier = 1;
constexpr int ReadTotalTimeoutConstant = 250;
constexpr int WriteTotalTimeoutMultiplier = 1;
constexpr int WriteTotalTimeoutConstant = 250;

// The driver's running totals of line faults for one port.
struct TLineCounters {
    std::uint32_t Overrun = 0;       // bytes the UART's own buffer lost
    std::uint32_t BufferOverrun = 0; // bytes the driver's buffer lost
    std::uint32_t Frame = 0;
    std::uint32_t Parity = 0;
    std::uint32_t Break = 0;
};

// Made from a code alone; reads errno while being made.
struct ECommError {
    explicit ECommError(std::uint8_t code);
    ECommError(std::uint8_t code, std::uint32_t systemError)
        : Code(code), SystemError(systemError) {}

    std::uint8_t Code;
    std::uint32_t SystemError;
};

// "Permission denied", "Device or resource busy", ... for an ECommError; for
// ceSharedInput, which has no system error, what happened in plain words,
// worded as Wording.h describes (context "CommPort").
std::string SystemReason(const ECommError& error, const TTranslate& translate = {});

class TCommPort {
public:
    TCommPort();
    ~TCommPort();
    TCommPort(const TCommPort&) = delete;
    TCommPort& operator=(const TCommPort&) = delete;

    void Open();
    void Close();
    bool IsOpen() const { return Open_; }

    void SetBaudRate(std::int32_t rate);
    std::int32_t GetBaudRate() const { return BaudRate; }
    void SetPort(std::string name);
    std::string GetPort() const { return PortName; }
    // The device that PortName resolved to at the last Open, for messages;
    // empty when nothing stood for it.
    std::string Device() const { return DevicePath; }
    // The ports folder's link that named that device; empty when none did.
    std::string Link() const { return LinkPath; }
    // Where Open finds dev, sys and proc to resolve a COM name ("/"); tests
    // point it at a tree of their own.
    void SetSystemRoot(std::filesystem::path root) { SystemRoot = std::move(root); }

    // Writes text up to, not including, its first NUL byte. Returns true. A
    // write that the time-out cuts short throws ceWriteFailed (ETIMEDOUT):
    // bytes that never left must not pass for sent.
    bool Write(std::string_view text);
    // Up to buffer.size() bytes, from Drained first, then from the line
    // under the read time-outs; after bytes from Drained, only the interval
    // time-out is waited. Sets the byte after a short read to 0. Returns the
    // count read. A hang-up throws ceReadFailed, and bytes taken by another
    // reader ceSharedInput, unless bytes came first: those are returned and
    // the next call throws.
    std::uint32_t Read(std::span<std::uint8_t> buffer);
    // Moves what the tty holds into Drained, without waiting, until the tty
    // is empty or Drained holds InputQueueSize bytes; returns Drained's count.
    // A failure met on the way is thrown once those bytes have been read.
    std::uint32_t BytesInQueue();
    // The driver's fault counters; nothing when the port is closed or its
    // driver keeps none (a pseudo-terminal, many USB adapters).
    std::optional<TLineCounters> LineCounters() const noexcept;
    // The open descriptor, for a receiver that sleeps until the line has
    // bytes (poll); -1 while closed. Not to read from: Drained would miss them.
    int Descriptor() const { return Handle; }

private:
    void Release() noexcept;
    std::size_t DrainedCount() const { return DrainedEnd - DrainedBegin; }
    std::size_t TakeDrained(std::span<std::uint8_t> buffer);
    void DrainTty(std::size_t counted);
    void ThrowPendingFailure();
    void DropInput() noexcept;
    // Closes the handle of an open port, as Close and Release both do; the
    // errno of a failed close() (it frees the handle all the same), else 0.
    int CloseHandle() noexcept;

    bool Open_ = false;
    std::string PortName = "COM1";
    std::int32_t BaudRate = 9600;
    std::string DevicePath;
    std::string LinkPath;
    std::filesystem::path SystemRoot = "/";
    int Handle = -1;
    // What BytesInQueue took from the tty and Read has not handed out yet:
    // bytes [DrainedBegin, DrainedEnd) of Drained, allocated at Open.
    std::vector<std::uint8_t> Drained;
    std::size_t DrainedBegin = 0;
    std::size_t DrainedEnd = 0;
    // A failure met while bytes were still to be read.
    std::optional<ECommError> PendingFailure;
};

} // namespace lm417
