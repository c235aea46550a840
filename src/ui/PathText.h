#pragma once
// Paths as the window shows and takes them: a file name is bytes to the
// system, decoded and encoded as the system's locale does its file names, so
// that a name Qt's dialogs gave comes back to the same file and a name the
// processor made shows as the file manager shows it.

#include <QFile>
#include <QString>
#include <filesystem>

namespace lm417 {

inline QString PathText(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

inline std::filesystem::path LocalPath(const QString& fileName) {
    return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

} // namespace lm417
