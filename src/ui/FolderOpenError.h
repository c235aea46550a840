#pragma once
// The box's text when no file manager could be started for Open Download
// Folder. Qt starts one through the desktop's portal or, where there is none,
// through xdg-open; a desktop without either fails with nothing to go on, so
// the box names what to install: xdg-utils where xdg-open is missing, else a
// file manager for xdg-open to start.

#include <QString>

namespace lm417 {

QString FolderOpenErrorText(const QString& folder);

} // namespace lm417
