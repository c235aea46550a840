#pragma once
// The application object, made only where there is a desktop to show the
// window on. Without one Qt ends the process with an abort after lines about
// its platform plugins, which say nothing to someone who started the program
// from a text console or over ssh. Here the messages Qt gives while it looks
// for its platform are held back: if it finds none, the user gets one line
// that says a graphical desktop is needed, and the program exits 1; if it
// finds one, the held messages are passed on as Qt would have shown them.
//
// Threads: call once, from main, before any other Qt object exists.

#include <QApplication>
#include <memory>

namespace lm417 {

inline constexpr int ExitNoDesktop = 1;

// argc and argv must outlive the application, as QApplication asks. Without
// a desktop it prints the line and ends the process with ExitNoDesktop.
std::unique_ptr<QApplication> StartOnDesktop(int& argc, char** argv);

} // namespace lm417
