// The program start: the application, the main window, the event loop.

#include "DesktopStart.h"
#include "QuitSignals.h"
#include "UserDialogs.h"
#include "main.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>

int main(int argc, char* argv[]) {
    const auto application = lm417::StartOnDesktop(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lm417-transfer"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/lm417-transfer.svg")));
    lm417::TQtDialogs dialogs;
    try {
        // The constructor connects, so a connection error shows before the window.
        lm417::TMainForm MainForm(dialogs);
        const lm417::TQuitSignals quitSignals([&MainForm] { MainForm.close(); });
        MainForm.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        dialogs.ShowError(nullptr, QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
