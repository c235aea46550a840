// The program start: the application, the main window, the event loop.

#include "DesktopStart.h"
#include "QuitSignals.h"
#include "Translations.h"
#include "UserDialogs.h"
#include "main.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <exception>

namespace {

// Status 1 and one line on standard error for what nothing else caught, so
// that a script or the desktop sees the run failed.
constexpr int ExitFailed = 1;

void SayStopped(const char* what) {
    std::fprintf(stderr, "lm417-transfer: stopped by an unexpected error%s%s\n", what ? ": " : "",
                 what ? what : "");
}

int Run(int argc, char* argv[]) {
    const auto application = lm417::StartOnDesktop(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lm417-transfer"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/lm417-transfer.svg")));
    const lm417::TTranslations translations{QLocale()};
    lm417::TQtDialogs dialogs;
    int status = 0;
    try {
        // The constructor connects, so a connection error shows before the window.
        lm417::TMainForm MainForm(dialogs);
        const lm417::TQuitSignals quitSignals([&MainForm] { MainForm.CloseOnSignal(); });
        MainForm.show();
        QApplication::exec();
        status = MainForm.ExitCode();
    } catch (const std::exception& error) {
        SayStopped(error.what());
        dialogs.ShowError(nullptr, QString::fromLocal8Bit(error.what()));
        return ExitFailed;
    }
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        SayStopped(error.what());
    } catch (...) {
        SayStopped(nullptr);
    }
    return ExitFailed;
}
