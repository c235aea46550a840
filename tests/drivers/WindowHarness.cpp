// lm417-window-harness: the program's own window, for the driver tier, run in
// a virtual machine on Qt's offscreen platform, where nobody can see a box.
//
// Every box the window shows becomes one event line on the control channel
// (a virtio port the host reads), and the host's command lines play the user.
// Boxes are answered at once: OK, Cancel, No.
//
//   events   ready | box KIND TEXT | status PANEL1 | view TEXT
//            | port NAME TOOLTIP | ports-done | closed STATUS
//   commands connect | disconnect | settings PORT BAUD | ports | clear | view
//            | quit
//
// A text's backslashes and line breaks are written as \\ and \n, so that one
// event is one line. The part files go to the current folder, as the
// program's do.

#include "UserDialogs.h"
#include "commsettings.h"
#include "main.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using lm417::TCommSettingsForm;

class TControl {
public:
    explicit TControl(int fd) : Fd(fd) {}

    void Say(const QString& kind, const QString& text = {}) {
        QString escaped = text;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        const std::string line = (text.isNull() ? kind : kind + QLatin1Char(' ') + escaped)
                                     .toStdString() +
                                 '\n';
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

// Every box as an event; the settings dialog as the last command asked.
class TReportedDialogs final : public lm417::IUserDialogs {
public:
    explicit TReportedDialogs(TControl& control) : Control(control) {}

    void ShowMessage(QWidget*, const QString& text) override { Control.Say("box message", text); }
    void ShowError(QWidget*, const QString& text) override { Control.Say("box error", text); }
    bool AskRetry(QWidget*, const QString& text) override {
        Control.Say("box retry", text);
        return false;
    }
    QString AskSaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString AskCaptureFileName(QWidget*, const QString&) override { return {}; }
    bool AskYesNo(QWidget*, const QString& text) override {
        Control.Say("box question", text);
        return false;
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

private:
    TControl& Control;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 || std::string(argv[1]) != "--control") {
        std::fprintf(stderr, "usage: lm417-window-harness --control DEVICE\n");
        return 2;
    }
    const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    QApplication application(argc, argv);
    TControl control(fd);
    TReportedDialogs dialogs(control);
    int status = 0;
    {
        lm417::TMainForm form(dialogs);
        form.show();

        QString shown;
        QTimer statusLook;
        QObject::connect(&statusLook, &QTimer::timeout, [&] {
            if (form.StatusPanel1.text() != shown) {
                shown = form.StatusPanel1.text();
                control.Say("status", shown);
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
