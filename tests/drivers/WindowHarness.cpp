// lm417-window-harness: the program's own window, for the driver tier, run in
// a virtual machine on Qt's offscreen platform, where nobody can see a box,
// and for the soak, which leaves it alone for an hour.
//
// Every box the window shows becomes one event line on the control channel
// (a virtio port the host reads, or a pseudo-terminal), and the host's command
// lines play the user. Boxes are answered at once: OK, Cancel, No. With
// --left-alone they are the program's own boxes instead, left open as nobody
// is there to click them (the window goes on behind them, and the next box
// waits for the one before), until a "click" command closes the one on top
// with its Escape button (OK, Cancel or No).
//
//   events   ready | box KIND TEXT | box-update TEXT | status PANEL1
//            | capture on|off | view TEXT | port NAME TOOLTIP | ports-done
//            | clicked | no-box | closed STATUS
//   commands connect | disconnect | settings PORT BAUD | ports | clear | view
//            | capture FILE (File > Capture to File… into FILE, or off when
//            on) | click | quit
//
// A text's backslashes and line breaks are written as \\ and \n, so that one
// event is one line. The part files go to the current folder, as the
// program's do.

#include "UserDialogs.h"
#include "commsettings.h"
#include "main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

using lm417::TCommSettingsForm;

class TControl {
public:
    explicit TControl(int fd) : Fd(fd) {}

    void Say(const QString& kind, const QString& text = {}) {
        QString escaped = text;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        const std::string line =
            (text.isNull() ? kind : kind + QLatin1Char(' ') + escaped).toStdString() + '\n';
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t written = ::write(Fd, line.data() + done, line.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                std::perror("lm417-window-harness: the control channel");
                return;
            }
            done += static_cast<std::size_t>(written);
        }
    }

    // The complete lines read so far.
    std::vector<std::string> Lines() {
        char buffer[512];
        const ssize_t got = ::read(Fd, buffer, sizeof buffer);
        if (got > 0)
            Pending.append(buffer, static_cast<std::size_t>(got));
        std::vector<std::string> lines;
        for (std::size_t end; (end = Pending.find('\n')) != std::string::npos;) {
            lines.push_back(Pending.substr(0, end));
            Pending.erase(0, end + 1);
        }
        return lines;
    }

    int Fd;

private:
    std::string Pending;
};

// Every box as an event; the settings dialog as the last command asked; the
// capture file as the last command named. Left alone, the boxes are the
// program's own, shown until clicked.
class TReportedDialogs final : public lm417::IUserDialogs {
public:
    TReportedDialogs(TControl& control, bool leftAlone) : Control(control), LeftAlone(leftAlone) {}

    void ShowMessage(QWidget* parent, const QString& text) override {
        Control.Say("box message", text);
        if (LeftAlone)
            Shown.ShowMessage(parent, text);
    }
    void ShowError(QWidget* parent, const QString& text) override {
        Control.Say("box error", text);
        if (LeftAlone)
            Shown.ShowError(parent, text);
    }
    void ShowLiveError(QWidget* parent, const QString& text) override {
        Control.Say("box error", text);
        if (LeftAlone)
            Shown.ShowLiveError(parent, text);
    }
    bool UpdateLiveError(const QString& text) override {
        if (!LeftAlone || !Shown.UpdateLiveError(text))
            return false;
        Control.Say("box-update", text);
        return true;
    }
    bool AskRetry(QWidget* parent, const QString& text) override {
        Control.Say("box retry", text);
        return LeftAlone && Shown.AskRetry(parent, text);
    }
    QString AskSaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString AskCaptureFileName(QWidget*, const QString&) override {
        return std::exchange(CaptureFile, QString());
    }
    bool AskYesNo(QWidget* parent, const QString& text) override {
        Control.Say("box question", text);
        return LeftAlone && Shown.AskYesNo(parent, text);
    }
    int ShowSettings(TCommSettingsForm& form) override {
        if (ListPorts) {
            ListPorts = false;
            for (int i = 0; i < form.PortBox.count(); ++i)
                Control.Say("port", form.PortBox.itemText(i) + QLatin1Char(' ') +
                                        form.PortBox.itemData(i, Qt::ToolTipRole).toString());
            Control.Say("ports-done");
            return lm417::mrCancel;
        }
        if (!Choice)
            return lm417::mrCancel;
        form.SetPortName(Choice->first);
        form.SetBaudRate(Choice->second);
        Choice.reset();
        return lm417::mrOk;
    }
    bool OpenFolder(const QString&) override { return false; }

    std::optional<std::pair<std::string, std::int32_t>> Choice;
    bool ListPorts = false;
    QString CaptureFile;

private:
    TControl& Control;
    const bool LeftAlone;
    lm417::TQtDialogs Shown;
};

// Closes the box on top as its Escape button would; false when none shows.
bool ClickTopBox() {
    auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr)
        return false;
    if (QAbstractButton* const button = box->escapeButton())
        button->click();
    else
        box->reject();
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    const bool leftAlone = argc == 4 && std::string(argv[3]) == "--left-alone";
    if ((argc != 3 && !leftAlone) || std::string(argv[1]) != "--control") {
        std::fprintf(stderr, "usage: lm417-window-harness --control DEVICE [--left-alone]\n");
        return 2;
    }
    const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    QApplication application(argc, argv);
    TControl control(fd);
    TReportedDialogs dialogs(control, leftAlone);
    int status = 0;
    {
        lm417::TMainForm form(dialogs);
        form.show();

        QString shown;
        bool capturing = false;
        QTimer statusLook;
        QObject::connect(&statusLook, &QTimer::timeout, [&] {
            if (form.StatusPanel1.text() != shown) {
                shown = form.StatusPanel1.text();
                control.Say("status", shown);
            }
            if (form.Capture1.isChecked() != capturing) {
                capturing = form.Capture1.isChecked();
                control.Say(capturing ? "capture on" : "capture off");
            }
        });
        statusLook.start(20);

        QSocketNotifier commands(fd, QSocketNotifier::Read);
        QObject::connect(&commands, &QSocketNotifier::activated, [&] {
            for (const std::string& line : control.Lines()) {
                const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
                const QString& command = words.value(0);
                if (command == QLatin1String("connect")) {
                    form.actConnect.trigger();
                } else if (command == QLatin1String("disconnect")) {
                    form.actDisconnect.trigger();
                } else if (command == QLatin1String("settings") && words.size() == 3) {
                    dialogs.Choice = {words[1].toStdString(), words[2].toInt()};
                    form.actCommSettings.trigger();
                } else if (command == QLatin1String("ports")) {
                    dialogs.ListPorts = true;
                    form.actCommSettings.trigger();
                } else if (command == QLatin1String("clear")) {
                    form.Clear1.trigger();
                } else if (command == QLatin1String("capture") && words.size() >= 2) {
                    // The file name is the rest of the line.
                    if (!form.Capture1.isChecked())
                        dialogs.CaptureFile = QString::fromStdString(line.substr(8));
                    form.Capture1.trigger();
                } else if (command == QLatin1String("click")) {
                    control.Say(ClickTopBox() ? "clicked" : "no-box");
                } else if (command == QLatin1String("view")) {
                    control.Say("view", form.RichEdit1.toPlainText());
                } else if (command == QLatin1String("quit")) {
                    form.close();
                } else {
                    control.Say("unknown", QString::fromStdString(line));
                }
            }
        });
        control.Say("ready");
        QApplication::exec();
        status = form.ExitCode();
    }
    control.Say("closed", QString::number(status));
    return status;
}
