#pragma once
// TPortReturn: after a connection was lost, tells whether the port's device
// is back, so that the program can connect again by itself. It opens
// nothing: opening a serial port raises DTR and RTS, which resets some
// instruments. It looks only at the link in the ports folder, the device
// node and sysfs.
//
// The port counts as back once its device has been seen gone and is present
// again, with read and write access (udev may set the group a moment after
// the node appears):
// - with a link in the ports folder, the device the link names now, so that
//   a device that comes back under another name behind the same link is
//   taken; a link that names another device than the one that failed (it
//   was re-pointed before, at or after the loss) is taken as soon as that
//   device is there, gone or not before;
// - without one, the device that was lost, or the one that COMn now stands
//   for when it sits at the same place (the same USB port, say) in sysfs.
// A device that never went away (the line failed, the device stayed) is not
// taken: connecting to it again would fail again, and each open raises DTR.
//
// A device that is back but that this user may not open is no return: the
// wait goes on, and Refused names it once, after RefusedLooks looks in a row
// found it so, since udev may set its group a moment after the node appears.

#include "PortNames.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lm417 {

// Where a tty's device sits in sysfs, without the tty's own name, so that an
// adapter that comes back as ttyUSB1 at the place of ttyUSB0 keeps it; empty
// for devices that sysfs does not list, such as pseudo-terminals.
std::string DevicePlace(const std::string& device, const std::filesystem::path& root);

class TPortReturn {
public:
    // place: DevicePlace of lostDevice, taken while it was connected.
    TPortReturn(std::string port, std::string lostDevice, std::string place, TPortFolders folders);

    // Looks once; the device found back, or nothing. The watch (PortWatch.h)
    // takes only that there is one: the owner connects by the port's name,
    // which Connect resolves again, to this device unless the port changed
    // in between.
    std::optional<std::string> Check();
    // The device the last Check found back but not to be opened by this
    // user; given once in a wait, then empty.
    std::optional<std::string> TakeRefused();

    // Where a change may mean that the port is back: the device folders, the
    // ports folder, and the folders of the lost device and of what the port
    // names now. Some may not exist.
    std::vector<std::filesystem::path> FoldersToWatch() const;
    // Whether an entry name made, gone or changed in folder may mean that:
    // anything in the ports folder, the lost device or what the port names
    // now, a tty the port may stand for, a folder. Not a pseudo-terminal of
    // another program, which come and go all day.
    bool Concerns(const std::filesystem::path& folder, const std::string& name,
                  bool isFolder) const;

    // The last Check found the device that failed still there: the line
    // failed (a tty hung up) while its node stayed.
    bool LostDeviceStays() const { return Stays; }

    static constexpr int RefusedLooks = 4;

private:
    enum class TState { Gone, Present, Refused };
    struct TCandidate {
        TState State = TState::Gone;
        std::string Device;
        bool Linked = false;
    };
    // The device the port stands for now, when it is present and the one to take.
    TCandidate Candidate() const;

    std::string PortName;
    std::string LostDevice;
    std::string Place;
    TPortFolders Folders;
    bool SeenGone = false;
    bool Stays = false;
    int RefusedInARow = 0;
    bool RefusedTold = false;
    std::optional<std::string> Refused;
};

} // namespace lm417
