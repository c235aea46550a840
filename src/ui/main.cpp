#include "main.h"

#include "FolderOpenError.h"
#include "LeftoverParts.h"
#include "PartFileName.h"
#include "PortNames.h"
#include "Quoted.h"
#include "SaveFileName.h"
#include "WaitingParts.h"
#include "commsettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QSaveFile>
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
// The widest status line the window shows, which its narrowest size still shows whole.
constexpr char WidestStatus[] = "Waiting for the port:    Baud=115200    Port=COM8";
// Rows of the view that the smallest window still shows.
constexpr int MinimumViewRows = 4;
// What the status bar's layout keeps around its first panel.
constexpr int StatusBarMargins = 8;

constexpr char WaitingText[] = "The program reconnects by itself when the port is back; "
                               "Communication > Disconnect stops it waiting.";

QString Reason(const ECommError& error) {
    return QString::fromStdString(SystemReason(error));
}

QString PathText(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// The device a port name stands for at this moment, for the dialog's tooltips.
QString PortDevice(const QString& name) {
    const std::filesystem::path device = ResolvePortName(name.toStdString(), DefaultPortFolders());
    if (device.empty())
        return QStringLiteral("no serial adapter or port found");
    std::error_code ec;
    return std::filesystem::exists(device, ec)
               ? PathText(device)
               : QStringLiteral("%1 (not present)").arg(PathText(device));
}

} // namespace

TMainForm::TMainForm(IUserDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), actConnect(QStringLiteral("&Connect"), this),
      actDisconnect(QStringLiteral("&Disconnect"), this),
      actCommSettings(QStringLiteral("&Port Settings"), this), Save1(QStringLiteral("&Save"), this),
      OpenFolder1(QStringLiteral("&Open Download Folder"), this),
      Capture1(QStringLiteral("Capture to &File\u2026"), this),
      Clear1(QStringLiteral("C&lear"), this), Exit1(QStringLiteral("E&xit"), this),
      File1(QStringLiteral("&File"), this), Communication1(QStringLiteral("&Communication"), this),
      RichEdit1(this), StatusBar1(this), StatusPanel1(&StatusBar1), StatusPanel2(&StatusBar1),
      Dialogs(dialogs), HandOff([this] {
          QMetaObject::invokeMethod(
              this, [this] { HandOff.ServePending(); }, Qt::QueuedConnection);
      }),
      Processor(
          RichEdit1,
          {.PartFileFailed = [this](const TPartFileError& error) { PartFileFailed(error); },
           .PendingPartLost = [this](const std::string& name) { PendingPartLost(name); },
           .TransferBytesLost = [this](std::size_t count,
                                       const std::string& next) { TransferBytesLost(count, next); },
           .TransferNotSplit = [this] { TransferNotSplit(); },
           .FolderNotFlushed = [this](const TPartFileError& error) { FolderNotFlushed(error); }},
          Disk),
      Disk([this] {
          QMetaObject::invokeMethod(
              this, [this] { DiskWritten(); }, Qt::QueuedConnection);
      }),
      Capture(Disk,
              {.AppendFailed = [this](const std::filesystem::path& file,
                                      std::error_code reason) { CaptureFailed(file, reason); },
               .EventsFailed =
                   [this](const std::filesystem::path& eventsFile, std::error_code reason) {
                       CaptureEventsFailed(eventsFile, reason);
                   }}),
      PortWatch([this] { PortBack(); }, [this](const std::string& device) { PortRefused(device); },
                [this] { LossBox.NextChanged(QString::fromLatin1(WaitingText)); }),
      Keys(RichEdit1, {&actConnect, &actDisconnect, &actCommSettings},
           {.Send = [this](char byte) { return FormKeyPress(byte); },
            .Refuse = [this](const QString& text) { ShowError(text); },
            .MoveFocus = [this](bool next) { focusNextPrevChild(next); }}),
      ErrorBoxes(*this, dialogs, [this] { RetrySplit(); }), WritingNotice(StatusBar1) {
    setWindowTitle(QString::fromLatin1(MainFormCaption));
    resize(MainFormWidth, MainFormHeight);

    actConnect.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    actDisconnect.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    actCommSettings.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // A tooltip only: a status tip would cover the status line while hovered.
    actCommSettings.setToolTip(QStringLiteral("Set the Comm Port"));
    connect(&actConnect, &QAction::triggered, this, [this] { actConnectExecute(); });
    connect(&actDisconnect, &QAction::triggered, this, [this] { actDisconnectExecute(); });
    connect(&actCommSettings, &QAction::triggered, this, [this] { actCommSettingsExecute(); });
    connect(&Save1, &QAction::triggered, this, [this] { Save1Click(); });
    connect(&OpenFolder1, &QAction::triggered, this, [this] { OpenFolder1Click(); });
    Capture1.setCheckable(true);
    connect(&Capture1, &QAction::triggered, this, [this](bool checked) { Capture1Click(checked); });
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
    RichEdit1.installEventFilter(this);
    // A right click reaches the view's viewport, not the view: the view's own
    // menu would come up, with Paste and the keys beside its entries.
    RichEdit1.viewport()->installEventFilter(this);
    RichEdit1.setFocus();

    StatusBar1.setFixedHeight(StatusBarHeight);
    // The panel takes all the bar but the second panel's share, whatever its text needs.
    StatusPanel1.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1.addWidget(&StatusPanel1, 1);
    StatusBar1.addWidget(&StatusPanel2);
    StatusBar1.installEventFilter(this);
    setStatusBar(&StatusBar1);
    // Room for the whole status line beside the second panel, and for a few
    // rows of the view between the menu and the status bar.
    setMinimumSize(StatusPanel1.fontMetrics().horizontalAdvance(QString::fromLatin1(WidestStatus)) +
                       StatusPanel2Width + StatusPanel1.frameWidth() * 2 +
                       StatusPanel1.margin() * 2 + StatusBarMargins,
                   menuBar()->sizeHint().height() + StatusBarHeight +
                       RichEdit1.fontMetrics().lineSpacing() * MinimumViewRows +
                       RichEdit1.frameWidth() * 2);

    QuietTimer.setSingleShot(true);
    QuietTimer.setTimerType(Qt::PreciseTimer);
    connect(&QuietTimer, &QTimer::timeout, this, [this] { QuietTimeUp(); });

    CommThread = std::make_unique<TBackgroundCommThread>(
        HandOff,
        TReceiverHooks{[this](std::span<const std::uint8_t> chunk) { DataReceived(chunk); },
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
                       [this](const std::string& text) {
                           ErrorBoxes.ShowLater(QString::fromStdString(text));
                       }});

    RemoveLeftoverParts(Processor.DownloadFolder());
    ShowDownloadFolder();
    actConnectExecute();
    RefreshState();
}

TMainForm::~TMainForm() {
    // The view's children go after this body, while this window is half gone:
    // its filters, and the key forwarder's, must no longer see their events.
    RichEdit1.viewport()->removeEventFilter(this);
    RichEdit1.removeEventFilter(this);
    RichEdit1.removeEventFilter(&Keys);
    StatusBar1.removeEventFilter(this);
    // The receiver ends first, so that every chunk it took is in the capture;
    // its last hand-offs still reach DataReceived, which needs CommThread.
    CommThread->Terminate();
    CommThread->WaitFor();
    CommThread.reset();
    // No byte can come any more: a lone SUB at the end ended its transfer.
    if (Processor.AwaitsMarkerDecision())
        DecideQuiet();
    Disk.Drain();
    // Only a window destroyed without being closed gets here with a capture
    // open; no box can show any more.
    if (const QString failed = CloseCapture(); !failed.isEmpty())
        std::cerr << "lm417-transfer: " << failed.toLocal8Bit().toStdString() << '\n';
}

void TMainForm::closeEvent(QCloseEvent* event) {
    PortWatch.Stop();
    FinishIncoming();
    if (Capture.IsOpen()) {
        if (const QString failed = CloseCapture(); !failed.isEmpty())
            ShowError(failed);
    }
    QMainWindow::closeEvent(event);
}

void TMainForm::CloseOnSignal() {
    ClosingOnSignal = true;
    close();
}

void TMainForm::FinishIncoming() {
    // The receiver ends first, handing over every chunk it took.
    if (!CommThread->Suspended()) {
        CommThread->Terminate();
        CommThread->WaitFor();
    }
    // No byte can come any more: a lone SUB at the end ended its transfer.
    if (Processor.AwaitsMarkerDecision())
        DecideQuiet();
    Disk.Drain();
    for (std::vector<std::string> names = Processor.PartsNotWritten(); !names.empty();
         names = Processor.PartsNotWritten()) {
        if (ClosingOnSignal) {
            std::cerr << "lm417-transfer: " << WaitingPartsLost(names).toLocal8Bit().toStdString()
                      << '\n';
            Status = 1;
            break;
        }
        if (!Dialogs.AskRetry(this, WaitingPartsQuestion(names)))
            break;
        RetrySplit();
        Disk.Drain();
    }
    AfterPass();
}

QString TMainForm::CloseCapture() {
    const std::error_code reason = Capture.Close();
    if (!reason)
        return {};
    return QStringLiteral("The capture file %1 could not be closed: %2.\nIts last bytes may be "
                          "missing.")
        .arg(Quoted(PathText(Capture.File())), QString::fromStdString(reason.message()));
}

void TMainForm::actConnectExecute() {
    PortWatch.Stop();
    Guarded(QStringLiteral("Connecting failed"), [this] { CommThread->Connect(); });
    RefreshState();
}

void TMainForm::actDisconnectExecute() {
    PortWatch.Stop();
    Guarded(QStringLiteral("The port %1 could not be closed")
                .arg(QString::fromStdString(CommThread->PortName())),
            [this] { CommThread->Disconnect(); });
    RefreshState();
}

void TMainForm::actCommSettingsExecute() {
    Guarded(QStringLiteral("The port settings could not be applied"), [this] {
        TCommSettingsForm form(this, PortDevice);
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
    const TBackgroundCommThread& port = *CommThread;
    QString state = QStringLiteral("Disconnected:    ");
    if (port.IsOpen())
        state = QStringLiteral("Connected:    ");
    else if (PortWatch.Watching())
        state = QStringLiteral("Waiting for the port:    ");
    StatusPanel1.setText(state + QStringLiteral("Baud=") + QString::number(port.BaudRate()) +
                         QStringLiteral("    Port=") + QString::fromStdString(port.PortName()));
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
    Guarded(QStringLiteral("The view could not be saved"), [this] {
        const std::optional<std::string> name = SafePartFileName(Processor.TransferName());
        const QString folder = SaveDialogFolder();
        const QString fileName = Dialogs.AskSaveFileName(
            this, folder,
            ProposedSaveName(folder, name ? QString::fromStdString(*name) : QString()));
        if (fileName.isEmpty())
            return;
        QString reason;
        if (!WriteView(fileName, reason)) {
            ShowError(QStringLiteral("The view could not be saved as %1: %2.")
                          .arg(Quoted(fileName), reason));
            return;
        }
        // Later part files go where the user saved last.
        const QByteArray savedFolder = QFile::encodeName(QFileInfo(fileName).absolutePath());
        Processor.SetDownloadFolder(std::filesystem::path(savedFolder.toStdString()));
        RemoveLeftoverParts(Processor.DownloadFolder());
        ShowDownloadFolder();
    });
}

void TMainForm::OpenFolder1Click() {
    const QString folder = DownloadFolderPath();
    if (folder.isEmpty()) {
        ShowError(QStringLiteral("The download folder is gone, so part files cannot be written "
                                 "there.\nChoose another folder for them with File > Save."));
        return;
    }
    if (!Dialogs.OpenFolder(folder))
        ShowError(FolderOpenErrorText(folder));
}

void TMainForm::ShowDownloadFolder() {
    const QString folder = DownloadFolderPath();
    const QString where = folder.isEmpty()
                              ? QStringLiteral("Part files: the download folder is gone; choose "
                                               "another with File > Save")
                              : QStringLiteral("Part files go to %1").arg(folder);
    OpenFolder1.setToolTip(where);
    StatusPanel1.setToolTip(where);
}

void TMainForm::Capture1Click(bool checked) {
    if (!checked) {
        if (const QString failed = CloseCapture(); !failed.isEmpty())
            ShowError(failed);
        return;
    }
    Capture1.setChecked(false);
    const QString fileName = Dialogs.AskCaptureFileName(this, SaveDialogFolder());
    if (fileName.isEmpty())
        return;
    if (QFileInfo::exists(fileName) &&
        !Dialogs.AskYesNo(this, QStringLiteral("The file %1 already exists.\nAppend the capture "
                                               "to it?")
                                    .arg(Quoted(fileName))))
        return;
    const QByteArray path = QFile::encodeName(fileName);
    if (const std::error_code reason = Capture.Open(std::filesystem::path(path.toStdString()))) {
        ShowError(QStringLiteral("The capture file %1 could not be opened: %2.")
                      .arg(Quoted(fileName), QString::fromStdString(reason.message())));
        return;
    }
    // Kept for the whole session: a capture that has ended is still to be split.
    Processor.ProtectFile(Capture.File());
    Processor.ProtectFile(Capture.EventsFile());
    Capture1.setChecked(true);
}

void TMainForm::CaptureEventsFailed(const std::filesystem::path& eventsFile,
                                    std::error_code reason) {
    ErrorBoxes.ShowLater(
        QStringLiteral("The capture's events file %1 could not be written: %2.\nThe capture goes "
                       "on, but without this file lm417-split cannot tell where a transfer that "
                       "ended in a lone SUB was directly followed by the next one.")
            .arg(Quoted(PathText(eventsFile)), QString::fromStdString(reason.message())));
}

void TMainForm::Clear1Click() {
    // A transfer that has fully arrived is split, not cleared away.
    if (Processor.AwaitsMarkerDecision())
        DecideQuiet();
    Capture.Mark(TCaptureEvent::TKind::Clear);
    Processor.Clear();
    QuietTimer.stop();
    QuietDeadline.reset();
    PartFileTold.Forget();
}

QString TMainForm::DownloadFolderPath() const {
    std::error_code ec;
    std::filesystem::path folder = Processor.DownloadFolder();
    // The folder the program started in may have been removed since.
    if (folder.empty())
        folder = std::filesystem::current_path(ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
        return {};
    return PathText(folder);
}

QString TMainForm::SaveDialogFolder() const {
    const QString folder = DownloadFolderPath();
    return folder.isEmpty() ? QDir::homePath() : folder;
}

// Every line followed by CR LF, each character written as its Latin-1 byte.
// The file replaces an older one only once it is complete.
bool TMainForm::WriteView(const QString& fileName, QString& reason) const {
    QSaveFile file(fileName);
    // A folder that only lets an existing file be rewritten still gets the save.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
        return false;
    }
    QByteArray bytes;
    for (int i = 0; i < RichEdit1.Count(); ++i) {
        bytes.append(QByteArray::fromStdString(RichEdit1.Line(i)));
        bytes.append("\r\n");
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == &RichEdit1 || watched == RichEdit1.viewport()) &&
        event->type() == QEvent::ContextMenu) {
        const auto& request = *static_cast<QContextMenuEvent*>(event);
        ViewContextMenu(request.pos())->exec(request.globalPos());
        return true;
    }
    if (watched == &StatusBar1 && event->type() == QEvent::Resize)
        StatusBar1Resize();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    if (Keys.WindowKey(*this, *event))
        QMainWindow::keyPressEvent(event);
}

std::unique_ptr<QMenu> TMainForm::ViewContextMenu(const QPoint& at) {
    std::unique_ptr<QMenu> menu(RichEdit1.createStandardContextMenu(at));
    for (QAction* action : menu->actions()) {
        // Pasted text would show in the view but never reach the instrument.
        if (action->objectName() == QLatin1String("edit-paste")) {
            menu->removeAction(action);
            continue;
        }
        // The keys that Qt names beside its entries (Ctrl+C, Ctrl+Z, ...)
        // send control characters to the instrument here.
        action->setText(action->text().section(QLatin1Char('\t'), 0, 0));
        action->setShortcut(QKeySequence());
    }
    return menu;
}

bool TMainForm::FormKeyPress(char byte) {
    try {
        CommThread->Send(std::string_view(&byte, 1));
        return true;
    } catch (const ECommError& error) {
        ShowError(error.Code == ceNotOpen
                      ? QStringLiteral("Not connected: the character was not sent.")
                      : QStringLiteral("The character was not sent: %1.").arg(Reason(error)));
    }
    return false;
}

void TMainForm::DataReceived(std::span<const std::uint8_t> chunk) {
    // The line was silent through the quiet time before these bytes came;
    // decided ahead of the capture's append, so its event stands before them.
    if (QuietTimePassed())
        DecideQuiet();
    Capture.Append(chunk);
    const bool waited = Processor.AwaitsMarkerDecision();
    const std::size_t sizeBefore = Processor.TransferBuffer().size();
    Processor.DataReceived(chunk);
    const TChunkTimes& times = CommThread->ChunkTimes();
    const bool sameSub = waited && Processor.AwaitsMarkerDecision() &&
                         Processor.TransferBuffer().size() == sizeBefore;
    // Only NUL bytes came, and until past the quiet time: they hold nothing off.
    if (sameSub && QuietDeadline && times.ReadAt >= *QuietDeadline)
        DecideQuiet();
    AfterPass(sameSub ? std::nullopt : std::optional(times.LastByteBy));
}

void TMainForm::CaptureFailed(const std::filesystem::path& file, std::error_code reason) {
    ErrorBoxes.ShowLater(
        QStringLiteral("The capture file %1 could not be written: %2.\nThe capture "
                       "has stopped; receiving goes on.")
            .arg(Quoted(PathText(file)), QString::fromStdString(reason.message())));
    QMetaObject::invokeMethod(
        this, [this] { Capture1.setChecked(Capture.IsOpen()); }, Qt::QueuedConnection);
}

void TMainForm::StreamQuiet() {
    DecideQuiet();
    AfterPass();
}

void TMainForm::DecideQuiet() {
    if (Processor.AwaitsMarkerDecision())
        Capture.Mark(TCaptureEvent::TKind::Quiet);
    Processor.StreamQuiet();
}

bool TMainForm::QuietTimePassed() const {
    return QuietDeadline && CommThread->QuietThrough() >= *QuietDeadline;
}

void TMainForm::QuietTimeUp() {
    if (!QuietDeadline)
        return;
    // Without a running receiver no byte can come.
    if (CommThread->Suspended() || QuietTimePassed()) {
        StreamQuiet();
        return;
    }
    // Bytes wait to be read, or the receiver has not looked since the
    // deadline: they decide, or its next look does.
    QuietTimer.start(QuietCheckPeriod);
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

void TMainForm::AfterPass(std::optional<std::chrono::steady_clock::time_point> subBy) {
    WritingNotice.Update(Processor.WritingParts());
    // A transfer that is over takes its failures with it: the next one is news.
    if (!Processor.PendingPart())
        PartFileTold.Forget();
    // Only a decision waiting needs the receiver to keep looking at a silent line.
    CommThread->LookFinely(Processor.AwaitsMarkerDecision());
    if (!Processor.AwaitsMarkerDecision()) {
        QuietTimer.stop();
        QuietDeadline.reset();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (subBy)
        QuietDeadline = *subBy + QuietTime;
    else if (!QuietDeadline)
        QuietDeadline = now + QuietTime;
    QuietTimer.start(std::max(std::chrono::milliseconds(0),
                              std::chrono::ceil<std::chrono::milliseconds>(*QuietDeadline - now)));
}

void TMainForm::PartFileFailed(const TPartFileError& error) {
    if (!PartFileTold.IsNews(error))
        return;
    ErrorBoxes.ShowLater(
        QStringLiteral("The part file %1 could not be written: %2.\nRetry tries again now. "
                       "Cancel keeps its lines in the view, and the next data received tries "
                       "again. File > Save chooses another folder for part files.")
            .arg(Quoted(PathText(error.File)), QString::fromStdString(error.Reason.message())),
        true);
}

void TMainForm::FolderNotFlushed(const TPartFileError& error) {
    if (!FolderFlushTold.IsNews(error))
        return;
    // Part files of the folder the program started in come as ".": named in full.
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(error.File, ec).lexically_normal();
    if (folder.filename().empty())
        folder = folder.parent_path();
    ErrorBoxes.ShowLater(
        QStringLiteral("The part files were written into the folder %1, but the folder could "
                       "not be flushed to the disk: %2.\nThe files are there, but they may not "
                       "survive a power cut or a crash of the system. File > Save chooses "
                       "another folder for part files.")
            .arg(Quoted(PathText(folder)), QString::fromStdString(error.Reason.message())));
}

void TMainForm::PendingPartLost(const std::string& name) {
    ErrorBoxes.ShowLater(
        QStringLiteral("The part %1 was never written, and newer data has pushed its lines out "
                       "of the view: that part is lost.\nMake the download folder writable, or "
                       "choose another with File > Save, so that later parts are saved.")
            .arg(Quoted(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())))));
}

void TMainForm::TransferBytesLost(std::size_t count, const std::string& next) {
    const QString saved =
        next.empty() ? QStringLiteral("none of its parts was saved")
                     : QStringLiteral("its parts before %1 were not saved")
                           .arg(Quoted(QString::fromLatin1(next.data(),
                                                           static_cast<qsizetype>(next.size()))));
    ErrorBoxes.ShowLater(
        QStringLiteral("%1 bytes of the multi-file transfer just received were lost before they "
                       "could be split: the window keeps only the newest 160 KiB, and this "
                       "transfer was larger, so %2.\nTo get every byte next time, check File > "
                       "Capture to File\u2026 before the transfer starts, then split the capture "
                       "with: lm417-split --whole FILE")
            .arg(QLocale().toString(static_cast<qulonglong>(count)), saved));
}

void TMainForm::TransferNotSplit() {
    ErrorBoxes.ShowLater(QStringLiteral(
        "A multi-file transfer was received but not split into part files, because other "
        "bytes stood ahead of it in the window.\nChoose File > Clear before the next transfer "
        "is sent, so that it is split."));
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
        loss.Next = QStringLiteral("The port could not be closed either: %1.\n").arg(Reason(error));
    }
    if (end.PortFailed && !CommThread->IsOpen()) {
        PortWatch.Start(TPortReturn(end.Port, end.Device, ConnectedPlace, DefaultPortFolders()));
        // Opening a tty raises DTR, which resets some instruments: a device
        // that stayed is not opened again and again in the hope it works.
        loss.Next +=
            PortWatch.LostDeviceStays()
                ? QStringLiteral("The device is still there: its line failed while it stayed, "
                                 "and the program does not open it again by itself, since each "
                                 "open resets some instruments. It reconnects by itself once the "
                                 "device goes away and comes back, or once %1 is linked to "
                                 "another device; Communication > Connect connects again now, "
                                 "Communication > Disconnect stops it waiting.")
                      .arg(loss.Port)
                : QString::fromLatin1(WaitingText);
    }
    // No byte of this connection can come any more: the transfer it cut ends
    // here, and a capture's split must end it at the same byte.
    Capture.Mark(TCaptureEvent::TKind::Lost);
    loss.Cut = CutText(Processor.ConnectionLost());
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
    const QString path = QString::fromStdString(device);
    const QString group = QFileInfo(path).group();
    ErrorBoxes.ShowLater(
        QStringLiteral("%1 (%2) is back, but this user may not open it.\nThe program goes on "
                       "waiting. To use it, ask the administrator to give this user access to "
                       "it (%3), then log in again; or choose Communication > Disconnect to "
                       "stop waiting.")
            .arg(QString::fromStdString(CommThread->PortName()), path,
                 group.isEmpty()
                     ? QStringLiteral("for instance by the group that owns it")
                     : QStringLiteral("usually by membership of its group %1").arg(Quoted(group))));
}

void TMainForm::ShowError(const QString& text) {
    Dialogs.ShowError(this, text);
}

template <typename Command> void TMainForm::Guarded(const QString& failed, Command&& command) {
    try {
        command();
    } catch (const ECommError& error) {
        ShowError(QStringLiteral("%1: %2.").arg(failed, Reason(error)));
    } catch (const std::exception& error) {
        ShowError(QStringLiteral("%1: %2.").arg(failed, QString::fromLocal8Bit(error.what())));
    }
}

} // namespace lm417
