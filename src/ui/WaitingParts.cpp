/*
 * Joins the waiting parts' names into one quoted, comma-separated list and puts it into a text: a
 * translated question for the window, or an untranslated line for standard error.
 */
#include "WaitingParts.h"

#include "Quoted.h"

#include <QCoreApplication>
#include <QStringList>

namespace lm417 {

namespace {

QString NameList(const std::vector<std::string>& names) {
    return QuotedNames(names).join(QStringLiteral(", "));
}

} // namespace

QString WaitingPartsQuestion(const std::vector<std::string>& names) {
    if (names.size() == 1)
        return QCoreApplication::translate(
                   "WaitingParts", "The part %1 has not been written: its file could not be "
                                   "created.\nRetry tries again now. Cancel quits without it, and "
                                   "its lines are lost.")
            .arg(NameList(names));
    // The first name is the one whose file failed, and the rest wait behind it: for A, B and C, %1
    // lists all three and %2 names A alone. An empty vector would come here too, and front() needs
    // an element. count only picks the plural form.
    const int count = static_cast<int>(names.size());
    return QCoreApplication::translate(
               "WaitingParts",
               "The parts %1 have not been written: the file of %2 could not be "
               "created, and the parts after it wait for it.\nRetry tries again now. "
               "Cancel quits without them, and their lines are lost.",
               nullptr, count)
        .arg(NameList(names), NameList({names.front()}));
}

// A line on standard error, in English like the program's other lines there.
QString WaitingPartsLost(const std::vector<std::string>& names) {
    return QStringLiteral("ended by a signal with parts not written, their lines lost: %1")
        .arg(NameList(names));
}

} // namespace lm417
