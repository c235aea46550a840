#pragma once
// IUserDialogs: every box and dialog the main window shows, and the file
// manager it opens, go through this seam, so that tests can answer them
// without a user. The program uses TQtDialogs, which shows Qt's real boxes
// and dialogs and asks the desktop for its file manager.

#include <QString>

class QMessageBox;
class QWidget;

namespace lm417 {

class TCommSettingsForm;

// The caption of every message box.
inline constexpr char ApplicationTitle[] = "Varnell LM-417/RS-232";

class IUserDialogs {
public:
    virtual ~IUserDialogs() = default;

    // A plain box with an OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // An error box: error icon, OK button.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // An error box whose text UpdateLiveError may change while it shows;
    // without that, a plain error box.
    virtual void ShowLiveError(QWidget* parent, const QString& text) { ShowError(parent, text); }
    // Changes the text of the live error box on screen; false when none is.
    virtual bool UpdateLiveError(const QString&) { return false; }
    // An error box with Retry and Cancel; true when the user chose Retry.
    virtual bool AskRetry(QWidget* parent, const QString& text) = 0;
    // The save dialog, opened in folder with proposedName filled in. Returns
    // the chosen file, or an empty text when the user cancelled.
    virtual QString AskSaveFileName(QWidget* parent, const QString& folder,
                                    const QString& proposedName) = 0;
    // The file to capture into, asked in folder; an existing file is not
    // questioned here. Empty when the user cancelled.
    virtual QString AskCaptureFileName(QWidget* parent, const QString& folder) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
    // Shows the port settings dialog modally; returns mrOk or mrCancel.
    virtual int ShowSettings(TCommSettingsForm& form) = 0;
    // Shows folder in the desktop's file manager; false when none could be started.
    virtual bool OpenFolder(const QString& folder) = 0;
};

class TQtDialogs final : public IUserDialogs {
public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
    void ShowLiveError(QWidget* parent, const QString& text) override;
    bool UpdateLiveError(const QString& text) override;
    bool AskRetry(QWidget* parent, const QString& text) override;
    QString AskSaveFileName(QWidget* parent, const QString& folder,
                            const QString& proposedName) override;
    QString AskCaptureFileName(QWidget* parent, const QString& folder) override;
    bool AskYesNo(QWidget* parent, const QString& text) override;
    int ShowSettings(TCommSettingsForm& form) override;
    bool OpenFolder(const QString& folder) override;

private:
    // The live error box while its exec() runs.
    QMessageBox* LiveBox = nullptr;
};

} // namespace lm417
