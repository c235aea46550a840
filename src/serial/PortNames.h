#pragma once
// Port names: the program speaks of "COM1" to "COM8"; this maps such a name to
// a device file. A link named like the port in the ports folder wins, so a user
// can pin COM1 to a stable /dev/serial/by-id path. Without a link, COMn is the
// n-th serial device that is really present: built-in UARTs first, then USB
// adapters, then USB modems, so a PC with one adapter finds it on COM1. An
// absolute path is taken as it stands; any other name is left unchanged.
//
// Resolving never opens a device: opening a serial port raises DTR and RTS,
// which resets some instruments. Whether a ttyS has a UART comes from sysfs,
// and a device the kernel writes its console to is never picked on its own.
// A device this user may not open still counts, so that its COM number stays
// and opening it says why it failed.
//
// The folders are parameters so tests can resolve against trees of their own.

#include <filesystem>
#include <string>

namespace lm417 {

struct TPortFolders {
    std::filesystem::path Links;      // holds COM1 ... links
    std::filesystem::path Root = "/"; // where dev, sys and proc are found
};

// $XDG_CONFIG_HOME/lm417-transfer/ports, or ~/.config/lm417-transfer/ports.
std::filesystem::path DefaultPortLinksFolder();
TPortFolders DefaultPortFolders();

// What a port name stands for now, and how it was found, so that a failed
// open can say whether a link named the device or nothing was found at all.
struct TResolvedPort {
    // The device to open; empty when COMn has neither a link nor an n-th device.
    std::string Device;
    // The ports folder's link that named Device; empty when no link did.
    std::string Link;
};

TResolvedPort ResolvePort(const std::string& name, const TPortFolders& folders);
// ResolvePort's device alone.
std::string ResolvePortName(const std::string& name, const TPortFolders& folders);

} // namespace lm417
