#pragma once
// The real main window against a pseudo-terminal linked as COM1 in a private
// ports folder, with boxes answered by TFakeDialogs. Part files go to a
// download folder inside a private root folder (the current folder while the
// rig lives), so a test can show that nothing was written beside it.

#include "FakeDialogs.h"
#include "PortLinks.h"
#include "Pty.h"
#include "main.h"

#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lm417::test {

class TWindowOnPty {
public:
    TWindowOnPty();
    ~TWindowOnPty();
    TWindowOnPty(const TWindowOnPty&) = delete;
    TWindowOnPty& operator=(const TWindowOnPty&) = delete;

    // Creates and shows the window; it connects at once. Use QVERIFY(rig.Start()).
    // backlogLimit: what its receiver keeps for it while it is busy.
    bool Start(std::size_t backlogLimit = BacklogLimit);
    // Waits until the view's last line is lastLine.
    bool WaitForLastLine(const std::string& lastLine, int timeoutMs = 5000);

    std::vector<std::string> Lines() const;
    const std::filesystem::path& Download() const { return DownloadFolder; }
    // The entries of a folder, as raw names.
    static std::set<std::string> Entries(const std::filesystem::path& folder);
    // Every file of a folder, by name, with its bytes.
    static std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder);
    // The root holds the download folder and nothing else.
    bool NothingBesideDownload() const;

    TPortLinks Links;
    std::unique_ptr<TPty> Instrument = std::make_unique<TPty>(TPty::TLine::Raw);
    TFakeDialogs Dialogs;
    std::unique_ptr<TMainForm> Form;

private:
    QTemporaryDir Root;
    std::filesystem::path DownloadFolder;
    std::filesystem::path PreviousFolder;
};

std::string ReadFile(const std::filesystem::path& file);

} // namespace lm417::test
