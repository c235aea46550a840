#pragma once
// TCaptureSession: File > Capture to File…, every received byte into a file
// the user names, for as long as the item is checked. Checking it asks for
// the file (in the download folder), whether to append to one that exists,
// and opens it; the capture file and its events file are then kept from part
// files for the rest of the session, since a capture that has ended is still
// to be split. Unchecking closes it.
//
// The dialogs are the window's; whether the file exists, the opening and the
// closing are the disk worker's, so that a stalled disk holds up neither the
// window nor the line. The capture starts as the user has chosen the file:
// the bytes that come while the disk looks for it are the capture's, unless
// the file turns out to exist, when it starts once the user has agreed to
// append, as if the look had been at once. The item is checked from the
// choice on, and unchecked when the user declines or the file cannot be
// opened; unchecking it while the file is being looked for or opened ends
// the capture there.
//
// The chunks and the events (what the window held as the capture started,
// where the line went quiet, the view was cleared, the connection lost,
// bytes were lost before the window) go through TCaptureWriter
// to the disk worker, which writes them in order; so the session must go before the disk worker.
//
// Threads and errors: user-interface thread only. What the disk says comes
// back when the disk worker's results are delivered, maybe inside a hand-off,
// so its boxes and questions are shown later from the event loop
// (ErrorBoxQueue.h, a queued call), and so is the check mark. A failed write
// ends the capture; an events file that fails is told once and the capture
// goes on.

#include "CaptureWriter.h"
#include "ErrorBoxQueue.h"
#include "ReceiveSession.h"
#include "TransferProcessor.h"
#include "UserDialogs.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

class QAction;
class QWidget;

namespace lm417 {

class TCaptureSession final : public ICapture {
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
    // Closes the capture, if one runs, once the disk has what was given;
    // failed then hears the box's text when its last bytes may be missing.
    void Close(std::function<void(const QString& failed)> failed);
    bool IsOpen() const { return Writer.IsOpen(); }
    // A closing waits for the disk.
    bool Closing() const { return Writer.Closing(); }

    // From the receive session.
    void Append(std::span<const std::uint8_t> chunk) override { Writer.Append(chunk); }
    void Mark(TCaptureEvent::TKind kind) override { Writer.Mark(kind); }
    void MarkGap(std::uint64_t count) override {
        Writer.Mark({TCaptureEvent::TKind::Gap, 0, {}, count});
    }

private:
    void Start();
    // Opens the file the user chose; the bytes given from now on follow it.
    void Open(const QString& fileName, bool onlyIfNew);
    void Opened(const QString& fileName, std::uint64_t start,
                const TCaptureWriter::TOpening& opening);
    // The file exists: appending to it is the user's choice.
    void AskToAppend(const QString& fileName, std::uint64_t start);
    // The bytes the window holds as the capture starts go into its events
    // file: a split of the capture then starts behind them, as the window did.
    void MarkHeld();
    void WriteFailed(const std::filesystem::path& file, std::error_code reason);
    void EventsFailed(const std::filesystem::path& eventsFile, std::error_code reason);
    // The item's mark, set from the event loop.
    void CheckLater(bool checked);

    TTransferProcessor& Processor;
    TWindow Window;
    TCaptureWriter Writer;
    // Counts the user's starts and stops, so that what the disk says of a
    // start the user has since ended is not acted on.
    std::uint64_t Starts = 0;
};

} // namespace lm417
