/*
 * Puts the folders and the COM1 link in place in the constructor, creates the window in Start, and
 * takes both down in the destructor. The current folder belongs to the whole process, so rigs that
 * overlap must end in the reverse order of their creation. WaitForLastLine and Lines look into
 * Form and so need Start first.
 */
#include "WindowOnPty.h"

#include "ViewLines.h"

#include <QTest>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lm417::test {

TWindowOnPty::TWindowOnPty() : PreviousFolder(std::filesystem::current_path()) {
    if (!Root.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    DownloadFolder = std::filesystem::path(Root.path().toStdString()) / "download";
    std::filesystem::create_directory(DownloadFolder);
    std::filesystem::current_path(DownloadFolder);
    Links.Link("COM1", Instrument->SlavePath());
}

TWindowOnPty::~TWindowOnPty() {
    // The window goes before the terminal it is connected to, and the current folder is restored
    // before the member Root removes its tree.
    Form.reset();
    Instrument.reset();
    std::filesystem::current_path(PreviousFolder);
}

bool TWindowOnPty::Start(std::size_t backlogLimit) {
    Form = std::make_unique<TMainForm>(Dialogs, nullptr, backlogLimit);
    Form->show();
    // The text received must be exactly one carriage return; anything ahead of it makes Start
    // false.
    return QTest::qWaitForWindowExposed(Form.get()) && Instrument->ReceiveUntil("\r") == "\r";
}

bool TWindowOnPty::WaitForLastLine(const std::string& lastLine, int timeoutMs) {
    return QTest::qWaitFor([&] { return test::LastShownLine(Form->RichEdit1) == lastLine; },
                           timeoutMs);
}

std::vector<std::string> TWindowOnPty::Lines() const {
    return ShownLines(Form->RichEdit1);
}

std::map<std::string, std::string> TWindowOnPty::FilesIn(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& name : Entries(folder))
        files[name] = ReadFile(folder / name);
    return files;
}

std::set<std::string> TWindowOnPty::Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool TWindowOnPty::NothingBesideDownload() const {
    // Comparing whole sets also fails if the download folder itself is gone.
    return Entries(DownloadFolder.parent_path()) == std::set<std::string>{"download"};
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace lm417::test
