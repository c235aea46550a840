/*
 * Builds file names for saving: a letter in the suffix decides whether ".txt" is added, and a
 * counter steps past names already taken.
 */
#include "SaveFileName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lm417 {
namespace {

// Looks only after the last dot: "7.0" gives "0", no extension, while "a.b1" gives "b1", which has
// a letter.
bool HasOwnExtension(const QString& name) {
    const QString suffix = QFileInfo(name).suffix();
    for (const QChar c : suffix) {
        if (c.isLetter())
            return true;
    }
    return false;
}

} // namespace

QString TextFileFilterText() {
    return QCoreApplication::translate("SaveFileName", TextFileFilter);
}

QString WithFilterExtension(const QString& name, const QString& filter) {
    if (filter != TextFileFilterText() || HasOwnExtension(name))
        return name;
    return name + QStringLiteral(".txt");
}

QString ProposedSaveName(const QString& folder, const QString& transferName) {
    if (transferName.isEmpty())
        return {};
    const QDir dir(folder);
    const QString textFilter = TextFileFilterText();
    QString name = WithFilterExtension(transferName, textFilter);
    // With "log.txt" and "log-2.txt" in the folder, "log" ends as "log-3.txt".
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n)
        name = WithFilterExtension(transferName + QStringLiteral("-%1").arg(n), textFilter);
    return name;
}

} // namespace lm417
