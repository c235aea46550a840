/*
 * Builds message boxes and file dialogs on the stack and runs them modally, so the call returns
 * once the user has answered, while a nested event loop goes on delivering events. That loop lets
 * UpdateLiveError reach, through LiveBox, a box whose ShowLiveError call has not returned yet.
 * Boxes with a fixed text go through ShowBox and its TBox. The save dialog asks about an existing
 * file itself, with AskYesNo; the capture dialog leaves that to its caller.
 */
#include "UserDialogs.h"

#include "BoxText.h"
#include "Latin1.h"
#include "SaveFileName.h"
#include "commsettings.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QUrl>
#include <utility>

namespace lm417 {

namespace {

// Shows names unbroken, and copies the text as given, without the marks
// that keep them so.
class TBox final : public QMessageBox {
public:
    TBox(Icon icon, const QString& text, StandardButtons buttons, QWidget* parent)
        : QMessageBox(icon, FromLatin1(ApplicationTitle), QString(), buttons, parent), Given(text) {
        // Left to itself, Qt guesses the format, and a file name that looks like markup could be
        // shown as such.
        setTextFormat(Qt::PlainText);
        setText(UnbrokenNames(text));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(Given);
            return;
        }
        // Other keys still have to reach the base class, or Escape would no longer close the box.
        QMessageBox::keyPressEvent(event);
    }

private:
    QString Given;
};

int ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    TBox box(icon, text, buttons, parent);
    return box.exec();
}

} // namespace

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text) {
    ShowBox(parent, QMessageBox::NoIcon, text);
}

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
    ShowBox(parent, QMessageBox::Critical, text);
}

void TQtDialogs::ShowLiveError(QWidget* parent, const QString& text) {
    // Not a TBox: that one copies the text it was built with, which would be out of date after
    // UpdateLiveError.
    QMessageBox box(QMessageBox::Critical, FromLatin1(ApplicationTitle), text, QMessageBox::Ok,
                    parent);
    // The event loop in exec may lead to a second live box before this one closes. The outer
    // pointer is kept and put back afterwards, so LiveBox names the innermost box and is null
    // again after the last, never pointing at a destroyed one.
    QMessageBox* const outer = std::exchange(LiveBox, &box);
    box.exec();
    LiveBox = outer;
}

bool TQtDialogs::UpdateLiveError(const QString& text) {
    if (LiveBox == nullptr)
        return false;
    LiveBox->setText(text);
    return true;
}

bool TQtDialogs::AskRetry(QWidget* parent, const QString& text) {
    // Escape or closing the box counts as Cancel, so it gives false.
    return ShowBox(parent, QMessageBox::Critical, text, QMessageBox::Retry | QMessageBox::Cancel) ==
           QMessageBox::Retry;
}

QString TQtDialogs::AskSaveFileName(QWidget* parent, const QString& folder,
                                    const QString& proposedName) {
    QFileDialog dialog(parent, QCoreApplication::translate("TQtDialogs", "Save As"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {TextFileFilterText(), QCoreApplication::translate("SaveFileName", AllFilesFilter)});
    // The dialog's own suffix rule skips a name with any dot ("7.0"), and its
    // question would be about the name before the extension is added: both
    // are done here, on the name that will be written.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(proposedName);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString file =
            WithFilterExtension(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
        // A No shows the same dialog again; only a cancelled dialog or an empty selection ends the
        // loop without a file.
        if (!QFileInfo::exists(file) ||
            AskYesNo(parent, QCoreApplication::translate(
                                 "TQtDialogs", "The file “%1” already exists.\nReplace it "
                                               "with the view?")
                                 .arg(file)))
            return file;
    }
}

QString TQtDialogs::AskCaptureFileName(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent, QCoreApplication::translate("TQtDialogs", "Capture to File"),
                       folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QCoreApplication::translate("TQtDialogs", "Capture (*.bin)"),
                           QCoreApplication::translate("SaveFileName", AllFilesFilter)});
    // A name without a dot gets the suffix: run becomes run.bin, while run.1 stays as typed.
    dialog.setDefaultSuffix(QStringLiteral("bin"));
    // The window asks whether to append; replacing is never offered.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool TQtDialogs::AskYesNo(QWidget* parent, const QString& text) {
    return ShowBox(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

int TQtDialogs::ShowSettings(TCommSettingsForm& form) {
    return form.ShowModal();
}

bool TQtDialogs::OpenFolder(const QString& folder) {
    // fromLocalFile keeps a # or % in the folder's name as part of the path; parsed as a URL, they
    // would have a meaning of their own.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace lm417
