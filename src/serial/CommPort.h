#pragma once
// TCommPort: the program's only access to the serial line, over POSIX termios.
//
// One instance, held by the receiver. The receiver thread calls BytesInQueue and
// Read; everything else runs on the user-interface thread, which opens, closes
// and reconfigures the port only while the receiver is paused. The device
// accepts one writer and one reader at once, so Write needs no lock either.
//
// Every failure throws ECommError by value; the port never shows, logs or retries.
// The descriptor is non-blocking and the line raw with VMIN = VTIME = 0; the
// read and write time-outs below are kept by poll() loops, so no call can hang.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Read and write time-outs, in milliseconds.
constexpr int ReadIntervalTimeout = 15;
constexpr int ReadTotalTimeoutMultiplier = 1;
constexpr int ReadTotalTimeoutConstant = 250;
constexpr int WriteTotalTimeoutMultiplier = 1;
constexpr int WriteTotalTimeoutConstant = 250;

// Made from a code alone; reads errno while being made.
struct ECommError {
    explicit ECommError(std::uint8_t code);
    ECommError(std::uint8_t code, std::uint32_t systemError)
        : Code(code), SystemError(systemError) {}

    std::uint8_t Code;
    std::uint32_t SystemError;
};

// "Permission denied", "Device or resource busy", ... for an ECommError.
std::string SystemReason(const ECommError& error);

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
    // The device that PortName resolved to at the last Open, for messages.
    std::string Device() const { return DevicePath; }

    // Writes text up to, not including, its first NUL byte. Returns true. A
    // write that the time-out cuts short throws ceWriteFailed (ETIMEDOUT):
    // bytes that never left must not pass for sent.
    bool Write(std::string_view text);
    // Up to buffer.size() bytes under the read time-outs; sets the byte after a
    // short read to 0. Returns the count read. A hang-up throws ceReadFailed,
    // unless bytes came first: those are returned and the next call throws.
    std::uint32_t Read(std::span<std::uint8_t> buffer);
    // Bytes received and not read yet (at most about 4 KB on Linux).
    std::uint32_t BytesInQueue();

private:
    void ApplyLine(std::int32_t rate) const;
    void Release() noexcept;

    bool Open_ = false;
    std::string PortName = "COM1";
    std::int32_t BaudRate = 9600;
    std::string DevicePath;
    int Handle = -1;
};

} // namespace lm417
