/*
 * Drives one serial line through POSIX termios: takes exclusive hold of the device, sets it to raw
 * 8N1 and moves bytes with non-blocking calls, waiting only in poll() against a deadline. Received
 * bytes go from the tty into Drained when their count is asked for, and Read empties Drained
 * before it turns to the line. A failure met while receiving waits in PendingFailure until the
 * bytes before it have been handed out, then is thrown once. Reading, writing and counting bytes
 * need a successful Open first; closing clears both the buffered bytes and the waiting failure.
 */
#include "CommPort.h"

#include "PortNames.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace lm417 {
namespace {

using Clock = std::chrono::steady_clock;

// The B constants are codes, not rates, so a table is needed to match them. A rate it lacks, such
// as 14400, gives nothing, which SetLine turns into EINVAL.
std::optional<speed_t> SpeedFor(std::int32_t rate) {
    struct TRate {
        std::int32_t Bits;
        speed_t Speed;
    };
    static constexpr TRate rates[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& r : rates)
        if (r.Bits == rate)
            return r.Speed;
    return std::nullopt;
}

// Puts the line into raw 8N1 at rate over the driver's settings in base and
// reads it back, since tcsetattr succeeds when any part of a change took.
// Returns false with errno set when the line refuses.
bool SetLine(int fd, termios line, std::int32_t rate) {
    const auto speed = SpeedFor(rate);
    if (!speed) {
        errno = EINVAL;
        return false;
    }
    // cfmakeraw leaves the second stop bit, RTS/CTS, IXOFF and IXANY as they were, so they are
    // cleared by hand. Without CREAD no bytes would arrive; CLOCAL makes the port ignore the modem
    // lines.
    cfmakeraw(&line);
    line.c_iflag &= ~tcflag_t(IXOFF | IXANY | INPCK);
    line.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= tcflag_t(CS8 | CLOCAL | CREAD);
    // With both at 0, read() on an empty tty returns 0 at once; DrainTty takes that as the end of
    // what there is.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (cfsetispeed(&line, *speed) != 0 || cfsetospeed(&line, *speed) != 0)
        return false;
    if (tcsetattr(fd, TCSANOW, &line) != 0)
        return false;
    termios now{};
    if (tcgetattr(fd, &now) != 0)
        return false;
    const bool took = cfgetospeed(&now) == *speed && cfgetispeed(&now) == *speed &&
                      (now.c_cflag & CSIZE) == CS8 && (now.c_cflag & (PARENB | CSTOPB)) == 0 &&
                      (now.c_lflag & (ICANON | ECHO | ISIG)) == 0 && now.c_cc[VMIN] == 0 &&
                      now.c_cc[VTIME] == 0;
    if (!took)
        errno = EINVAL;
    return took;
}

// Milliseconds left until deadline for poll(), rounded up; 0 once it passed.
int MsUntil(Clock::time_point deadline) {
    // Rounding up turns 0.3 ms into 1: a 0 would make the callers give up before the deadline. The
    // upper limit keeps the value inside an int, and the lower one keeps it from going negative,
    // which poll() takes as wait for ever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1'000'000'000));
}

// A device on its way to being opened: released again unless kept.
class TOpening {
public:
    explicit TOpening(int fd) : Fd(fd) {}
    ~TOpening() {
        if (!Fd.IsOpen())
            return;
        const int saved = errno;
        ::ioctl(Fd.Get(), TIOCNXCL);
        errno = saved;
    }
    TOpening(const TOpening&) = delete;
    TOpening& operator=(const TOpening&) = delete;
    int Keep() { return Fd.Release(); }

private:
    TUniqueFd Fd;
};

} // namespace

ECommError::ECommError(std::uint8_t code) : Code(code), SystemError(std::uint32_t(errno)) {}

std::string SystemReason(const ECommError& error, const TTranslate& translate) {
    if (error.Code == ceSharedInput)
        return Words(translate,
                     QT_TRANSLATE_NOOP("Serial",
                                       "another program is reading from this port too and took "
                                       "some of the received bytes; close that program, then "
                                       "connect again"),
                     {});
    return std::generic_category().message(int(error.SystemError));
}

TCommPort::TCommPort() = default;

TCommPort::~TCommPort() {
    Release();
}

// Open_ and Handle are set last, so a throw on the way leaves the port closed. DevicePath and
// LinkPath are renewed before the device is touched, so that a message can name what was tried.
void TCommPort::Open() {
    if (Open_)
        return;
    TPortFolders folders = DefaultPortFolders();
    folders.Root = SystemRoot;
    TResolvedPort resolved = ResolvePort(PortName, folders);
    DevicePath = std::move(resolved.Device);
    LinkPath = std::move(resolved.Link);
    if (DevicePath.empty())
        throw ECommError(ceOpenFailed, ENOENT);
    // O_NONBLOCK keeps open() from waiting for a carrier signal as well as read() and write() from
    // blocking; O_NOCTTY keeps the tty from becoming the program's controlling terminal.
    const int fd = ::open(DevicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ECommError(ceOpenFailed);
    TOpening opening(fd);
    // flock first: unlike TIOCEXCL it also keeps out a second program run as root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw ECommError(ceOpenFailed, std::uint32_t(errno == EWOULDBLOCK ? EBUSY : errno));
    // A driver that doesn't know the request answers ENOTTY or EINVAL; the flock then guards the
    // port by itself.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL)
        throw ECommError(ceOpenFailed);
    termios line{};
    if (tcgetattr(fd, &line) != 0)
        throw ECommError(ceGetStateFailed);
    if (!SetLine(fd, line, BaudRate))
        throw ECommError(ceSetStateFailed);
    // Linux has no queue sizes or driver time-outs to set (ceSetupFailed and
    // ceSetTimeoutsFailed never occur); Read and Write keep the time-outs.
    Drained.resize(InputQueueSize);
    // Kept only after the resize, which can throw: until here opening still owns the descriptor
    // and would release it.
    Handle = opening.Keep();
    Open_ = true;
}

void TCommPort::Release() noexcept {
    CloseHandle();
}

void TCommPort::Close() {
    if (const int error = CloseHandle(); error != 0)
        throw ECommError(ceCloseFailed, std::uint32_t(error));
}

int TCommPort::CloseHandle() noexcept {
    if (!Open_)
        return 0;
    // Exclusive use would otherwise outlive us while another process holds the tty.
    ::ioctl(Handle, TIOCNXCL);
    const int result = ::close(Handle);
    const int error = result == 0 ? 0 : (errno != 0 ? errno : EIO);
    // Linux frees the descriptor even when close() reports an error; keeping
    // it would let a later Close hit whatever file reuses the number.
    Handle = -1;
    Open_ = false;
    // Bytes and a failure from this session must not turn up after the next Open.
    DropInput();
    return error;
}

void TCommPort::SetBaudRate(std::int32_t rate) {
    // A closed port only stores the rate, unchecked: an unsupported one fails at the next Open,
    // with ceSetStateFailed and EINVAL.
    if (!Open_) {
        BaudRate = rate;
        return;
    }
    termios previous{};
    if (tcgetattr(Handle, &previous) != 0)
        throw ECommError(ceSetBaudRate);
    if (!SetLine(Handle, previous, rate)) {
        // Made before the restoring tcsetattr, which could overwrite the errno that SetLine left.
        // The old settings go back because a refused change may have taken in part; BaudRate keeps
        // its old value.
        const ECommError error(ceSetBaudRate);
        tcsetattr(Handle, TCSANOW, &previous);
        throw error;
    }
    BaudRate = rate;
}

void TCommPort::SetPort(std::string name) {
    if (Open_)
        throw ECommError(cePortChangeWhileOpen);
    PortName = std::move(name);
}

bool TCommPort::Write(std::string_view text) {
    if (!Open_)
        throw ECommError(ceNotOpen);
    text = text.substr(0, text.find('\0'));
    // 1 ms a byte plus 250: 100 bytes get 350 ms. The deadline covers the whole text and isn't
    // extended by progress.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(std::int64_t(WriteTotalTimeoutMultiplier) *
                                                     std::int64_t(text.size()) +
                                                 WriteTotalTimeoutConstant);
    while (!text.empty()) {
        const ssize_t n = ::write(Handle, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(std::size_t(n));
            continue;
        }
        // EAGAIN means the driver has no room, so the loop waits; bytes it already took are not
        // called back if time runs out.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw ECommError(ceWriteFailed);
        const int left = MsUntil(deadline);
        if (left == 0)
            throw ECommError(ceWriteFailed, ETIMEDOUT);
        pollfd p{Handle, POLLOUT, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno != EINTR)
            throw ECommError(ceWriteFailed);
        if (ready > 0 && (p.revents & POLLOUT) == 0)
            throw ECommError(ceWriteFailed, EIO);
    }
    return true;
}

std::uint32_t TCommPort::Read(std::span<std::uint8_t> buffer) {
    if (!Open_)
        throw ECommError(ceNotOpen);
    const std::size_t count = buffer.size();
    const auto start = Clock::now();
    // Asking for 100 bytes gives 350 ms in all. If 3 come after 40 ms, the next limit is 55 ms, 15
    // after the last byte; each later arrival moves it, but not past 350.
    const auto total = start + std::chrono::milliseconds(std::int64_t(ReadTotalTimeoutMultiplier) *
                                                             std::int64_t(count) +
                                                         ReadTotalTimeoutConstant);
    std::size_t got = TakeDrained(buffer);
    // Drained bytes count as just received: more may follow within the interval.
    Clock::time_point last = start;
    while (got < count && !PendingFailure) {
        const auto limit =
            got == 0 ? total
                     : std::min(total, last + std::chrono::milliseconds(ReadIntervalTimeout));
        const int left = MsUntil(limit);
        if (left == 0)
            break;
        pollfd p{Handle, POLLIN, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready < 0) {
            if (errno != EINTR)
                PendingFailure = ECommError(ceReadFailed);
            continue;
        }
        if (ready == 0)
            continue;
        const bool hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        // A hang-up with POLLIN may still have bytes to fetch, so only one without it fails at
        // once.
        if ((p.revents & POLLIN) == 0) {
            PendingFailure = ECommError(ceReadFailed, EIO);
            continue;
        }
        const ssize_t n = ::read(Handle, buffer.data() + got, count - got);
        if (n > 0) {
            got += std::size_t(n);
            last = Clock::now();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            PendingFailure = ECommError(ceReadFailed);
        } else if (n == 0) {
            // Readable, yet empty: the line hung up, or another reader was first.
            PendingFailure = hungUp ? ECommError(ceReadFailed, EIO) : ECommError(ceSharedInput, 0);
        }
    }
    if (got == 0)
        ThrowPendingFailure();
    if (got < count)
        buffer[got] = 0;
    return std::uint32_t(got);
}

std::uint32_t TCommPort::BytesInQueue() {
    if (!Open_)
        throw ECommError(ceNotOpen);
    // While a failure waits, the tty is left alone. With 12 bytes drained before it, this returns
    // 12, Read hands them out, and the next call throws.
    if (!PendingFailure) {
        // A hung-up tty fails here with EIO. Linux latches no line errors that
        // would stop reading, so there is nothing to clear. Nothing counted:
        // an idle pass costs this one call.
        int counted = 0;
        if (::ioctl(Handle, FIONREAD, &counted) != 0)
            PendingFailure = ECommError(ceStatusFailed);
        else if (counted > 0)
            DrainTty(std::size_t(counted));
    }
    if (DrainedCount() == 0)
        ThrowPendingFailure();
    return std::uint32_t(DrainedCount());
}

std::optional<TLineCounters> TCommPort::LineCounters() const noexcept {
    serial_icounter_struct counts{};
    if (!Open_ || ::ioctl(Handle, TIOCGICOUNT, &counts) != 0)
        return std::nullopt;
    const auto count = [](int value) { return std::uint32_t(value); };
    return TLineCounters{count(counts.overrun), count(counts.buf_overrun), count(counts.frame),
                         count(counts.parity), count(counts.brk)};
}

std::size_t TCommPort::TakeDrained(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min(buffer.size(), DrainedCount());
    std::copy_n(Drained.begin() + std::ptrdiff_t(DrainedBegin), n, buffer.begin());
    DrainedBegin += n;
    if (DrainedBegin == DrainedEnd)
        DrainedBegin = DrainedEnd = 0;
    return n;
}

void TCommPort::DrainTty(std::size_t counted) {
    // Moves the unread rest to the front to free the space behind it: with 60 of 100 bytes taken,
    // 40 move and the range becomes [0, 40).
    if (DrainedBegin > 0) {
        std::copy(Drained.begin() + std::ptrdiff_t(DrainedBegin),
                  Drained.begin() + std::ptrdiff_t(DrainedEnd), Drained.begin());
        DrainedEnd -= std::exchange(DrainedBegin, 0);
    }
    std::size_t taken = 0;
    // A full Drained ends the loop without the check below, since the tty may still hold the
    // missing bytes; they stay there for a later call.
    while (DrainedEnd < Drained.size()) {
        const ssize_t n = ::read(Handle, Drained.data() + DrainedEnd, Drained.size() - DrainedEnd);
        if (n > 0) {
            DrainedEnd += std::size_t(n);
            taken += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            PendingFailure = ECommError(ceReadFailed);
            return;
        }
        // Empty. Reading adds to what was counted, so less than that means
        // another reader took the difference, unless the line hung up meanwhile.
        if (taken < counted) {
            // Say 50 were counted and 30 taken: 20 are gone. The poll with no wait tells a hang-up
            // from another reader.
            pollfd p{Handle, POLLIN, 0};
            const bool hungUp =
                ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            PendingFailure = hungUp ? ECommError(ceReadFailed, EIO) : ECommError(ceSharedInput, 0);
        }
        return;
    }
}

void TCommPort::ThrowPendingFailure() {
    // Cleared as it is thrown, so one failure is reported once and the next call tries the line
    // again.
    if (PendingFailure)
        throw *std::exchange(PendingFailure, std::nullopt);
}

void TCommPort::DropInput() noexcept {
    DrainedBegin = DrainedEnd = 0;
    PendingFailure.reset();
}

} // namespace lm417
