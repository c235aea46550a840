#pragma once
// TMainForm: the program's one window: its menus, status bar and view, the
// commands behind them, and the wiring between the parts that do the work.
// It connects at once, shows in RichEdit1 everything the instrument sends
// (the transfer processing reloads the view on every chunk and cuts
// multi-file transfers into part files), reports the link in its status bar,
// saves the view, shows the download folder, captures the raw stream to a
// file on request, clears the view, and offers Connect, Disconnect and Port
// Settings.
//
// Each concern beyond that lives in a file of its own: the view with its
// context menu and its writing to a file (TTransferView), what a key sends
// and types (TKeyForwarder), the capture (TCaptureSession), where part files
// go (DownloadFolder.h), the texts of the boxes (WindowMessages.h), the
// boxes of failures met inside a hand-off (TErrorBoxQueue), one box for a
// run of lost connections (TLossBox), the wait for a lost port (TPortWatch)
// and what the status line says while the window waits for the disk
// (TDiskNotice).
//
// Threads: the receiver thread reaches the window only through HandOff,
// whose wake posts a queued call to the Qt event loop; everything here runs
// on the user-interface thread. Whatever runs inside a hand-off (a chunk, the
// receiver's end, a part file that failed) only records and posts: boxes and
// port commands run later from the event loop, never inside a hand-off,
// where a pause or a quit waits for the hand-offs to finish.
//
// Errors: no exception leaves a handler into Qt's event loop. A failure is
// shown in one error box that says what failed and the system's reason; a
// part file that could not be written offers Retry, and is told once until
// it is retried, cleared or its transfer is over.
//
// Closing: a running receiver, asked to end, reads what still waits in the
// driver before its thread ends, and the window serves its hand-offs
// meanwhile, so every byte that had arrived by the close reaches the view,
// the part files and the capture; a disconnected one has nothing left to
// hand over. A lone SUB at the end then ends its transfer, the part files
// reach the disk, parts that still wait for their files are named
// (WaitingParts.h), and the capture is closed. The quit waits for the disk
// there, and the status line says so.
//
// Reconnecting: after the connection was lost because the port failed, the
// window waits for the port to come back (PortWatch, which opens nothing) and
// then connects as Connect does. Connect, Disconnect and Port Settings end
// the waiting; Disconnect is offered while it lasts. A loss ends the transfer
// it cut (TTransferProcessor::ConnectionLost), and one box tells a run of
// losses (TLossBox).
//
// Received bytes, the quiet time, Clear, a lost line and the end go through
// Session (ReceiveSession.h), in the one order that lm417-split runs too: the
// capture, the quiet-time rule and the processor. A transfer that ends in a
// lone SUB is known to have ended only when the line stays silent for the
// quiet time after that SUB arrived; the window runs QuietTimer where the
// session's plan says, and asks the receiver to keep looking at the silent
// line while a SUB waits (LookFinely).

#include "BackgroundCommThread.h"
#include "CaptureSession.h"
#include "DiskNotice.h"
#include "ErrorBoxQueue.h"
#include "KeyForwarder.h"
#include "LossBox.h"
#include "PortWatch.h"
#include "ReceiveSession.h"
#include "TransferProcessor.h"
#include "TransferView.h"
#include "UiHandOff.h"
#include "UserDialogs.h"
#include "WorkerThread.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QtGlobal>
#include <chrono>
#include <memory>

namespace lm417 {

inline constexpr char MainFormCaption[] =
    QT_TRANSLATE_NOOP("TMainForm", "LM-417 RS-232 Data Transfer V1.417");

class TMainForm final : public QMainWindow {
public:
    // dialogs shows every box and dialog; it must outlive the window. The
    // constructor connects at once, so a connection error shows before the
    // window does.
    // backlogLimit: what the receiver keeps for a busy window; tests make it small.
    explicit TMainForm(IUserDialogs& dialogs, QWidget* parent = nullptr,
                       std::size_t backlogLimit = BacklogLimit);
    // Ends the receiver (whose end serves its hand-off), then closes a
    // capture still open (FinishIncoming).
    ~TMainForm() override;

    // The form's components, as the tests drive them.
    QAction actConnect;
    QAction actDisconnect;
    QAction actCommSettings;
    QAction Save1;
    QAction OpenFolder1;
    QAction Capture1;
    QAction Clear1;
    QAction Exit1;
    QMenu File1;
    QMenu Communication1;
    TTransferView RichEdit1;
    QStatusBar StatusBar1;
    QLabel StatusPanel1;
    QLabel StatusPanel2;
    QTimer QuietTimer;
    // How long the line must stay silent after a lone SUB; tests lengthen it.
    void SetQuietTime(std::chrono::milliseconds time) { Session.QuietTime = time; }

    // Where part files and the capture are written, off this thread.
    TWorkerThread& DiskWork() { return Disk; }
    // A quit signal closes the window; nobody may be there to answer a box.
    void CloseOnSignal();
    // The program's exit status: 1 when a signal ended it with parts unwritten.
    int ExitCode() const { return Status; }

protected:
    // Takes everything in before the window goes (FinishIncoming), the
    // capture closed and the disk waited for.
    void closeEvent(QCloseEvent* event) override;
    // The status bar's size.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A key the view did not see goes through the key forwarder as well.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void actConnectExecute();
    void actDisconnectExecute();
    void actCommSettingsExecute();
    void actConnectUpdate();
    void actDisconnectUpdate();
    void Save1Click();
    void OpenFolder1Click();
    // The tooltips that name the download folder, after it may have moved;
    // set once the disk has said whether the folder is there.
    void ShowDownloadFolder();
    void Clear1Click();
    void Exit1Click();
    void StatusBar1Resize();
    void UpdateStatus();
    // The status line and the actions' enabled state, after anything that
    // may have changed the link.
    void RefreshState();

    // Sends one byte the key forwarder passed on; false when it could not
    // be sent, which it has told.
    bool FormKeyPress(char byte);

    void DataReceived(std::span<const std::uint8_t> chunk, const TChunkTimes& times);
    // Bytes the line sent after the last chunk were lost at the receiver's
    // bound: the split and the capture's events file learn of the gap.
    void BytesDropped(std::size_t count);
    // The window closed, or was destroyed: only a close may ask the user.
    enum class TFinish { Closed, Destroyed };
    // Before the window goes, at its close and again in its destructor (the
    // only call for a window never closed): the receiver hands over all it
    // read and ends, a lone SUB at the end ends its transfer, the part files
    // reach the disk, at a close parts still waiting for their files are
    // named (WaitingParts.h), and a capture still open is closed, a failure
    // told in a box at a close, else on standard error.
    void FinishIncoming(TFinish how);
    // At quit: waits until the disk has done every job given, saying so on
    // the status line meanwhile.
    void WaitForDisk();
    // The status line's word on what waits for the disk.
    void RefreshNotice();
    // The quiet timer went off: decides the SUB once the receiver has seen
    // the line silent through the quiet time, else looks again shortly.
    void QuietTimeUp();
    void RetrySplit();
    // The disk is done with part files: their split goes on.
    void DiskWritten();
    // After every pass: the quiet timer runs while a lone SUB waits.
    void AfterPass();
    void PartFileFailed(const TPartFileError& error);
    void FolderNotFlushed(const TPartFileError& error);
    void PendingPartLost(const std::string& name);
    void TransferBytesLost(std::size_t count, const std::string& next);
    void TransferNotSplit(TNotSplit why);
    void PartNotWhole(const std::string& name);
    void ReceiverEnded(const TReceiverEnd& end);
    // The port that was lost is back.
    void PortBack();
    // The port is back, but this user may not open it.
    void PortRefused(const std::string& device);
    // Shows an error box now, from a handler; from inside a hand-off,
    // ErrorBoxes shows it later.
    void ShowError(const QString& text);
    // Runs a command, turning any exception into one error box that names
    // what failed.
    template <typename Command> void Guarded(const QString& failed, Command&& command);

    IUserDialogs& Dialogs;
    TUiHandOff HandOff;
    TTransferProcessor Processor;
    // Goes before the processor, finishing the files given to it.
    TWorkerThread Disk;
    // Goes before the disk worker, whose thread writes it.
    TCaptureSession Capture;
    TReceiveSession Session;
    std::unique_ptr<TBackgroundCommThread> CommThread;
    TPortWatch PortWatch;
    // Where the connected device sits in sysfs, taken while it is there, so
    // that the port counts as back only with the same device.
    std::string ConnectedPlace;

    TKeyForwarder Keys;
    // Its Retry runs the split again.
    TErrorBoxQueue ErrorBoxes;
    // The part file failure last shown: the processor retries a failed part on
    // every chunk, and the user needs to hear of it once.
    TToldOnce PartFileTold;
    // One box for a run of lost connections.
    TLossBox LossBox{ErrorBoxes};
    // The folder flush failure last shown: a folder that cannot be flushed
    // fails so at every split, and once is news.
    TToldOnce FolderFlushTold;
    TDiskNotice Notice;
    bool ClosingOnSignal = false;
    int Status = 0;
};

} // namespace lm417
