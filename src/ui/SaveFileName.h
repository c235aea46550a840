#pragma once
// The names File > Save deals in. The part files of a transfer lie in the
// download folder under the transfer's names, without an extension, so the
// transfer's name proposed as it stands could replace one of them with the
// view. The proposal therefore never names a file that exists, and the
// extension of the chosen filter is added to a name that has none of its
// own: a part name such as "7.0" ends in a number, which is no extension.

#include <QString>
#include <QtGlobal>

namespace lm417 {

inline constexpr char TextFileFilter[] = QT_TRANSLATE_NOOP("SaveFileName", "Text File (*.txt)");
inline constexpr char AllFilesFilter[] = QT_TRANSLATE_NOOP("SaveFileName", "All Files (*)");

// The Text File filter in the user's language, as the dialog shows it.
QString TextFileFilterText();

// name with ".txt" added when the Text File filter is chosen and the name
// has no extension of its own (one after a dot, with a letter in it).
QString WithFilterExtension(const QString& name, const QString& filter);

// The name to propose in folder for a view of the transfer transferName, as
// the Text File filter gives it, so that the dialog shows the file that will
// be written: transferName.txt when that is not there yet, else
// transferName-2.txt, -3, ... Empty for an empty name.
QString ProposedSaveName(const QString& folder, const QString& transferName);

} // namespace lm417
