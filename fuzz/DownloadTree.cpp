/*
 * Gives a fuzz target a private folder tree to download into and checks that only plausible part
 * files turn up there. One mkdtemp root holds the download folders and an escape folder beside
 * them, so a file written elsewhere in the root is still seen. The constructor makes the root and
 * has Clean lay out the folders, which can be repeated between inputs. Violation then walks the
 * whole root, judges names through PartFileNameViolation and returns the first fault as text, or
 * an empty string.
 */
#include "DownloadTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace lm417::fuzz {

namespace fs = std::filesystem;

namespace {

// A part name is six bytes; each may become two bytes of UTF-8.
constexpr std::size_t LongestPartFileName = 12;

fs::path ScratchParent() {
    std::error_code ignored;
    // With the error_code overload a missing /dev/shm counts as false instead of throwing.
    if (fs::is_directory("/dev/shm", ignored))
        return "/dev/shm";
    return fs::temp_directory_path();
}

bool IsNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsFallbackName(std::string_view name) {
    constexpr std::string_view prefix{"File"};
    return name.starts_with(prefix) && IsNumber(name.substr(prefix.size()));
}

// The name without the "-k" (k from 2, no leading zero) that the k-th part of
// one name within a transfer gets.
std::string_view WithoutPartNumber(std::string_view name) {
    // Only the last dash counts, and one at the front is kept so that the stem is never empty.
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || dash == 0)
        return name;
    const std::string_view k = name.substr(dash + 1);
    // IsNumber has to come first, as front() needs a non-empty string. "SAMPLE-2" becomes
    // "SAMPLE"; "SAMPLE-1" and "SAMPLE-02" stay whole.
    if (!IsNumber(k) || k.front() == '0' || k == "1")
        return name;
    return name.substr(0, dash);
}

std::string Quoted(const fs::path& path) {
    std::string out = "\"";
    for (const char c : path.string()) {
        // Where char is signed, a byte such as 0xE9 would be negative and index outside the hex
        // table.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string PartFileNameViolation(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F)
            return "a control byte in a part file name";
        if (byte < 0x80)
            continue;
        // Latin-1 as UTF-8: C2 or C3, then one continuation byte.
        const bool pair = (byte == 0xC2 || byte == 0xC3) && i + 1 < name.size() &&
                          (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80;
        if (!pair)
            return "a part file name that is not Latin-1 written as UTF-8";
        // Steps over the continuation byte, which would be refused if met on its own.
        ++i;
    }
    // Fallback names are exempt because their number may grow: "File123456789" has 13 bytes.
    if (WithoutPartNumber(name).size() > LongestPartFileName && !IsFallbackName(name))
        return "a file name longer than any part name (a temporary file left behind?)";
    return {};
}

TDownloadTree::TDownloadTree(std::initializer_list<std::string_view> downloadFolders) {
    std::string pattern = (ScratchParent() / "lm417-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::system_category(), "mkdtemp");
    Root = pattern;
    Escape = Root / "escape";
    for (const auto name : downloadFolders)
        Downloads.push_back(Root / name);
    // Comes last because Clean reads Root, Escape and Downloads.
    Clean();
}

TDownloadTree::~TDownloadTree() {
    std::error_code ignored;
    fs::remove_all(Root, ignored);
}

void TDownloadTree::Clean() const {
    for (const auto& entry : fs::directory_iterator(Root))
        fs::remove_all(entry.path());
    fs::create_directory(Escape);
    for (const auto& folder : Downloads)
        fs::create_directory(folder);
}

void TDownloadTree::Empty(std::size_t i) const {
    for (const auto& entry : fs::directory_iterator(Downloads.at(i)))
        fs::remove_all(entry.path());
}

std::string TDownloadTree::Violation() const {
    const auto isDownload = [this](const fs::path& p) {
        return std::find(Downloads.begin(), Downloads.end(), p) != Downloads.end();
    };
    // The walk below sees only what exists, so missing folders are looked for first.
    // symlink_status does not follow links, so a link put in a folder's place is reported too.
    for (const auto& folder : Downloads) {
        if (!fs::is_directory(fs::symlink_status(folder)))
            return "the download folder " + Quoted(folder) + " is gone or no folder";
    }
    if (!fs::is_directory(fs::symlink_status(Escape)))
        return "the escape folder is gone or no folder";

    for (const auto& entry : fs::recursive_directory_iterator(Root)) {
        const fs::path& path = entry.path();
        if (path == Escape || isDownload(path))
            continue;
        if (!isDownload(path.parent_path()))
            return "a file outside the download folder: " + Quoted(path);
        // is_regular_file follows links, hence the separate symlink test.
        if (!entry.is_regular_file() || entry.is_symlink())
            return "an entry in the download folder that is no regular file: " + Quoted(path);
        if (auto wrong = PartFileNameViolation(path.filename().string()); !wrong.empty())
            return wrong + ": " + Quoted(path);
    }
    return {};
}

} // namespace lm417::fuzz
