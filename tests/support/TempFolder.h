#pragma once
// Test helpers: a temporary folder that removes itself, and whole-file reads
// and writes of raw bytes.

#include <filesystem>
#include <set>
#include <string>

namespace lm417::test {

class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return Root; }

private:
    std::filesystem::path Root;
};

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);
// Names of the entries of folder, as raw bytes.
std::set<std::string> Entries(const std::filesystem::path& folder);

} // namespace lm417::test
