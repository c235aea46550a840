// lm417-sim: a simulated instrument on a pseudo-terminal, for tests, the demo
// and development without hardware. It links a port name to the terminal,
// shows what the program sends, and answers with a transfer or a stream.

#include "FileCloser.h"
#include "Pacer.h"
#include "Printable.h"
#include "SampleData.h"
#include "SignalPipe.h"
#include "SimOptions.h"
#include "TransferSender.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

using lm417::sim::TPacer;
using lm417::sim::TSimOptions;
using lm417::sim::TTransferSender;
using lm417::sim::TTrigger;
namespace fs = std::filesystem;

// The link to the terminal: made at start, removed at the end unless someone
// else has pointed it elsewhere meanwhile. Whatever is at its place already,
// such as a user's link pinning COM1 to an adapter, stays as it is: the
// simulator refuses to start rather than replace it.
class TLink {
public:
    TLink(fs::path path, const std::string& target) : Path(std::move(path)), Target(target) {
        if (Path.has_parent_path())
            fs::create_directories(Path.parent_path());
        std::error_code ec;
        fs::create_symlink(Target, Path, ec);
        if (ec == std::errc::file_exists)
            throw std::runtime_error(InTheWay());
        if (ec)
            throw fs::filesystem_error("cannot make the link", Path, ec);
    }
    ~TLink() {
        std::error_code ec;
        if (fs::read_symlink(Path, ec) == Target)
            fs::remove(Path, ec);
    }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

private:
    std::string InTheWay() const {
        std::error_code ec;
        const fs::path old = fs::read_symlink(Path, ec);
        const std::string what = ec ? "" : " (a link to " + old.string() + ")";
        return Path.string() + " is there already" + what +
               "; this simulator did not make it and leaves it as it is. Use another port "
               "(--port COM2) or --link PATH, or remove it yourself if it is a leftover.";
    }

    fs::path Path;
    fs::path Target;
};

// What goes out: the transfer, or stream lines on demand.
class TOutgoing {
public:
    TOutgoing(std::string transfer, bool stream, std::optional<std::size_t> lineLength)
        : Transfer(std::move(transfer)), Stream(stream), Lines(lineLength) {}

    // An instrument does not start a transfer in the middle of another: a
    // trigger while one is going out does nothing.
    void Trigger(bool& started) {
        started = Empty();
        if (!started)
            return;
        if (Stream)
            Streaming = true;
        else
            Pending += Transfer;
    }
    bool Empty() const { return !Streaming && Offset == Pending.size(); }
    std::string_view Next() {
        while (Streaming && Pending.size() - Offset < 4096)
            Pending += Lines.Next();
        return std::string_view(Pending).substr(Offset);
    }
    void Consume(std::size_t count) {
        Offset += count;
        if (Offset > 65536 && Offset * 2 > Pending.size()) {
            Pending.erase(0, Offset);
            Offset = 0;
        }
    }

private:
    std::string Transfer;
    bool Stream;
    bool Streaming = false;
    std::string Pending;
    std::size_t Offset = 0;
    lm417::sample::TStream Lines;
};

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Run(const TSimOptions& options) {
    std::string transfer = options.SendFile.empty() ? lm417::sample::SampleTransfer()
                                                    : ReadWholeFile(options.SendFile);
    lm417::TFile log;
    if (!options.LogFile.empty()) {
        log.reset(std::fopen(options.LogFile.c_str(), "wb"));
        if (!log)
            throw std::runtime_error("cannot write " + options.LogFile);
    }

    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT, SIGTERM and SIGHUP end the run, and so remove the link, also
    // when started with them ignored.
    const lm417::TSignalPipe stop(lm417::TIgnoredSignals::Taken);

    int masterFd = -1;
    int slaveFd = -1;
    char device[256] = {};
    // The slave stays open here too: the program may close and reopen it, and
    // the master would otherwise report a hang-up in between.
    if (openpty(&masterFd, &slaveFd, device, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    const lm417::TUniqueFd master(masterFd);
    const lm417::TUniqueFd slave(slaveFd);
    // Raw from the start, so nothing sent before the program opens the port is
    // echoed back or translated.
    termios raw{};
    tcgetattr(slave.Get(), &raw);
    cfmakeraw(&raw);
    tcsetattr(slave.Get(), TCSANOW, &raw);
    fcntl(master.Get(), F_SETFL, fcntl(master.Get(), F_GETFL) | O_NONBLOCK);

    const TLink link(options.LinkPath, device);
    std::printf("link: %s -> %s\nready: %s\n", options.LinkPath.c_str(), device, device);
    std::fflush(stdout);

    TOutgoing outgoing(std::move(transfer), options.Stream, options.StreamLineLength);
    std::unique_ptr<TTransferSender> transfers;
    if (options.RandomSeed)
        transfers = std::make_unique<TTransferSender>(*options.RandomSeed, options.ExpectFolder,
                                                      std::chrono::seconds(options.Seconds),
                                                      slave.Get(), options.BlockFolder);
    TPacer pacer(options.Baud);
    const auto trigger = [&] {
        const auto now = TPacer::Clock::now();
        if (transfers) {
            transfers->Start(now);
            return;
        }
        bool started = false;
        outgoing.Trigger(started);
        if (started)
            pacer.Start(now);
    };
    if (options.Trigger == TTrigger::Now)
        trigger();

    bool idle = true;
    bool finishShown = false;
    for (;;) {
        const auto now = TPacer::Clock::now();
        std::string_view next;
        bool whole = false;
        int waitMs = -1;
        if (transfers) {
            next = transfers->Next(now);
            whole = transfers->MustGoWhole();
            waitMs = transfers->WaitMs(now);
            // After a pause the line starts afresh: no burst of bytes saved up.
            if (next.empty())
                idle = true;
            else if (std::exchange(idle, false))
                pacer.Start(now);
            if (transfers->Finished() && !std::exchange(finishShown, true)) {
                std::printf(
                    "finished: %llu transfers, %llu parts (%llu blocked), %llu bytes; "
                    "longest pause after a SUB inside a transfer %lld ms, %llu late\n",
                    static_cast<unsigned long long>(transfers->Transfers()),
                    static_cast<unsigned long long>(transfers->Parts()),
                    static_cast<unsigned long long>(transfers->BlockedParts()),
                    static_cast<unsigned long long>(transfers->Bytes()),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               transfers->LongestPauseAfterSub())
                                               .count()),
                    static_cast<unsigned long long>(transfers->LatePauses()));
                std::fflush(stdout);
            }
        } else if (!outgoing.Empty()) {
            next = outgoing.Next();
        }
        const std::size_t allowed = next.empty() ? 0 : pacer.Allowed(now);
        const bool canWrite = allowed > 0 && (!whole || allowed >= next.size());
        pollfd fds[2] = {{stop.Fd(), POLLIN, 0},
                         {master.Get(), short(POLLIN | (canWrite ? POLLOUT : 0)), 0}};
        const int timeout = next.empty() ? waitMs : canWrite ? -1 : pacer.WaitMs(now);
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents != 0)
            return 0;
        if ((fds[1].revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t n = ::read(master.Get(), buffer, sizeof buffer);
            if (n > 0) {
                const std::string_view got(buffer, std::size_t(n));
                std::fputs(lm417::Printable(got, lm417::TSpelling::Tagged).c_str(), stdout);
                std::fflush(stdout);
                if (options.Trigger == TTrigger::OnCr)
                    for (const char byte : got)
                        if (byte == '\r')
                            trigger();
            }
        }
        if ((fds[1].revents & POLLOUT) != 0 && canWrite) {
            const std::size_t count = std::min({next.size(), allowed, std::size_t(65536)});
            const ssize_t n = ::write(master.Get(), next.data(), count);
            if (n > 0) {
                if (log) {
                    std::fwrite(next.data(), 1, std::size_t(n), log.get());
                    std::fflush(log.get());
                }
                if (transfers) {
                    transfers->Consume(std::size_t(n), TPacer::Clock::now());
                    if (const std::string late = transfers->TakeLateNote(); !late.empty()) {
                        std::printf("\n%s\n", late.c_str());
                        std::fflush(stdout);
                    }
                } else
                    outgoing.Consume(std::size_t(n));
                pacer.Sent(std::size_t(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                throw std::runtime_error(std::string("write: ") + std::strerror(errno));
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Nothing escapes: an error ends the run with one line and status 1.
    try {
        if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
            std::fputs(lm417::sim::Usage, stdout);
            return 0;
        }
        std::string error;
        const auto options = lm417::sim::ParseSimOptions(argc, argv, error);
        if (!options) {
            std::fprintf(stderr, "lm417-sim: %s\n%s", error.c_str(), lm417::sim::Usage);
            return 2;
        }
        return Run(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lm417-sim: %s\n", e.what());
    } catch (...) {
        std::fputs("lm417-sim: stopped by an unexpected error\n", stderr);
    }
    return 1;
}
