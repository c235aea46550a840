#pragma once
// A private configuration folder for one test: XDG_CONFIG_HOME points at it
// while the object lives, so port names resolve through links made here and
// the user's own links stay untouched.

#include <QByteArray>
#include <QTemporaryDir>
#include <string>

namespace lm417::test {

class TPortLinks {
public:
    TPortLinks();
    ~TPortLinks();
    TPortLinks(const TPortLinks&) = delete;
    TPortLinks& operator=(const TPortLinks&) = delete;

    // Points the port name (COM1 ...) at target, which need not exist.
    void Link(const std::string& name, const std::string& target) const;
    // Removes the link name made here and returns its path, for a simulator
    // to take: it never replaces a link it did not make.
    std::string Free(const std::string& name) const;
    std::string Folder() const;

private:
    QTemporaryDir Config;
    QByteArray Previous;
    bool HadPrevious;
};

} // namespace lm417::test
