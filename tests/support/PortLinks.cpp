/*
 * Swaps XDG_CONFIG_HOME for a temporary folder for the object's lifetime; Link and Free then
 * change symbolic links in the ports folder below it.
 */
#include "PortLinks.h"

#include <filesystem>
#include <stdexcept>

namespace lm417::test {

TPortLinks::TPortLinks()
    : Previous(qgetenv("XDG_CONFIG_HOME")),
      HadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    if (!Config.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    std::filesystem::create_directories(Folder());
    qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
}

TPortLinks::~TPortLinks() {
    // An unset variable and an empty one both read back as an empty Previous, so only the flag
    // tells whether to restore or to unset.
    if (HadPrevious)
        qputenv("XDG_CONFIG_HOME", Previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void TPortLinks::Link(const std::string& name, const std::string& target) const {
    const std::filesystem::path link = std::filesystem::path(Folder()) / name;
    // create_symlink fails on a name that exists; remove accepts a missing one.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
}

std::string TPortLinks::Free(const std::string& name) const {
    const std::filesystem::path link = std::filesystem::path(Folder()) / name;
    std::filesystem::remove(link);
    return link.string();
}

std::string TPortLinks::Folder() const {
    return (std::filesystem::path(Config.path().toStdString()) / "lm417-transfer" / "ports")
        .string();
}

} // namespace lm417::test
