#pragma once
// The window in the user's language: the program's own catalogue, built into
// the program, and the toolkit's for its own buttons and file dialogs, from
// the system's Qt translations where they are installed. The toolkit's is
// taken only in the language of the program's own, so that a box never mixes
// two languages; English, the C locale included, needs neither.
//
// TTranslations(locale)  installs the catalogues for locale while it lives.
// Language()             the catalogue's language ("de"), empty for English.
// SerialWords            the serial layer's patterns worded by the catalogues.

#include "Wording.h"

#include <QLocale>
#include <QString>
#include <QTranslator>
#include <string>

namespace lm417 {

// A TTranslate for the serial layer's texts (Wording.h).
std::string SerialWords(const char* pattern, int count);

class TTranslations {
public:
    explicit TTranslations(const QLocale& locale);
    ~TTranslations();
    TTranslations(const TTranslations&) = delete;
    TTranslations& operator=(const TTranslations&) = delete;

    QString Language() const;

private:
    QTranslator Own;
    QTranslator Toolkit;
    bool OwnInstalled = false;
    bool ToolkitInstalled = false;
};

} // namespace lm417
