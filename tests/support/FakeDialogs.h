#pragma once
// Answers the main window's boxes and dialogs in tests and records what they
// were asked to show.

#include "UserDialogs.h"
#include "commsettings.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace lm417::test {

class TFakeDialogs final : public IUserDialogs {
public:
    void ShowMessage(QWidget* parent, const QString& text) override {
        Messages << text;
        ShownWhileWindowVisible = parent != nullptr && parent->isVisible();
    }
    void ShowError(QWidget*, const QString& text) override { Errors << text; }
    // Recorded with the other error boxes; while OnLiveBox plays the user
    // with it on screen, its text may change.
    void ShowLiveError(QWidget*, const QString& text) override {
        Errors << text;
        const qsizetype outer = LiveBox;
        LiveBox = Errors.size() - 1;
        if (OnLiveBox)
            OnLiveBox();
        LiveBox = outer;
    }
    bool UpdateLiveError(const QString& text) override {
        if (LiveBox < 0)
            return false;
        Errors[LiveBox] = text;
        ++LiveUpdates;
        return true;
    }
    // Recorded with the other error boxes; Cancel unless OnRetryBox says otherwise.
    bool AskRetry(QWidget*, const QString& text) override {
        Errors << text;
        ++RetryBoxes;
        return OnRetryBox && OnRetryBox();
    }
    QString AskSaveFileName(QWidget*, const QString& folder, const QString& proposedName) override {
        SaveFolder = folder;
        ProposedNames << proposedName;
        return SaveAnswer;
    }
    QString AskCaptureFileName(QWidget*, const QString& folder) override {
        SaveFolder = folder;
        if (OnCaptureDialog)
            OnCaptureDialog();
        return CaptureAnswer;
    }
    bool AskYesNo(QWidget*, const QString& text) override {
        Questions << text;
        return YesAnswer;
    }
    int ShowSettings(TCommSettingsForm& form) override {
        ++SettingsShown;
        return OnSettings ? OnSettings(form) : mrCancel;
    }
    bool OpenFolder(const QString& folder) override {
        OpenedFolders << folder;
        return FileManagerAnswers;
    }

    QStringList Messages;
    QStringList Errors;
    bool ShownWhileWindowVisible = false;
    QStringList ProposedNames;
    QString SaveFolder;
    // The file the save dialog "chooses"; empty is Cancel.
    QString SaveAnswer;
    // The file the capture dialog "chooses"; empty is Cancel.
    QString CaptureAnswer;
    QStringList Questions;
    bool YesAnswer = false;
    int SettingsShown = 0;
    QStringList OpenedFolders;
    // Whether a file manager "starts" for OpenFolder.
    bool FileManagerAnswers = true;
    int RetryBoxes = 0;
    // Where the live box on screen stands in Errors; -1 while none shows.
    qsizetype LiveBox = -1;
    int LiveUpdates = 0;
    // Plays the user while a live box shows; the box closes when it returns.
    std::function<void()> OnLiveBox;
    // Plays the user in a box that offers Retry: true picks Retry.
    std::function<bool()> OnRetryBox;
    // Plays the user in the capture's file dialog, before it closes.
    std::function<void()> OnCaptureDialog;
    // Plays the user in the port settings dialog.
    std::function<int(TCommSettingsForm&)> OnSettings;
};

} // namespace lm417::test
