// lm417-split with a terminal on standard input, as when typed bare at a
// shell prompt: a real pseudo-terminal stands for the terminal.

#include "SplitCommandLine.h"
#include "TempFolder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lm417 {
namespace {

const std::filesystem::path SplitTool = LM417_SPLIT_PATH;

struct TTerminalRun {
    int ExitStatus = -1; // -1: did not exit by itself within the deadline
    std::string Out;
    std::string Err;
};

// Runs the splitter with the slave of a new pseudo-terminal as its standard
// input; typed goes to the terminal once it runs.
TTerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& typed) {
    test::TTempFolder work;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    const auto out = work.Path() / "out";
    const auto err = work.Path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 0);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, work.Path().c_str());
    std::vector<std::string> argStrings{SplitTool.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, SplitTool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    if (spawned != 0) {
        ::close(master);
        throw std::runtime_error("cannot start " + SplitTool.string());
    }
    if (!typed.empty() && ::write(master, typed.data(), typed.size()) < 0)
        ADD_FAILURE() << "cannot type into the terminal";

    TTerminalRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(master);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(master);
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = test::ReadBytes(out);
    run.Err = test::ReadBytes(err);
    return run;
}

// Bare, it tells how it is used at once instead of waiting on the terminal;
// "-" asks for the terminal and reads it until Ctrl+D, as before.
TEST(SplitTerminal, BareCommandShowsUsageWhileDashReadsTheTerminal) {
    const TTerminalRun bare = RunOnTerminal({}, "");
    EXPECT_EQ(bare.ExitStatus, 2);
    EXPECT_EQ(bare.Err, std::string(SplitUsage) + "\n");
    EXPECT_EQ(bare.Out, "");

    const TTerminalRun withOptions = RunOnTerminal({"--chunk", "7"}, "");
    EXPECT_EQ(withOptions.ExitStatus, 2);
    EXPECT_EQ(withOptions.Err, std::string(SplitUsage) + "\n");

    // The terminal's line discipline hands over "abc" on Enter, then the end.
    const TTerminalRun dash = RunOnTerminal({"-"}, "abc\n\x04");
    EXPECT_EQ(dash.ExitStatus, 0) << dash.Err;
    EXPECT_EQ(dash.Out, "abc\r\n");
}

} // namespace
} // namespace lm417
