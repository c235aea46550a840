/*
 * Turns the changes of the menu item and the answers of the disk into calls on the writer, with
 * Starts as the number that tells whether an answer still counts. Start asks for a name and Open
 * gives it to the writer under a new number. Opened takes the answer; when the file exists it
 * queues AskToAppend, which calls Open again without the only-if-new condition. An answer under an
 * older number neither moves the mark nor asks.
 */
#include "CaptureSession.h"

#include "CaptureEvents.h"
#include "DownloadFolder.h"
#include "PathText.h"
#include "WindowMessages.h"

#include <QAction>
#include <QWidget>

namespace lm417 {

TCaptureSession::TCaptureSession(IDiskWork& disk, TTransferProcessor& processor, TWindow window)
    : Processor(processor), Window(window),
      Writer(disk,
             {.AppendFailed = [this](const std::filesystem::path& file,
                                     std::error_code reason) { WriteFailed(file, reason); },
              .EventsFailed = [this](const std::filesystem::path& eventsFile,
                                     std::error_code reason) { EventsFailed(eventsFile, reason); },
              // On the disk's thread: kept for the whole session, since
              // a capture that has ended is still to be split.
              .Opened =
                  [&processor](const std::filesystem::path& file) {
                      // Works on the processor and not on this session, whose members belong to
                      // the user-interface thread; ProtectFile may be called from any thread.
                      processor.ProtectFile(file);
                      processor.ProtectFile(CaptureEventsFile(file));
                  }}) {}

void TCaptureSession::Toggled(bool checked) {
    if (checked) {
        Start();
        return;
    }
    Close([this](const QString& failed) { Window.Boxes.ShowLater(failed); });
}

void TCaptureSession::Close(std::function<void(const QString& failed)> failed) {
    // A start the disk has not answered yet ends here too.
    ++Starts;
    // The number has gone up before this check, so a queued question or mark dies even when no
    // capture is open.
    if (!Writer.IsOpen())
        return;
    // The callback carries its own copy of the file's name and nothing of the session, and failed
    // is called only when there is a reason.
    Writer.Close([file = Writer.File(), failed = std::move(failed)](std::error_code reason) {
        if (reason && failed)
            failed(CaptureCloseFailedText(file, reason));
    });
}

void TCaptureSession::Start() {
    // Checked only once the capture runs.
    Window.Item.setChecked(false);
    const QString fileName = Window.Dialogs.AskCaptureFileName(
        &Window.Parent, SaveDialogFolder(Processor.DownloadFolder()));
    if (fileName.isEmpty())
        return;
    Window.Item.setChecked(true);
    Open(fileName, true);
}

void TCaptureSession::Open(const QString& fileName, bool onlyIfNew) {
    const std::uint64_t start = ++Starts;
    Writer.Open(LocalPath(fileName), onlyIfNew,
                [this, fileName, start](const TCaptureWriter::TOpening& opening) {
                    Opened(fileName, start, opening);
                });
    // Comes after Writer.Open, so that the marks belong to the capture just started.
    MarkHeld();
}

void TCaptureSession::Opened(const QString& fileName, std::uint64_t start,
                             const TCaptureWriter::TOpening& opening) {
    // A failure is told even for a start that has ended, but only the current one moves the mark:
    // if start 1 fails after an uncheck made Starts 2, the box appears and the item stays as it
    // is.
    if (opening.Reason) {
        Window.Boxes.ShowLater(CaptureOpenFailedText(fileName, opening.Reason));
        if (start == Starts)
            CheckLater(false);
    } else if (opening.Existed && start == Starts) {
        // Not capturing until the user agrees; asked from the event loop,
        // since this may run inside a hand-off.
        Window.Item.setChecked(false);
        QMetaObject::invokeMethod(
            &Window.Parent, [this, fileName, start] { AskToAppend(fileName, start); },
            Qt::QueuedConnection);
    }
}

void TCaptureSession::AskToAppend(const QString& fileName, std::uint64_t start) {
    // The question was queued, so the user may have ended this start before it came up.
    if (start != Starts)
        return;
    if (!Window.Dialogs.AskYesNo(&Window.Parent, CaptureAppendQuestion(fileName)))
        return;
    // The user may have started or ended another capture meanwhile.
    if (start != Starts || Writer.IsOpen())
        return;
    Window.Item.setChecked(true);
    Open(fileName, false);
}

void TCaptureSession::MarkHeld() {
    for (TCaptureEvent& event : HeldAtStart(Processor))
        Writer.Mark(std::move(event));
}

void TCaptureSession::WriteFailed(const std::filesystem::path& file, std::error_code reason) {
    Window.Boxes.ShowLater(CaptureWriteFailedText(file, reason));
    CheckLater(Writer.IsOpen());
}

void TCaptureSession::EventsFailed(const std::filesystem::path& eventsFile,
                                   std::error_code reason) {
    Window.Boxes.ShowLater(CaptureEventsFailedText(eventsFile, reason));
}

// The number is taken now and compared when the call runs. A true mark also needs the writer still
// open by then, so a capture that failed in between is not shown as running.
void TCaptureSession::CheckLater(bool checked) {
    // Only while nothing has changed it since.
    QMetaObject::invokeMethod(
        &Window.Parent,
        [this, checked, start = Starts] {
            if (start == Starts)
                Window.Item.setChecked(checked && Writer.IsOpen());
        },
        Qt::QueuedConnection);
}

} // namespace lm417
