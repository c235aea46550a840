/*
 * Builds the box's text from a first line that names the folder and advice that depends on whether
 * xdg-open is installed.
 */
#include "FolderOpenError.h"

#include "Quoted.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace lm417 {

QString FolderOpenErrorText(const QString& folder) {
    const QString failed =
        QCoreApplication::translate(
            "FolderOpenError", "No file manager could be started to show the download folder %1.\n")
            .arg(Quoted(folder));
    // findExecutable searches the PATH and gives an empty string when it finds nothing. Empty
    // therefore means that xdg-open itself must be installed; otherwise it is there and only lacks
    // a program to start.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return failed +
               QCoreApplication::translate("FolderOpenError",
                                           "xdg-open, which starts it, is missing: install it with "
                                           "sudo apt install xdg-utils, then choose File > Open "
                                           "Download Folder again.");
    return failed + QCoreApplication::translate(
                        "FolderOpenError",
                        "xdg-open found no program that shows folders: install a "
                        "file manager, then choose File > Open Download Folder again.");
}

} // namespace lm417
