#include "CaptureSession.h"

#include "DownloadFolder.h"
#include "PathText.h"
#include "WindowMessages.h"

#include <QAction>
#include <QFileInfo>
#include <QWidget>

namespace lm417 {

TCaptureSession::TCaptureSession(IDiskWork& disk, TTransferProcessor& processor, TWindow window)
    : Processor(processor), Window(window),
      Writer(disk, {.AppendFailed = [this](const std::filesystem::path& file,
                                           std::error_code reason) { WriteFailed(file, reason); },
                    .EventsFailed =
                        [this](const std::filesystem::path& eventsFile, std::error_code reason) {
                            EventsFailed(eventsFile, reason);
                        }}) {}

void TCaptureSession::Toggled(bool checked) {
    if (checked) {
        Start();
        return;
    }
    if (const QString failed = Close(); !failed.isEmpty())
        Window.Dialogs.ShowError(&Window.Parent, failed);
}

QString TCaptureSession::Close() {
    const std::error_code reason = Writer.Close();
    if (!reason)
        return {};
    return CaptureCloseFailedText(Writer.File(), reason);
}

void TCaptureSession::Start() {
    // Checked only once the capture runs.
    Window.Item.setChecked(false);
    const QString fileName = Window.Dialogs.AskCaptureFileName(
        &Window.Parent, SaveDialogFolder(Processor.DownloadFolder()));
    if (fileName.isEmpty())
        return;
    if (QFileInfo::exists(fileName) &&
        !Window.Dialogs.AskYesNo(&Window.Parent, CaptureAppendQuestion(fileName)))
        return;
    if (const std::error_code reason = Writer.Open(LocalPath(fileName))) {
        Window.Dialogs.ShowError(&Window.Parent, CaptureOpenFailedText(fileName, reason));
        return;
    }
    // Kept for the whole session: a capture that has ended is still to be split.
    Processor.ProtectFile(Writer.File());
    Processor.ProtectFile(Writer.EventsFile());
    MarkHeld();
    Window.Item.setChecked(true);
}

void TCaptureSession::MarkHeld() {
    for (TCaptureEvent& event : HeldAtStart(Processor))
        Writer.Mark(event.Kind, std::move(event.Bytes));
}

void TCaptureSession::WriteFailed(const std::filesystem::path& file, std::error_code reason) {
    Window.Boxes.ShowLater(CaptureWriteFailedText(file, reason));
    QMetaObject::invokeMethod(
        &Window.Parent, [this] { Window.Item.setChecked(Writer.IsOpen()); }, Qt::QueuedConnection);
}

void TCaptureSession::EventsFailed(const std::filesystem::path& eventsFile,
                                   std::error_code reason) {
    Window.Boxes.ShowLater(CaptureEventsFailedText(eventsFile, reason));
}

} // namespace lm417
