/*
 * Makes real changes in temporary folders and checks that the watch names the entry each one
 * touched. Told waits on the watch's descriptor, then takes the pending changes and writes them as
 * short strings, among which Has looks for the expected one. Taking empties the watch, so each
 * check sees the changes made since the one before.
 */
#include "FolderWatch.h"

#include "TempFolder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <vector>

namespace lm417 {
namespace {

namespace fs = std::filesystem;

// What the watch tells, once its descriptor says so, as "folder/name".
std::vector<std::string> Told(TFolderWatch& watch, const fs::path& root) {
    pollfd p{watch.Descriptor(), POLLIN, 0};
    // A watch that stays silent for 5 seconds gives an empty list, so the test fails instead of
    // hanging.
    if (::poll(&p, 1, 5000) != 1)
        return {};
    std::vector<std::string> told;
    for (const TFolderWatch::TChange& change : watch.Take())
        told.push_back(change.Folder.lexically_relative(root).string() + "/" + change.Name +
                       (change.IsFolder ? " (folder)" : ""));
    return told;
}

bool Has(const std::vector<std::string>& told, const std::string& what) {
    return std::find(told.begin(), told.end(), what) != told.end();
}

TEST(FolderWatch, TellsWhichEntriesOfItsFoldersChanged) {
    test::TTempFolder temp;
    const fs::path root = temp.Path();
    fs::create_directories(root / "dev");
    fs::create_directories(root / "ports");
    TFolderWatch watch;
    ASSERT_TRUE(watch.IsOpen());
    EXPECT_FALSE(watch.Add(root / "missing"));
    ASSERT_TRUE(watch.Add(root / "dev"));
    ASSERT_TRUE(watch.Add(root / "ports"));
    EXPECT_TRUE(watch.Watches(root / "dev"));

    // The order matters, as later cases work on what earlier ones made: the link points to the
    // node, and the rename needs the link.
    const struct {
        const char* Name;
        std::function<void()> Change;
        std::string Told;
    } cases[] = {
        {"a node made", [&] { std::ofstream(root / "dev/ttyUSB0"); }, "dev/ttyUSB0"},
        {"its mode set", [&] { fs::permissions(root / "dev/ttyUSB0", fs::perms::owner_read); },
         "dev/ttyUSB0"},
        {"a link made", [&] { fs::create_symlink(root / "dev/ttyUSB0", root / "ports/COM1"); },
         "ports/COM1"},
        {"a folder made", [&] { fs::create_directory(root / "dev/serial"); },
         "dev/serial (folder)"},
        {"a link renamed", [&] { fs::rename(root / "ports/COM1", root / "ports/COM2"); },
         "ports/COM2"},
        {"a node removed", [&] { fs::remove(root / "dev/ttyUSB0"); }, "dev/ttyUSB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Change();
        const std::vector<std::string> told = Told(watch, root);
        // Other entries may be told as well, such as the old name of a renamed link, so the list
        // is searched and not compared whole.
        EXPECT_TRUE(Has(told, c.Told)) << testing::PrintToString(told);
    }

    // A folder that went is told and no longer watched.
    fs::remove_all(root / "ports");
    // A change with an empty name stands for the watched folder itself, hence nothing after the
    // slash.
    EXPECT_TRUE(Has(Told(watch, root), "ports/"));
    EXPECT_FALSE(watch.Watches(root / "ports"));

    // Cleared, it tells nothing more.
    watch.Clear();
    std::ofstream(root / "dev/ttyUSB1");
    pollfd p{watch.Descriptor(), POLLIN, 0};
    // Nothing is expected here, so the wait is short; 0 means that poll timed out.
    EXPECT_EQ(::poll(&p, 1, 200), 0);
    EXPECT_TRUE(watch.Take().empty());
}

} // namespace
} // namespace lm417
