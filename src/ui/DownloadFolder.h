#pragma once
// The download folder as the window names it: where part files go, which
// Open Download Folder shows, the save and capture dialogs open in, and two
// tooltips name. The processor's folder is empty for the folder the program
// was started in, which may have been removed since: then there is none, the
// dialogs open in the home folder, and the tooltips say so.

#include <QString>
#include <filesystem>

namespace lm417 {

// The folder in full; empty when it is gone. folder: the processor's.
QString DownloadFolderPath(const std::filesystem::path& folder);
// Where the save and capture dialogs open: the download folder, else home.
QString SaveDialogFolder(const std::filesystem::path& folder);
// The tooltip of Open Download Folder and of the status line.
QString DownloadFolderTip(const std::filesystem::path& folder);

} // namespace lm417
