#pragma once
// TCaptureSession: File > Capture to File…, every received byte into a file
// the user names, for as long as the item is checked. Checking it asks for
// the file (in the download folder), whether to append to one that exists,
// and opens it; the capture file and its events file are then kept from part
// files for the rest of the session, since a capture that has ended is still
// to be split. Unchecking closes it.
//
// The chunks and the events (what the window held as the capture started,
// where the line went quiet, the view was cleared, the connection lost,
// bytes were lost before the window) go through TCaptureWriter
// to the disk worker, which writes them in order; so the session must go before the disk worker.
//
// Threads and errors: user-interface thread only. A failure of what the user
// just did (opening, closing) shows at once. A write that fails is reported
// when the disk worker's results are delivered, maybe inside a hand-off: its
// box is queued (ErrorBoxQueue.h), and the check mark follows from the event
// loop. A failed write ends the capture; an events file that fails is told
// once and the capture goes on.

#include "CaptureWriter.h"
#include "ErrorBoxQueue.h"
#include "TransferProcessor.h"
#include "UserDialogs.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

class QAction;
class QWidget;

namespace lm417 {

class TCaptureSession {
public:
    // What the session shows itself through; all must outlive it, and the
    // boxes need not be built yet when the session is.
    struct TWindow {
        QWidget& Parent;
        IUserDialogs& Dialogs;
        TErrorBoxQueue& Boxes;
        // The checkable menu item; its mark says whether a capture runs.
        QAction& Item;
    };

    TCaptureSession(IDiskWork& disk, TTransferProcessor& processor, TWindow window);

    // The user checked or unchecked the item.
    void Toggled(bool checked);
    // Closes the capture; the box's text when its last bytes may be missing,
    // else empty.
    QString Close();
    bool IsOpen() const { return Writer.IsOpen(); }

    void Append(std::span<const std::uint8_t> chunk) { Writer.Append(chunk); }
    void Mark(TCaptureEvent::TKind kind) { Writer.Mark(kind); }
    // Bytes the line sent that never reached the window.
    void MarkGap(std::uint64_t count) { Writer.Mark(TCaptureEvent::TKind::Gap, {}, count); }

private:
    void Start();
    // The bytes the window holds as the capture starts go into its events
    // file: a split of the capture then starts behind them, as the window did.
    void MarkHeld();
    void WriteFailed(const std::filesystem::path& file, std::error_code reason);
    void EventsFailed(const std::filesystem::path& eventsFile, std::error_code reason);

    TTransferProcessor& Processor;
    TWindow Window;
    TCaptureWriter Writer;
};

} // namespace lm417
