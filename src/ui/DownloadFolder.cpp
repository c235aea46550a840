/*
 * Looks the download folder up afresh at each call and lets one empty string stand for a folder
 * that is gone; the dialogs' start folder and the tooltip both branch on that string.
 */
#include "DownloadFolder.h"

#include "PathText.h"

#include <QCoreApplication>
#include <QDir>

namespace lm417 {

QString DownloadFolderPath(const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path path = folder.empty() ? std::filesystem::current_path(ec) : folder;
    // With ec passed in, a removed working directory is reported there instead of thrown, and
    // is_directory gives false for a missing path.
    if (ec || !std::filesystem::is_directory(path, ec))
        return {};
    return PathText(path);
}

QString SaveDialogFolder(const std::filesystem::path& folder) {
    const QString path = DownloadFolderPath(folder);
    return path.isEmpty() ? QDir::homePath() : path;
}

QString DownloadFolderTip(const std::filesystem::path& folder) {
    const QString path = DownloadFolderPath(folder);
    return path.isEmpty()
               ? QCoreApplication::translate("DownloadFolder",
                                             "Part files: the download folder is gone; choose "
                                             "another with File > Save")
               : QCoreApplication::translate("DownloadFolder", "Part files go to %1").arg(path);
}

} // namespace lm417
