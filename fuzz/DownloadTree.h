#pragma once
// A private temporary tree that holds the download folders of the fuzzed
// processors side by side with a folder named "escape", which nothing may
// ever enter:
//
//   lm417-fuzz-XXXXXX/
//       <download folder>...   one per processor, or per run of a processor
//       escape/
//
// Check walks the whole tree, so a part file that lands anywhere but directly
// inside a download folder (in the tree's root, in escape, in a folder it
// made, or as a link) is seen. The tree lives on /dev/shm where there is one,
// since every part file is flushed to the disk before it is renamed.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lm417::fuzz {

class TDownloadTree {
public:
    explicit TDownloadTree(std::initializer_list<std::string_view> downloadFolders);
    ~TDownloadTree();
    TDownloadTree(const TDownloadTree&) = delete;
    TDownloadTree& operator=(const TDownloadTree&) = delete;

    const std::filesystem::path& Folder(std::size_t i) const { return Downloads.at(i); }

    // Empties the download folders and removes anything else, between inputs.
    void Clean() const;
    // Empties download folder i alone, so that a further run into it starts
    // from an empty folder (fallback names depend on what a folder holds).
    void Empty(std::size_t i) const;

    // What is wrong with the tree, or an empty text when nothing is: every
    // entry is a download folder, the empty escape folder, or a regular file
    // directly inside a download folder with a name a part file can have.
    std::string Violation() const;

private:
    std::filesystem::path Root;
    std::filesystem::path Escape;
    std::vector<std::filesystem::path> Downloads;
};

// What is wrong with the name of a part file, or an empty text: no control
// byte, bytes from 0x80 up only as Latin-1 written as UTF-8, no longer than a
// six-byte part name can become (then "-k" for the k-th part of that name in
// one transfer), or else a fallback name File<N>.
std::string PartFileNameViolation(std::string_view name);

} // namespace lm417::fuzz
