#pragma once
// lm417-sim as a child process: a simulated instrument on a pseudo-terminal
// linked as a COM port. Started with the caller's environment, so a private
// XDG_CONFIG_HOME set before keeps its link out of the user's folder.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace lm417::test {

class TSimulator {
public:
    // Starts lm417-sim with arguments and waits for its link to exist.
    explicit TSimulator(const QStringList& arguments);
    // Stops it; it removes its link.
    ~TSimulator();
    TSimulator(const TSimulator&) = delete;
    TSimulator& operator=(const TSimulator&) = delete;

    bool Ready() const { return IsReady; }
    // Everything it has shown of what it received, so far.
    QString Shown();

private:
    QProcess Process;
    QString Output;
    bool IsReady = false;
};

} // namespace lm417::test
