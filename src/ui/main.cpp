#include "main.h"

#include "DownloadFolder.h"
#include "FolderOpenError.h"
#include "Latin1.h"
#include "LeftoverParts.h"
#include "PartFileName.h"
#include "PathText.h"
#include "PortDeviceText.h"
#include "PortNames.h"
#include "SaveFileName.h"
#include "Translations.h"
#include "WaitingParts.h"
#include "WindowMessages.h"
#include "commsettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <exception>
#include <filesystem>
#include <iostream>

namespace lm417 {

namespace {

constexpr int MainFormWidth = 685;
constexpr int MainFormHeight = 394;
constexpr int StatusBarHeight = 19;
// The second status panel keeps this much of the bar's width.
constexpr int StatusPanel2Width = 100;
// The widest status line the window shows, which its narrowest size still
// shows whole: its longest state with the longest rate and port.
constexpr std::int32_t WidestBaud = 115200;
constexpr char WidestPort[] = "COM8";
// Rows of the view that the smallest window still shows.
constexpr int MinimumViewRows = 4;
// What the status bar's layout keeps around its first panel.
constexpr int StatusBarMargins = 8;

enum class TLinkState { Disconnected, Connected, Waiting };

QString StatusText(TLinkState state, std::int32_t baud, const QString& port) {
    const QString stateText =
        state == TLinkState::Connected ? QCoreApplication::translate("TMainForm", "Connected:    ")
        : state == TLinkState::Waiting
            ? QCoreApplication::translate("TMainForm", "Waiting for the port:    ")
            : QCoreApplication::translate("TMainForm", "Disconnected:    ");
    return stateText + QCoreApplication::translate("TMainForm", "Baud=") + QString::number(baud) +
           QCoreApplication::translate("TMainForm", "    Port=") + port;
}

int WidestStatusWidth(const QFontMetrics& metrics) {
    int widest = 0;
    for (const TLinkState state :
         {TLinkState::Disconnected, TLinkState::Connected, TLinkState::Waiting})
        widest = std::max(widest, metrics.horizontalAdvance(
                                      StatusText(state, WidestBaud, FromLatin1(WidestPort))));
    return widest;
}

} // namespace

TMainForm::TMainForm(IUserDialogs& dialogs, QWidget* parent, std::size_t backlogLimit)
    : QMainWindow(parent), actConnect(QCoreApplication::translate("TMainForm", "&Connect"), this),
      actDisconnect(QCoreApplication::translate("TMainForm", "&Disconnect"), this),
      actCommSettings(QCoreApplication::translate("TMainForm", "&Port Settings"), this),
      Save1(QCoreApplication::translate("TMainForm", "&Save"), this),
      OpenFolder1(QCoreApplication::translate("TMainForm", "&Open Download Folder"), this),
      Capture1(QCoreApplication::translate("TMainForm", "Capture to &File…"), this),
      Clear1(QCoreApplication::translate("TMainForm", "C&lear"), this),
      Exit1(QCoreApplication::translate("TMainForm", "E&xit"), this),
      File1(QCoreApplication::translate("TMainForm", "&File"), this),
      Communication1(QCoreApplication::translate("TMainForm", "&Communication"), this),
      RichEdit1(this), StatusBar1(this), StatusPanel1(&StatusBar1), StatusPanel2(&StatusBar1),
      Dialogs(dialogs), HandOff([this] {
          QMetaObject::invokeMethod(
              this, [this] { HandOff.ServePending(); }, Qt::QueuedConnection);
      }),
      Processor(
          &RichEdit1,
          {.PartFileFailed = [this](const TPartFileError& error) { PartFileFailed(error); },
           .PendingPartLost = [this](const std::string& name) { PendingPartLost(name); },
           .TransferBytesLost = [this](std::size_t count,
                                       const std::string& next) { TransferBytesLost(count, next); },
           .TransferNotSplit = [this](TNotSplit why) { TransferNotSplit(why); },
           .FolderNotFlushed = [this](const TPartFileError& error) { FolderNotFlushed(error); },
           .PartNotWhole = [this](const std::string& name) { PartNotWhole(name); }},
          Disk),
      Disk([this] {
          QMetaObject::invokeMethod(
              this, [this] { DiskWritten(); }, Qt::QueuedConnection);
      }),
      Capture(Disk, Processor, {*this, dialogs, ErrorBoxes, Capture1}),
      Session(Processor, &Capture),
      PortWatch([this] { PortBack(); }, [this](const std::string& device) { PortRefused(device); },
                [this] { LossBox.NextChanged(WaitingForPortText()); }),
      Keys(RichEdit1, {&actConnect, &actDisconnect, &actCommSettings},
           {.Send = [this](char byte) { return FormKeyPress(byte); },
            .Refuse = [this](const QString& text) { ShowError(text); },
            .MoveFocus = [this](bool next) { focusNextPrevChild(next); }}),
      ErrorBoxes(*this, dialogs, [this] { RetrySplit(); }), Notice([this] { UpdateStatus(); }) {
    setWindowTitle(QCoreApplication::translate("TMainForm", MainFormCaption));
    resize(MainFormWidth, MainFormHeight);

    actConnect.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    actDisconnect.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    actCommSettings.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // A tooltip only: a status tip would cover the status line while hovered.
    actCommSettings.setToolTip(QCoreApplication::translate("TMainForm", "Set the Comm Port"));
    connect(&actConnect, &QAction::triggered, this, [this] { actConnectExecute(); });
    connect(&actDisconnect, &QAction::triggered, this, [this] { actDisconnectExecute(); });
    connect(&actCommSettings, &QAction::triggered, this, [this] { actCommSettingsExecute(); });
    connect(&Save1, &QAction::triggered, this, [this] { Save1Click(); });
    connect(&OpenFolder1, &QAction::triggered, this, [this] { OpenFolder1Click(); });
    Capture1.setCheckable(true);
    connect(&Capture1, &QAction::triggered, this, [this](bool checked) {
        Capture.Toggled(checked);
        RefreshNotice();
    });
    // No shortcut: every Ctrl+letter but the three of the menu goes to the instrument.
    connect(&Clear1, &QAction::triggered, this, [this] { Clear1Click(); });
    connect(&Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    // Shortcuts work while the window has the focus, whichever child has it.
    for (QAction* action : {&actConnect, &actDisconnect, &actCommSettings, &Save1, &Exit1})
        addAction(action);

    File1.addAction(&Save1);
    File1.addAction(&OpenFolder1);
    File1.setToolTipsVisible(true);
    connect(&File1, &QMenu::aboutToShow, this, [this] { ShowDownloadFolder(); });
    File1.addAction(&Capture1);
    File1.addAction(&Clear1);
    File1.addAction(&Exit1);
    Communication1.addAction(&actConnect);
    Communication1.addAction(&actDisconnect);
    Communication1.addAction(&actCommSettings);
    connect(&Communication1, &QMenu::aboutToShow, this, [this] {
        actConnectUpdate();
        actDisconnectUpdate();
    });
    menuBar()->addMenu(&File1);
    menuBar()->addMenu(&Communication1);

    setCentralWidget(&RichEdit1);
    RichEdit1.setFocus();

    StatusBar1.setFixedHeight(StatusBarHeight);
    // The panel takes all the bar but the second panel's share, whatever its text needs.
    StatusPanel1.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1.addWidget(&StatusPanel1, 1);
    StatusBar1.addWidget(&StatusPanel2);
    StatusBar1.installEventFilter(this);
    setStatusBar(&StatusBar1);
    // Names for a screen reader where no caption says what a part is; the
    // first panel's name is its text.
    RichEdit1.setAccessibleName(QCoreApplication::translate("TMainForm", "Received data"));
    StatusBar1.setAccessibleName(QCoreApplication::translate("TMainForm", "Status line"));
    StatusPanel2.setAccessibleName(
        QCoreApplication::translate("TMainForm", "Status line, second panel"));
    // Room for the whole status line beside the second panel, and for a few
    // rows of the view between the menu and the status bar.
    setMinimumSize(WidestStatusWidth(StatusPanel1.fontMetrics()) + StatusPanel2Width +
                       StatusPanel1.frameWidth() * 2 + StatusPanel1.margin() * 2 + StatusBarMargins,
                   menuBar()->sizeHint().height() + StatusBarHeight +
                       RichEdit1.fontMetrics().lineSpacing() * MinimumViewRows +
                       RichEdit1.frameWidth() * 2);

    QuietTimer.setSingleShot(true);
    QuietTimer.setTimerType(Qt::PreciseTimer);
    connect(&QuietTimer, &QTimer::timeout, this, [this] { QuietTimeUp(); });

    CommThread = std::make_unique<TBackgroundCommThread>(
        HandOff,
        TReceiverHooks{
            [this](std::span<const std::uint8_t> chunk, const TChunkTimes& times) {
                DataReceived(chunk, times);
            },
            [this](const std::string& text) {
                Dialogs.ShowMessage(this, QString::fromStdString(text));
            },
            [this](const TReceiverEnd& end) {
                QMetaObject::invokeMethod(
                    this,
                    [this, end] {
                        if (CommThread->IsCurrent(end))
                            ReceiverEnded(end);
                    },
                    Qt::QueuedConnection);
            },
            [this](const std::string& text) { ErrorBoxes.ShowLater(QString::fromStdString(text)); },
            SerialWords, [this](std::size_t count) { BytesDropped(count); }},
        TThreadStart{}, backlogLimit);

    RemoveLeftoverParts(Processor.DownloadFolder());
    ShowDownloadFolder();
    actConnectExecute();
    RefreshState();
}

TMainForm::~TMainForm() {
    // The view's children go after this body, while this window is half gone:
    // the key forwarder's filter must no longer see their events.
    RichEdit1.removeEventFilter(&Keys);
    StatusBar1.removeEventFilter(this);
    // The last hand-offs still reach DataReceived, which needs CommThread.
    FinishIncoming(TFinish::Destroyed);
    CommThread.reset();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    PortWatch.Stop();
    FinishIncoming(TFinish::Closed);
    QMainWindow::closeEvent(event);
}

void TMainForm::CloseOnSignal() {
    ClosingOnSignal = true;
    close();
}

void TMainForm::FinishIncoming(TFinish how) {
    // Asked to end, a running receiver first reads what waits in the driver
    // until a look finds it empty, and WaitFor serves the hand-offs until its
    // thread has ended: the chunk queued, any read meanwhile and this last
    // read all reach DataReceived before it returns. A paused receiver has
    // closed its port and handed everything over when it paused.
    if (!CommThread->Suspended()) {
        CommThread->Terminate();
        CommThread->WaitFor();
    }
    // No byte can come any more: a lone SUB at the end ended its transfer.
    Session.End();
    WaitForDisk();
    // Only a close asks about waiting parts: after one, the destructor finds
    // them named; without one, nobody is there to answer.
    for (std::vector<std::string> names = Processor.PartsNotWritten();
         how == TFinish::Closed && !names.empty(); names = Processor.PartsNotWritten()) {
        if (ClosingOnSignal) {
            std::cerr << "lm417-transfer: " << WaitingPartsLost(names).toLocal8Bit().toStdString()
                      << '\n';
            Status = 1;
            break;
        }
        if (!Dialogs.AskRetry(this, WaitingPartsQuestion(names)))
            break;
        RetrySplit();
        WaitForDisk();
    }
    AfterPass();
    if (!Capture.IsOpen())
        return;
    // Every byte that had arrived is in the capture now.
    QString failed;
    Capture.Close([&failed](const QString& text) { failed = text; });
    WaitForDisk();
    if (failed.isEmpty())
        return;
    if (how == TFinish::Closed)
        ShowError(failed);
    else // No box can show any more.
        std::cerr << "lm417-transfer: " << failed.toLocal8Bit().toStdString() << '\n';
}

void TMainForm::WaitForDisk() {
    if (!Disk.Busy())
        return;
    // Said before the wait, since the window draws nothing new during it.
    Notice.Quitting(true);
    StatusPanel1.repaint();
    Disk.Drain();
    Notice.Quitting(false);
}

void TMainForm::actConnectExecute() {
    PortWatch.Stop();
    Guarded(QCoreApplication::translate("TMainForm", "Connecting failed"),
            [this] { CommThread->Connect(); });
    RefreshState();
}

void TMainForm::actDisconnectExecute() {
    PortWatch.Stop();
    Guarded(QCoreApplication::translate("TMainForm", "The port %1 could not be closed")
                .arg(QString::fromStdString(CommThread->PortName())),
            [this] { CommThread->Disconnect(); });
    RefreshState();
}

void TMainForm::actCommSettingsExecute() {
    Guarded(QCoreApplication::translate("TMainForm", "The port settings could not be applied"),
            [this] {
                TCommSettingsForm form(this, PortDeviceText);
                form.SetPortName(CommThread->PortName());
                form.SetBaudRate(CommThread->BaudRate());
                // Only OK applies the choice; Cancel, Esc and the close box change nothing.
                if (Dialogs.ShowSettings(form) != mrOk)
                    return;
                PortWatch.Stop();
                const bool wasOpen = CommThread->IsOpen();
                CommThread->SetParameters(form.GetBaudRate(), form.GetPortName());
                // SetParameters reopened the port and sent one carriage return; this
                // sends the second. When the reopen failed, its box has been shown
                // once, and a second attempt would only show it again.
                if (wasOpen && CommThread->IsOpen())
                    CommThread->Connect();
            });
    RefreshState();
}

void TMainForm::actConnectUpdate() {
    actConnect.setEnabled(!CommThread->IsOpen());
}

void TMainForm::actDisconnectUpdate() {
    // Also while waiting for a lost port: Disconnect ends the waiting.
    actDisconnect.setEnabled(CommThread->IsOpen() || PortWatch.Watching());
}

void TMainForm::UpdateStatus() {
    const TBackgroundCommThread& receiver = *CommThread;
    const TLinkState state = receiver.IsOpen()      ? TLinkState::Connected
                             : PortWatch.Watching() ? TLinkState::Waiting
                                                    : TLinkState::Disconnected;
    QString text =
        StatusText(state, receiver.BaudRate(), QString::fromStdString(receiver.PortName()));
    // Beside the link's state, which stays in sight.
    if (const QString notice = Notice.Text(); !notice.isEmpty())
        text += QStringLiteral("    ") + notice;
    StatusPanel1.setText(text);
}

void TMainForm::RefreshState() {
    if (CommThread->IsOpen())
        ConnectedPlace = DevicePlace(CommThread->Device(), "/");
    UpdateStatus();
    actConnectUpdate();
    actDisconnectUpdate();
}

void TMainForm::StatusBar1Resize() {
    // A maximum, not a fixed width: a minimum would keep the window from
    // ever getting narrower again.
    StatusPanel1.setMaximumWidth(std::max(0, StatusBar1.width() - StatusPanel2Width));
}

void TMainForm::Exit1Click() {
    close();
}

void TMainForm::Save1Click() {
    Guarded(QCoreApplication::translate("TMainForm", "The view could not be saved"), [this] {
        const std::optional<std::string> name = SafePartFileName(Processor.TransferName());
        const QString folder = SaveDialogFolder(Processor.DownloadFolder());
        const QString fileName = Dialogs.AskSaveFileName(
            this, folder,
            ProposedSaveName(folder, name ? QString::fromStdString(*name) : QString()));
        if (fileName.isEmpty())
            return;
        QString reason;
        if (!RichEdit1.WriteFile(fileName, reason)) {
            ShowError(SaveFailedText(fileName, reason));
            return;
        }
        // Later part files go where the user saved last.
        Processor.SetDownloadFolder(LocalPath(QFileInfo(fileName).absolutePath()));
        RemoveLeftoverParts(Processor.DownloadFolder());
        ShowDownloadFolder();
    });
}

void TMainForm::OpenFolder1Click() {
    const QString folder = DownloadFolderPath(Processor.DownloadFolder());
    if (folder.isEmpty()) {
        ShowError(DownloadFolderGoneText());
        return;
    }
    if (!Dialogs.OpenFolder(folder))
        ShowError(FolderOpenErrorText(folder));
}

void TMainForm::ShowDownloadFolder() {
    // Whether the folder is there is the disk's to say: the menu opens at
    // once, with the word it last had.
    auto where = std::make_shared<QString>();
    Disk.Run([where, folder = Processor.DownloadFolder()] { *where = DownloadFolderTip(folder); },
             [this, where] {
                 OpenFolder1.setToolTip(*where);
                 StatusPanel1.setToolTip(*where);
             });
}

void TMainForm::Clear1Click() {
    Session.Clear();
    PartFileTold.Forget();
    // No SUB waits any more: the timer stops and the receiver may sleep.
    AfterPass();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &StatusBar1 && event->type() == QEvent::Resize)
        StatusBar1Resize();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    if (Keys.WindowKey(*this, *event))
        QMainWindow::keyPressEvent(event);
}

bool TMainForm::FormKeyPress(char byte) {
    try {
        CommThread->Send(std::string_view(&byte, 1));
        return true;
    } catch (const ECommError& error) {
        ShowError(CharacterNotSentText(error));
    }
    return false;
}

void TMainForm::DataReceived(std::span<const std::uint8_t> chunk, const TChunkTimes& times) {
    Session.Chunk(chunk, times);
    AfterPass();
}

void TMainForm::BytesDropped(std::size_t count) {
    Session.BytesMissing(count);
}

void TMainForm::QuietTimeUp() {
    const TQuietStep step =
        Session.TimerFired(!CommThread->Suspended(), CommThread->QuietThrough());
    if (step.Decide) {
        AfterPass();
    } else if (step.LookAgainIn) {
        QuietTimer.start(*step.LookAgainIn);
    }
}

void TMainForm::RetrySplit() {
    // The user asked: a failure again is news again.
    PartFileTold.Forget();
    Processor.RetrySplit();
    AfterPass();
}

void TMainForm::DiskWritten() {
    Disk.DeliverDone();
    AfterPass();
}

void TMainForm::RefreshNotice() {
    Notice.Update(Processor.WritingParts(), Capture.Closing());
}

void TMainForm::AfterPass() {
    RefreshNotice();
    // A transfer that is over takes its failures with it: the next one is news.
    if (!Processor.PendingPart())
        PartFileTold.Forget();
    const TQuietPlan plan = Session.Plan(std::chrono::steady_clock::now());
    CommThread->LookFinely(plan.LookFinely);
    if (plan.TimerIn)
        QuietTimer.start(*plan.TimerIn);
    else
        QuietTimer.stop();
}

void TMainForm::PartFileFailed(const TPartFileError& error) {
    if (PartFileTold.IsNews(error))
        ErrorBoxes.ShowLater(PartFileFailedText(error), true);
}

void TMainForm::FolderNotFlushed(const TPartFileError& error) {
    if (FolderFlushTold.IsNews(error))
        ErrorBoxes.ShowLater(FolderNotFlushedText(error));
}

void TMainForm::PendingPartLost(const std::string& name) {
    ErrorBoxes.ShowLater(PendingPartLostText(name));
}

void TMainForm::TransferBytesLost(std::size_t count, const std::string& next) {
    ErrorBoxes.ShowLater(TransferBytesLostText(count, next));
}

void TMainForm::PartNotWhole(const std::string& name) {
    ErrorBoxes.ShowLater(PartNotWholeText(name));
}

void TMainForm::TransferNotSplit(TNotSplit why) {
    ErrorBoxes.ShowLater(why == TNotSplit::StartLost ? TransferStartLostText()
                                                     : TransferNotSplitText());
}

void TMainForm::ReceiverEnded(const TReceiverEnd& end) {
    TLoss loss{QString::fromStdString(end.Port),
               QString::fromStdString(end.Device),
               QString::fromStdString(end.Reason),
               {},
               {}};
    try {
        CommThread->Disconnect();
    } catch (const ECommError& error) {
        loss.Next = PortNotClosedAfterLossText(error);
    }
    if (end.PortFailed && !CommThread->IsOpen()) {
        PortWatch.Start(TPortReturn(end.Port, end.Device, ConnectedPlace, DefaultPortFolders()));
        // Opening a tty raises DTR, which resets some instruments: a device
        // that stayed is not opened again and again in the hope it works.
        loss.Next +=
            PortWatch.LostDeviceStays() ? LostDeviceStaysText(loss.Port) : WaitingForPortText();
    }
    // No byte of this connection can come any more: the transfer it cut ends here.
    loss.Cut = CutText(Session.ConnectionLost());
    AfterPass();
    RefreshState();
    LossBox.Lost(loss);
}

void TMainForm::PortBack() {
    actConnectExecute();
    if (CommThread->IsOpen())
        LossBox.Back();
}

void TMainForm::PortRefused(const std::string& device) {
    ErrorBoxes.ShowLater(PortRefusedText(QString::fromStdString(CommThread->PortName()),
                                         QString::fromStdString(device)));
}

void TMainForm::ShowError(const QString& text) {
    Dialogs.ShowError(this, text);
}

template <typename Command> void TMainForm::Guarded(const QString& failed, Command&& command) {
    try {
        command();
    } catch (const ECommError& error) {
        ShowError(CommandFailedText(failed, error));
    } catch (const std::exception& error) {
        ShowError(CommandFailedText(failed, error));
    }
}

} // namespace lm417
