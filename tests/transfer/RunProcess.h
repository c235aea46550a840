#pragma once
// Runs a program as a real process with the given bytes on its standard input
// and collects its exit status and both outputs.

#include <filesystem>
#include <string>
#include <vector>

namespace lm417::test {

struct TProcessResult {
    int ExitStatus = -1; // -1 when it did not exit normally
    std::string Out;
    std::string Err;
};

TProcessResult RunProcess(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::string& input,
                          const std::filesystem::path& workFolder);

} // namespace lm417::test
