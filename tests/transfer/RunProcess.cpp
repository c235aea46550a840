/*
 * Spawns a program with its three standard streams tied to files in a temporary folder, waits for
 * it to end, then reads the outputs back. With files instead of pipes, the child cannot block on a
 * full pipe while the parent waits.
 */
#include "RunProcess.h"

#include "TempFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace lm417::test {

TProcessResult RunProcess(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::string& input,
                          const std::filesystem::path& workFolder) {
    TTempFolder io;
    const auto in = io.Path() / "in";
    const auto out = io.Path() / "out";
    const auto err = io.Path() / "err";
    WriteBytes(in, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Relative paths in args resolve against workFolder, since the child changes folder before the
    // program starts.
    posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());

    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // argv points into argStrings, which must not change until the spawn returns.
    std::vector<char*> argv;
    for (auto& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so anything but 0 means no child to wait for.
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program.string());

    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        throw std::runtime_error("cannot wait for " + program.string());

    TProcessResult result;
    // A child killed by a signal has no exit code and gives -1.
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadBytes(out);
    result.Err = ReadBytes(err);
    return result;
}

} // namespace lm417::test
