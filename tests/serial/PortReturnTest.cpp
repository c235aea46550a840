#include "PortReturn.h"

#include "ObeyPermissions.h"
#include "Pty.h"
#include "TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace lm417 {
namespace {

namespace fs = std::filesystem;

// A system tree of its own, whose dev entries are links to real
// pseudo-terminals (character devices) and whose sysfs places USB adapters.
class PortReturn : public ::testing::Test {
protected:
    void SetUp() override {
        Folders = {Temp.Path() / "ports", Temp.Path() / "root"};
        fs::create_directories(Folders.Links);
        fs::create_directories(Dev());
        fs::create_directories(Folders.Root / "sys/class/tty");
        fs::create_directories(Folders.Root / "proc");
    }

    fs::path Dev() const { return Folders.Root / "dev"; }
    // An adapter that shows up as dev/name, at the USB place usbPlace; for a
    // ttyUSB, sysfs lists a port device named like the tty under it.
    void Plug(const std::string& name, const test::TPty& line, const std::string& usbPlace) const {
        fs::create_symlink(line.SlavePath(), Dev() / name);
        fs::path device = Folders.Root / "sys/devices/pci0000:00/usb1" / usbPlace;
        if (name.starts_with("ttyUSB"))
            device /= name;
        fs::create_directories(device);
        fs::create_directories(Folders.Root / "sys/class/tty" / name);
        fs::create_symlink(device, Folders.Root / "sys/class/tty" / name / "device");
    }
    void Unplug(const std::string& name) const {
        fs::remove(Dev() / name);
        fs::remove_all(Folders.Root / "sys/class/tty" / name);
    }
    std::string DevicePath(const std::string& name) const { return (Dev() / name).string(); }

    test::TTempFolder Temp;
    TPortFolders Folders;
};

// Behind a link, the device the link names now is taken once the old one
// was seen gone, whatever its name.
TEST_F(PortReturn, LinkedPortComesBackUnderAnotherName) {
    auto first = std::make_unique<test::TPty>();
    fs::create_symlink(first->SlavePath(), Folders.Links / "COM1");
    TPortReturn port("COM1", first->SlavePath(), "", Folders);
    // The line failed but the device stayed: not taken.
    EXPECT_EQ(port.Check(), std::nullopt);
    EXPECT_EQ(port.Check(), std::nullopt);

    const std::string lost = first->SlavePath();
    first.reset();
    fs::remove(Folders.Links / "COM1");
    EXPECT_EQ(port.Check(), std::nullopt);
    // The link comes back before its device does.
    fs::create_symlink(lost, Folders.Links / "COM1");
    EXPECT_EQ(port.Check(), std::nullopt);

    test::TPty second;
    fs::remove(Folders.Links / "COM1");
    fs::create_symlink(second.SlavePath(), Folders.Links / "COM1");
    EXPECT_EQ(port.Check(), second.SlavePath());
}

// Without a link, the same adapter counts by its place in sysfs, also when
// it comes back under another number; another adapter does not count.
TEST_F(PortReturn, UnlinkedPortTakesOnlyTheSameAdapter) {
    const struct {
        std::string Lost;   // the tty that was lost
        std::string BackAs; // the tty that comes back
        std::string BackAt; // its USB place
        bool Taken;
    } cases[] = {
        {"ttyUSB0", "ttyUSB0", "1-2/1-2:1.0", true},  {"ttyUSB0", "ttyUSB1", "1-2/1-2:1.0", true},
        {"ttyUSB0", "ttyUSB0", "1-3/1-3:1.0", false}, {"ttyACM0", "ttyACM1", "1-2/1-2:1.0", true},
        {"ttyACM0", "ttyACM0", "1-4/1-4:1.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lost + " back as " + c.BackAs + " at " + c.BackAt);
        {
            test::TPty line;
            Plug(c.Lost, line, "1-2/1-2:1.0");
            const std::string place = DevicePlace(DevicePath(c.Lost), Folders.Root);
            ASSERT_FALSE(place.empty());
            TPortReturn port("COM1", DevicePath(c.Lost), place, Folders);
            EXPECT_EQ(port.Check(), std::nullopt);
            Unplug(c.Lost);
            EXPECT_EQ(port.Check(), std::nullopt);

            test::TPty back;
            Plug(c.BackAs, back, c.BackAt);
            EXPECT_EQ(port.Check(), c.Taken ? std::optional(DevicePath(c.BackAs)) : std::nullopt);
            Unplug(c.BackAs);
        }
        fs::remove_all(Folders.Root / "sys/devices");
    }
}

// A device that sysfs does not list (a pseudo-terminal named by its path)
// counts only under the name it had.
TEST_F(PortReturn, DeviceWithoutAPlaceComesBackUnderItsName) {
    auto line = std::make_unique<test::TPty>();
    fs::create_symlink(line->SlavePath(), Dev() / "instrument");
    const std::string device = DevicePath("instrument");
    EXPECT_EQ(DevicePlace(device, Folders.Root), "");
    TPortReturn port(device, device, "", Folders);
    EXPECT_EQ(port.Check(), std::nullopt);
    line.reset();
    EXPECT_EQ(port.Check(), std::nullopt);
    test::TPty back;
    fs::remove(Dev() / "instrument");
    fs::create_symlink(back.SlavePath(), Dev() / "instrument");
    EXPECT_EQ(port.Check(), device);
}

// A link that names another device than the one that failed is taken as soon
// as that device is there, whether the failed one went away or stayed (a line
// hung up with its node still there), and whenever the link was re-pointed.
TEST_F(PortReturn, ALinkPointedAtAnotherDeviceIsTakenAtOnce) {
    for (const char* when : {"before the loss", "at the first look", "after some looks"}) {
        SCOPED_TRACE(when);
        test::TPty failed;
        test::TPty other;
        fs::create_symlink(failed.SlavePath(), Folders.Links / "COM1");
        const auto repoint = [&] {
            fs::remove(Folders.Links / "COM1");
            fs::create_symlink(other.SlavePath(), Folders.Links / "COM1");
        };
        if (std::string(when) == "before the loss")
            repoint();
        TPortReturn port("COM1", failed.SlavePath(), "", Folders);
        if (std::string(when) == "after some looks") {
            // The failed device is still there: no return, however often looked at.
            for (int look = 0; look < 3; ++look)
                EXPECT_EQ(port.Check(), std::nullopt);
            EXPECT_TRUE(port.LostDeviceStays());
            repoint();
        } else if (std::string(when) == "at the first look") {
            repoint();
        }
        EXPECT_EQ(port.Check(), other.SlavePath());
        EXPECT_FALSE(port.LostDeviceStays());
        fs::remove(Folders.Links / "COM1");
    }
}

// A device that is back but that this user may not open is no return: it is
// named once, after a few looks (udev may still be setting its group), and
// taken once it may be opened.
TEST_F(PortReturn, ADeviceThisUserMayNotOpenIsNamedOnceAndWaitedFor) {
    const test::TObeyPermissions obey;
    auto failed = std::make_unique<test::TPty>();
    fs::create_symlink(failed->SlavePath(), Folders.Links / "COM1");
    TPortReturn port("COM1", failed->SlavePath(), "", Folders);
    EXPECT_EQ(port.Check(), std::nullopt);
    failed.reset();
    EXPECT_EQ(port.Check(), std::nullopt);

    test::TPty back;
    struct stat before {};
    ASSERT_EQ(::stat(back.SlavePath().c_str(), &before), 0);
    ASSERT_EQ(::chmod(back.SlavePath().c_str(), 0), 0);
    fs::remove(Folders.Links / "COM1");
    fs::create_symlink(back.SlavePath(), Folders.Links / "COM1");
    for (int look = 1; look < TPortReturn::RefusedLooks; ++look) {
        EXPECT_EQ(port.Check(), std::nullopt);
        EXPECT_EQ(port.TakeRefused(), std::nullopt) << "look " << look;
    }
    EXPECT_EQ(port.Check(), std::nullopt);
    EXPECT_EQ(port.TakeRefused(), back.SlavePath());
    for (int look = 0; look < 2 * TPortReturn::RefusedLooks; ++look) {
        EXPECT_EQ(port.Check(), std::nullopt);
        EXPECT_EQ(port.TakeRefused(), std::nullopt);
    }
    ASSERT_EQ(::chmod(back.SlavePath().c_str(), before.st_mode & 07777), 0);
    EXPECT_EQ(port.Check(), back.SlavePath());
}

// Which changes in the watched folders may mean a return, so that a wait
// looks at once for them and not for the pseudo-terminals that other
// programs open and close all day.
TEST_F(PortReturn, TheFoldersToWatchAndTheChangesThatConcernTheWait) {
    test::TPty linked;
    fs::create_symlink(linked.SlavePath(), Folders.Links / "COM1");
    const fs::path lost = Dev() / "ttyUSB0";
    TPortReturn port("COM1", lost.string(), "", Folders);
    const fs::path pts = fs::path(linked.SlavePath()).parent_path();
    const std::string ptyName = fs::path(linked.SlavePath()).filename().string();

    const std::vector<fs::path> folders = port.FoldersToWatch();
    for (const fs::path& folder : {Dev(), Folders.Links, pts})
        EXPECT_NE(std::find(folders.begin(), folders.end(), folder), folders.end()) << folder;

    const struct {
        fs::path Folder;
        std::string Name;
        bool IsFolder;
        bool Concerns;
    } cases[] = {
        {Folders.Links, "COM1", false, true}, // the link moved
        {Folders.Links, "COM7", false, true}, // anything in the ports folder
        {Dev(), "ttyUSB0", false, true},      // the lost device
        {Dev(), "ttyUSB1", false, true},      // a tty COM1 may stand for now
        {pts, ptyName, false, true},          // what the link names
        {Dev(), "serial", true, true},        // a folder of links made or gone
        {fs::path(), "", true, true},         // too many changes to tell
        {Dev(), "", false, true},             // the folder itself went
        {pts, ptyName + "7", false, false},   // another program's terminal
        {Dev(), "snd", false, false},         // not a serial device
    };
    for (const auto& c : cases)
        EXPECT_EQ(port.Concerns(c.Folder, c.Name, c.IsFolder), c.Concerns)
            << c.Folder << " " << c.Name;
}

} // namespace
} // namespace lm417
