#include "UserDialogs.h"

#include "commsettings.h"

#include <QFileDialog>
#include <QMessageBox>

namespace lm417 {

namespace {

int ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    QMessageBox box(icon, QString::fromLatin1(ApplicationTitle), text, buttons, parent);
    return box.exec();
}

} // namespace

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text) {
    ShowBox(parent, QMessageBox::NoIcon, text);
}

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
    ShowBox(parent, QMessageBox::Critical, text);
}

bool TQtDialogs::AskRetry(QWidget* parent, const QString& text) {
    return ShowBox(parent, QMessageBox::Critical, text, QMessageBox::Retry | QMessageBox::Cancel) ==
           QMessageBox::Retry;
}

QString TQtDialogs::AskSaveFileName(QWidget* parent, const QString& folder,
                                    const QString& proposedName) {
    QFileDialog dialog(parent, QStringLiteral("Save As"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Text File (*.txt)"), QStringLiteral("All Files (*)")});
    // Lower case, so that the file shows under its own filter on Linux.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString TQtDialogs::AskCaptureFileName(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent, QStringLiteral("Capture to File"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Capture (*.bin)"), QStringLiteral("All Files (*)")});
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

} // namespace lm417
