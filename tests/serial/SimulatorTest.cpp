#include "BackgroundCommThread.h"
#include "RandomTransfer.h"
#include "SampleData.h"
#include "ScopedEnv.h"
#include "TempFolder.h"
#include "TransferProcessor.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lm417 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// lm417-sim as a child process, its standard output and error on a pipe.
class TSimulator {
public:
    explicit TSimulator(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        std::vector<std::string> all = {LM417_SIM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&Pid, LM417_SIM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        Out = out[0];
        if (spawned != 0)
            throw std::runtime_error("cannot start lm417-sim");
    }
    ~TSimulator() {
        if (Pid > 0)
            Stop();
        ::close(Out);
    }
    TSimulator(const TSimulator&) = delete;
    TSimulator& operator=(const TSimulator&) = delete;

    // Reads standard output until it holds text; returns all read so far.
    std::string WaitForOutput(const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Output.find(text) == std::string::npos && Clock::now() < deadline) {
            pollfd p{Out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[1024];
            const ssize_t n = ::read(Out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            Output.append(buffer, std::size_t(n));
        }
        return Output;
    }

    // Ends it as a user would and returns its exit status.
    // Sends signal and waits for the end; one still running after ten seconds
    // is killed, and gives -1, so that a simulator deaf to it fails the test
    // rather than hanging it.
    int Stop(int signal = SIGTERM) {
        ::kill(Pid, signal);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(Pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(Pid, SIGKILL);
                ::waitpid(std::exchange(Pid, 0), &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits for it to end on its own; one still running after ten seconds
    // is stopped, and gives -1.
    int Wait() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(Pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                Stop();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t Pid = 0;
    int Out = -1;
    std::string Output;
};

class Simulator : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("lm417-sim-" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Reads through port until count bytes came or five seconds passed.
    static std::string ReadThrough(TCommPort& port, std::size_t count) {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (got.size() < count && Clock::now() < deadline) {
            std::vector<std::uint8_t> buffer(count - got.size());
            const auto n = port.Read(buffer);
            got.append(buffer.begin(), buffer.begin() + n);
        }
        return got;
    }

    // Whatever arrives through port within the next second.
    static std::string ReadForASecond(TCommPort& port) {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < deadline) {
            // Small reads: each waits a time-out that grows with its size.
            std::vector<std::uint8_t> buffer(64);
            const auto n = port.Read(buffer);
            got.append(buffer.begin(), buffer.begin() + n);
        }
        return got;
    }

    fs::path Dir;
};

TEST_F(Simulator, AnswersEachCarriageReturnWithTheSampleAndShowsWhatCame) {
    const fs::path link = Dir / "COM1";
    TSimulator sim({"--link", link.string(), "--baud", "0", "--log", (Dir / "sent").string()});
    ASSERT_NE(sim.WaitForOutput("ready: /dev/pts/").find("ready: "), std::string::npos);
    ASSERT_TRUE(fs::is_symlink(link));

    TCommPort port;
    port.SetPort(link.string());
    port.Open();
    port.Write("\x01hi\r");
    const std::string sample = sample::SampleTransfer();
    EXPECT_EQ(ReadThrough(port, sample.size()), sample);
    EXPECT_NE(sim.WaitForOutput("<0x01>hi<CR>").find("<0x01>hi<CR>"), std::string::npos);
    port.Write("\r");
    EXPECT_EQ(ReadThrough(port, sample.size()), sample);
    port.Close();

    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(ReadFile(Dir / "sent"), sample + sample);
}

// A carriage return while a transfer is going out gets nothing: two in one
// write, and one after the transfer's first bytes, give one transfer; the
// next one after it has ended gives the next.
TEST_F(Simulator, ACarriageReturnDuringATransferIsAnsweredWithNothing) {
    const fs::path link = Dir / "COM1";
    TSimulator sim({"--link", link.string(), "--baud", "2400", "--log", (Dir / "sent").string()});
    sim.WaitForOutput("ready: ");
    TCommPort port;
    port.SetPort(link.string());
    port.Open();
    const std::string sample = sample::SampleTransfer();
    port.Write("\r\r");
    std::string got = ReadThrough(port, 1);
    port.Write("\r");
    got += ReadThrough(port, sample.size() - 1);
    EXPECT_EQ(got, sample);
    EXPECT_EQ(ReadForASecond(port), "");
    port.Write("\r");
    EXPECT_EQ(ReadThrough(port, sample.size()), sample);
    EXPECT_EQ(ReadForASecond(port), "");
    const std::string fourReturns = "<CR>\n<CR>\n<CR>\n<CR>\n";
    EXPECT_NE(sim.WaitForOutput(fourReturns).find(fourReturns), std::string::npos);
    port.Close();
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(ReadFile(Dir / "sent"), sample + sample);
}

// A link that the simulator did not make, such as one pinning COM1 to an
// adapter, or a file at its place, stays as it was: the simulator refuses.
TEST_F(Simulator, LeavesWhatIsAtTheLinksPlaceAlone) {
    const test::ScopedEnv config("XDG_CONFIG_HOME", Dir.c_str());
    const fs::path ports = Dir / "lm417-transfer" / "ports";
    fs::create_directories(ports);
    const fs::path adapter = "/dev/serial/by-id/usb-lab-adapter-if00-port0";
    fs::create_symlink(adapter, ports / "COM1");
    std::ofstream(Dir / "file") << "mine";

    for (const auto& args : {std::vector<std::string>{"--port", "COM1"},
                             std::vector<std::string>{"--link", (Dir / "file").string()}}) {
        SCOPED_TRACE(args[1]);
        TSimulator sim(args);
        EXPECT_EQ(sim.Wait(), 1);
        const std::string said = sim.WaitForOutput("leftover.");
        EXPECT_EQ(said.find("ready: "), std::string::npos) << said;
        EXPECT_NE(said.find(" is there already"), std::string::npos) << said;
        EXPECT_NE(said.find("this simulator did not make it and leaves it as it is"),
                  std::string::npos)
            << said;
    }
    EXPECT_NE(TSimulator({"--port", "COM1"})
                  .WaitForOutput(".")
                  .find("is there already (a link to " + adapter.string() + ")"),
              std::string::npos);
    EXPECT_EQ(fs::read_symlink(ports / "COM1"), adapter);
    EXPECT_EQ(ReadFile(Dir / "file"), "mine");
}

TEST_F(Simulator, StandsInForTheInstrumentOnCom1) {
    const test::ScopedEnv config("XDG_CONFIG_HOME", Dir.c_str());
    TSimulator sim({"--port", "COM1", "--on-cr", "--baud", "115200"});
    sim.WaitForOutput("ready: ");
    EXPECT_TRUE(fs::is_symlink(Dir / "lm417-transfer" / "ports" / "COM1"));

    TUiHandOff ui;
    std::string received;
    std::vector<std::string> messages;
    TBackgroundCommThread comm(ui, {[&](std::span<const std::uint8_t> chunk, const TChunkTimes&) {
                                        received.append(chunk.begin(), chunk.end());
                                    },
                                    [&](const std::string& text) { messages.push_back(text); },
                                    {}});
    comm.Connect(); // COM1 at 9600: its carriage return asks for the transfer
    ASSERT_TRUE(messages.empty()) << messages.front();
    const std::string sample = sample::SampleTransfer();
    EXPECT_TRUE(ui.ServeUntil([&] { return received.size() >= sample.size(); },
                              Clock::now() + std::chrono::seconds(5)));
    EXPECT_EQ(received, sample);
    comm.Disconnect();
}

TEST_F(Simulator, SendsAFileOnceAtStartPacedAtTheBaudRate) {
    const std::string file(480, 'k');
    std::ofstream(Dir / "transfer.txt", std::ios::binary) << file;
    // Opened before the simulator starts sending, so the pace can be seen.
    TSimulator sim({"--link", (Dir / "COM2").string(), "--send", (Dir / "transfer.txt").string(),
                    "--now", "--baud", "9600"});
    sim.WaitForOutput("ready: ");
    TCommPort port;
    port.SetPort((Dir / "COM2").string());
    port.Open();
    const auto start = Clock::now();
    EXPECT_EQ(ReadThrough(port, file.size()), file);
    // 480 bytes at 960 a second take half a second; the first may have
    // waited in the line before the port opened.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
}

// The readings come in order however the stream breaks them into lines: one
// a line, joined into lines of at least 1,000 bytes, or never broken.
TEST_F(Simulator, StreamsNumberedReadingsInOrder) {
    constexpr std::size_t Received = 100'000;
    std::string expected;
    for (std::uint64_t n = 0; expected.size() < 2 * Received; ++n)
        expected += sample::StreamLine(n);
    for (const std::optional<std::size_t> length :
         {std::optional<std::size_t>{}, std::optional<std::size_t>{1000},
          std::optional<std::size_t>{0}}) {
        SCOPED_TRACE(length ? "--line-length " + std::to_string(*length) : "one a line");
        std::vector<std::string> args = {"--link", (Dir / "COM3").string(), "--stream", "--baud",
                                         "0"};
        if (length)
            args.insert(args.end(), {"--line-length", std::to_string(*length)});
        TSimulator sim(args);
        sim.WaitForOutput("ready: ");
        TCommPort port;
        port.SetPort((Dir / "COM3").string());
        port.Open();
        port.Write("\r");
        std::string text = ReadThrough(port, Received);
        ASSERT_EQ(text.size(), Received);
        if (length) {
            std::size_t lineStart = 0;
            for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
                EXPECT_GE(at - lineStart, *length);
                EXPECT_LT(at - lineStart, *length + 64);
                lineStart = at + 2;
            }
            if (*length == 0) {
                EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
            }
            // Readings hold neither spaces nor breaks: a space stands where
            // a reading's own break would.
            std::string readings;
            for (const char c : text)
                readings += c == ' ' ? std::string("\r\n") : std::string(1, c);
            text = readings;
        }
        EXPECT_EQ(text, expected.substr(0, text.size()));
        port.Close();
        EXPECT_EQ(sim.Stop(), 0);
    }
}

// The soak run's transfers, read as the program reads them: everything queued,
// once every 100 ms. A piece after a pause must start a read of its own and
// lie whole within it, the next transfer must come only after the line has
// been quiet for the program's quiet time, and a folder must stand in the way
// of a blocked part while its transfer goes out, and be gone before the next.
TEST_F(Simulator, RandomTransfersPauseWhereThePiecesSayAndBlockPartsUntilTheNextTransfer) {
    // The first transfer outlasts the one second the run is given (three
    // parts: at least two pauses inside and the quiet wait), has a cut marker
    // and a blocked part, so one more transfer must follow it; that one names
    // a part to block as well, which the last transfer of a run must not.
    std::uint64_t seed = 0;
    std::vector<sim::TRandomTransfer> sent;
    for (;; ++seed) {
        sim::TRandomTransfers transfers(seed);
        sim::TRandomTransfer first = transfers.Next();
        sim::TRandomTransfer second = transfers.Next();
        const bool cut = std::ranges::any_of(first.Pieces, [](const sim::TPiece& piece) {
            return piece.Before == sim::TPause::OnePoll;
        });
        if (first.Parts.size() >= 3 && cut && first.Blocked && second.Blocked) {
            sent = {std::move(first), std::move(second)};
            break;
        }
    }
    std::string expected;
    std::size_t parts = 0;
    for (const sim::TRandomTransfer& transfer : sent) {
        for (const sim::TPiece& piece : transfer.Pieces)
            expected += piece.Bytes;
        parts += transfer.Parts.size();
    }
    const std::string blocked = sent[0].Parts[*sent[0].Blocked].Name;

    const fs::path link = Dir / "COM4";
    const fs::path download = Dir / "download";
    fs::create_directories(download);
    TSimulator sim({"--link", link.string(), "--random-transfers", std::to_string(seed), "--expect",
                    (Dir / "expect").string(), "--block-in", download.string(), "--seconds", "1",
                    "--baud", "0"});
    sim.WaitForOutput("ready: ");
    TCommPort port;
    port.SetPort(link.string());
    port.Open();
    port.Write("\r");

    struct TRead {
        std::size_t Offset; // in the whole stream
        std::size_t Size;
        Clock::time_point At;
        std::set<std::string> InTheWay; // the download folder just after the read
    };
    std::vector<TRead> reads;
    std::string received;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (received.size() < expected.size() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint32_t queued = port.BytesInQueue();
        if (queued == 0)
            continue;
        std::vector<std::uint8_t> buffer(queued);
        const std::uint32_t got = port.Read(buffer);
        reads.push_back({received.size(), got, Clock::now(), test::Entries(download)});
        received.append(buffer.begin(), buffer.begin() + got);
    }
    ASSERT_EQ(received, expected);

    const auto readAt = [&](std::size_t offset) {
        return std::ranges::find_if(
            reads, [&](const TRead& read) { return offset < read.Offset + read.Size; });
    };
    std::size_t offset = 0;
    for (std::size_t t = 0; t < sent.size(); ++t) {
        SCOPED_TRACE(t);
        const auto first = readAt(offset);
        // The second transfer follows the first's last SUB after quiet.
        if (t > 0) {
            EXPECT_EQ(first->Offset, offset);
            EXPECT_GE(first->At - readAt(offset - 1)->At, StreamQuietTime);
        }
        for (const sim::TPiece& piece : sent[t].Pieces) {
            if (piece.Before != sim::TPause::None) {
                const auto read = readAt(offset);
                EXPECT_EQ(read->Offset, offset) << "a piece after a pause joined the read before";
                EXPECT_LE(offset + piece.Bytes.size(), read->Offset + read->Size)
                    << "a piece after a pause was cut";
            }
            offset += piece.Bytes.size();
        }
        const std::set<std::string> inTheWay =
            t == 0 ? std::set<std::string>{blocked} : std::set<std::string>{};
        for (auto read = first; read != reads.end() && read->Offset < offset; ++read)
            EXPECT_EQ(read->InTheWay, inTheWay);
    }

    const std::string finished = "finished: 2 transfers, " + std::to_string(parts) +
                                 " parts (1 blocked), " + std::to_string(expected.size()) +
                                 " bytes; ";
    EXPECT_NE(sim.WaitForOutput(finished).find(finished), std::string::npos)
        << sim.WaitForOutput("");
    EXPECT_TRUE(fs::is_empty(download));
    std::set<std::string> names;
    for (const sim::TRandomTransfer& transfer : sent)
        for (const sim::TExpectedPart& part : transfer.Parts) {
            names.insert(part.Name);
            EXPECT_EQ(ReadFile(Dir / "expect" / part.Name), part.File) << part.Name;
        }
    EXPECT_EQ(test::Entries(Dir / "expect"), names);
    port.Close();
    EXPECT_EQ(sim.Stop(), 0);
}

// Each option's value may follow it or come after '=', as with other tools.
TEST_F(Simulator, TakesAnOptionsValueAfterAnEqualsSign) {
    const std::string link = (Dir / "COM3").string();
    TSimulator sim({"--link=" + link, "--stream", "--baud=0", "--line-length=0"});
    EXPECT_NE(sim.WaitForOutput("ready: ").find("link: " + link + " -> "), std::string::npos)
        << sim.WaitForOutput("ready: ");
    TCommPort port;
    port.SetPort(link);
    port.Open();
    port.Write("\r");
    const std::string text = ReadThrough(port, 5000);
    ASSERT_EQ(text.size(), 5000u);
    // --line-length=0: one line without end.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    port.Close();
    EXPECT_EQ(sim.Stop(), 0);
}

// A script's shell starts a background job with SIGINT ignored and ends it
// with kill -INT: the simulator still ends, and removes its link.
TEST_F(Simulator, EndsOnSigintAlsoWhenStartedWithItIgnored) {
    const fs::path link = Dir / "COM3";
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &previous), 0);
    TSimulator sim({"--link", link.string()});
    ::sigaction(SIGINT, &previous, nullptr);
    sim.WaitForOutput("ready: ");
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(sim.Stop(SIGINT), 0);
    EXPECT_FALSE(fs::is_symlink(link));
}

TEST_F(Simulator, RefusesABadCommandLine) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"--link", "x", "--baud", "fast"},
                                                 {"--port", "LPT1"},
                                                 {"--link", "x", "--stream", "--send", "f"},
                                                 {"--link", "x", "--block-in", "d"},
                                                 {"--link", "x", "--line-length", "80"},
                                                 {"--link"},
                                                 {"--link=x", "--baud=fast"},
                                                 {"--link", "x", "extra"}}) {
        TSimulator sim(args);
        EXPECT_EQ(sim.Wait(), 2);
    }
}

} // namespace
} // namespace lm417
