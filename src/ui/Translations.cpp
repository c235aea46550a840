/*
 * Loads the program's own catalogue first and the toolkit's only after it, in the language the
 * first one turned out to have. The two flags record which installs succeeded; the destructor and
 * Language go by them.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace lm417 {

namespace {

constexpr char CatalogueFolder[] = ":/i18n";
constexpr char CatalogueName[] = "lm417-transfer";

} // namespace

std::string SerialWords(const char* pattern, int count) {
    return QCoreApplication::translate("Serial", pattern, nullptr, count).toStdString();
}

TTranslations::TTranslations(const QLocale& locale) {
    if (!Own.load(locale, QLatin1String(CatalogueName), QStringLiteral("_"),
                  QLatin1String(CatalogueFolder)))
        return;
    OwnInstalled = QCoreApplication::installTranslator(&Own);
    // Own.language() and not locale: load may fall back from de_AT to a plain de catalogue, and
    // the toolkit follows the one found.
    if (Toolkit.load(QLocale(Own.language()), QStringLiteral("qt"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        ToolkitInstalled = QCoreApplication::installTranslator(&Toolkit);
}

TTranslations::~TTranslations() {
    if (ToolkitInstalled)
        QCoreApplication::removeTranslator(&Toolkit);
    if (OwnInstalled)
        QCoreApplication::removeTranslator(&Own);
}

QString TTranslations::Language() const {
    return OwnInstalled ? Own.language() : QString();
}

} // namespace lm417
