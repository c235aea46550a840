/*
 * Builds the QApplication while HoldMessage collects what Qt says. If that succeeds, the messages
 * are passed on in their order; a fatal one ends the process with a single line about the display
 * instead.
 */
#include "DesktopStart.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lm417 {
namespace {

struct THeld {
    QtMsgType Type;
    QString Text;
    int Line;
    // The context points into these.
    std::string File, Function, Category;
};

// Points at a local of StartOnDesktop and is set only while HoldMessage is installed, which uses
// it without a null check.
std::vector<THeld>* Held = nullptr;
QtMessageHandler Previous = nullptr;

std::string NoDesktopLine() {
    const char* const x11 = std::getenv("DISPLAY");
    const char* const wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as not set. With only DISPLAY=:0 the line reads
    // "could not open the one named by DISPLAY=:0".
    const bool x11Named = x11 && *x11;
    const bool waylandNamed = wayland && *wayland;
    std::string line = "lm417-transfer: needs a graphical desktop (X11 or Wayland)";
    if (!x11Named && !waylandNamed) {
        line += ", but DISPLAY and WAYLAND_DISPLAY are not set";
    } else {
        line += ", but could not open the one named by";
        if (x11Named)
            line += std::string(" DISPLAY=") + x11;
        if (x11Named && waylandNamed)
            line += " or";
        if (waylandNamed)
            line += std::string(" WAYLAND_DISPLAY=") + wayland;
    }
    return line + "; start it from a desktop session.";
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt found no platform to run on: nothing it said before helps more.
        std::fprintf(stderr, "%s\n", NoDesktopLine().c_str());
        // _Exit runs no destructors or exit handlers and need not flush streams, so the line is
        // flushed first.
        std::fflush(stderr);
        std::_Exit(ExitNoDesktop);
    }
    THeld held{type,
               text,
               context.line,
               context.file ? context.file : "",
               context.function ? context.function : "",
               context.category ? context.category : ""};
    Held->push_back(std::move(held));
}

} // namespace

std::unique_ptr<QApplication> StartOnDesktop(int& argc, char** argv) {
    std::vector<THeld> held;
    Held = &held;
    Previous = qInstallMessageHandler(HoldMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    // Must come before the replay: qt_message_output calls the installed handler, and HoldMessage
    // would then use a null Held.
    qInstallMessageHandler(Previous);
    Held = nullptr;
    for (THeld& message : held) {
        const QMessageLogContext context(message.File.c_str(), message.Line,
                                         message.Function.c_str(), message.Category.c_str());
        qt_message_output(message.Type, context, message.Text);
    }
    return application;
}

} // namespace lm417
