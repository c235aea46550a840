/*
 * Checks how a COM name becomes a device path, against a made-up system tree in a temporary folder
 * instead of the machine's own. The fixture lays out empty dev, sys and proc folders, each test
 * fills in devices, types and links, and the resolver gets the tree through Folders. An inotify
 * watch on the dev folder shows whether resolving opened a device. The last test needs no tree: it
 * only sets environment variables and looks at the default links folder.
 */
#include "PortNames.h"

#include "Pty.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

#include <array>
#include <cerrno>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace lm417 {
namespace {

namespace fs = std::filesystem;

// A system tree of its own: dev, sys/class/tty and proc under a temporary
// folder, and an empty ports folder.
class PortNames : public ::testing::Test {
protected:
    // No console is named here, neither in sysfs nor in proc/consoles; a test that wants one
    // writes those files itself.
    void SetUp() override {
        Folders = {Temp.Path() / "ports", Temp.Path() / "root"};
        fs::create_directories(Folders.Links);
        fs::create_directories(Dev());
        fs::create_directories(Folders.Root / "sys/class/tty/console");
        fs::create_directories(Folders.Root / "proc");
    }

    fs::path Dev() const { return Folders.Root / "dev"; }
    std::string DevicePath(const std::string& name) const { return (Dev() / name).string(); }
    // A device entry as this user may not open it: its name is all there is to see.
    void Device(const std::string& name) const {
        test::WriteBytes(Dev() / name, "x");
        // The mode goes last, since the write above needs a file it may open. For the same reason
        // a test that reuses a name clears the folder first.
        fs::permissions(Dev() / name, fs::perms::none);
    }
    // What sysfs tells of a ttyS: "0" without a UART, the UART's type else.
    void SysfsType(const std::string& name, const std::string& type) const {
        fs::create_directories(Folders.Root / "sys/class/tty" / name);
        test::WriteBytes(Folders.Root / "sys/class/tty" / name / "type", type + "\n");
    }

    test::TTempFolder Temp;
    TPortFolders Folders;
};

TEST_F(PortNames, CountPresentDevicesUartsThenUsbThenAcm) {
    // A ttyS entry without a UART behind it is no port, even one that would
    // open; so is a file.
    test::TPty notAUart;
    fs::create_symlink(notAUart.SlavePath(), Dev() / "ttyS0");
    SysfsType("ttyS0", "0");
    // Listed out of order on purpose. ttyS1 has no type file and the last three names do not end
    // in a number, so five ports remain: ttyUSB0, 1, 2, 10 and ttyACM0. Sorted as text, ttyUSB10
    // would come before ttyUSB2.
    for (const char* name : {"ttyS1", "ttyUSB10", "ttyUSB2", "ttyUSB0", "ttyUSB1", "ttyACM0",
                             "ttyUSB", "ttyUSBx", "ttyACM0.bak"})
        Device(name);
    fs::create_symlink("/dev/serial/by-id/usb-lab-adapter", Folders.Links / "COM2");
    // A relative target counts from the folder of the link: ports/../by-path/pci-0 becomes
    // by-path/pci-0 beside ports. Nothing exists there, and the name still resolves.
    fs::create_symlink("../by-path/pci-0", Folders.Links / "COM7");

    const auto dev = [&](const char* name) { return DevicePath(name); };
    const auto link = [&](const char* name) { return (Folders.Links / name).string(); };
    const struct {
        std::string Name;
        std::string Device;
        std::string Link;
    } cases[] = {
        {"COM1", dev("ttyUSB0"), ""},
        {"COM2", "/dev/serial/by-id/usb-lab-adapter", link("COM2")}, // the link wins over ttyUSB1
        {"COM3", dev("ttyUSB2"), ""},
        {"COM4", dev("ttyUSB10"), ""},
        {"COM5", dev("ttyACM0"), ""},
        {"COM6", "", ""}, // nothing there
        {"COM7", (Temp.Path() / "by-path" / "pci-0").string(), link("COM7")},
        {"/dev/ttyS3", "/dev/ttyS3", ""},
        {"COM0", "COM0", ""},
        {"com1", "com1", ""},
        {"COM1x", "COM1x", ""},
        {"LPT1", "LPT1", ""},
    };
    for (const auto& c : cases) {
        const TResolvedPort resolved = ResolvePort(c.Name, Folders);
        EXPECT_EQ(resolved.Device, c.Device) << c.Name;
        EXPECT_EQ(resolved.Link, c.Link) << c.Name;
        EXPECT_EQ(ResolvePortName(c.Name, Folders), c.Device) << c.Name;
    }
}

TEST_F(PortNames, NoDevicesAtAllGivesNoDevice) {
    EXPECT_EQ(ResolvePortName("COM1", Folders), "");
}

// Names of the entries of folder that were opened while the watch lasted.
class TOpenWatch {
public:
    // Non-blocking, so that the read loop in Opened ends once the queue is empty instead of
    // waiting for another event.
    explicit TOpenWatch(const fs::path& folder) : Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (Fd < 0 || ::inotify_add_watch(Fd, folder.c_str(), IN_OPEN) < 0)
            throw std::system_error(errno, std::generic_category(), "inotify");
    }
    ~TOpenWatch() { ::close(Fd); }
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;

    // Reading takes the events out of the queue, so a second call tells only what was opened since
    // the first.
    std::vector<std::string> Opened() const {
        std::vector<std::string> names;
        // Aligned because the events are read in place through a cast.
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (ssize_t n; (n = ::read(Fd, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // Listing the folder opens the folder itself: such events have no name.
                if (event->len > 0)
                    names.emplace_back(event->name);
                // len counts the NUL bytes that pad the name: ttyS0 takes 16 bytes after the 16 of
                // the header, so the next event starts 32 further on.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int Fd;
};

TEST_F(PortNames, BuiltInPortsComeFromSysfsAndTheConsoleIsLeftOutWithoutOpeningAnyDevice) {
    const struct {
        const char* What;
        // An empty type means that no type file is written, as for ttyS3 in the first case, which
        // then is no port.
        std::vector<std::pair<std::string, std::string>> Types; // ttyS name, sysfs type
        std::string ActiveConsoles;                             // sys/class/tty/console/active
        std::string ProcConsoles;                               // proc/consoles
        std::vector<std::string> Com;                           // COM1, COM2, ...
    } cases[] = {
        {"a UART counts whether or not this user may open it",
         {{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "4"}, {"ttyS3", ""}},
         "",
         "",
         {"ttyS0", "ttyS2", "ttyUSB0"}},
        {"the console as sysfs names it",
         {{"ttyS0", "4"}, {"ttyS1", "4"}},
         "tty0 ttyS0",
         "",
         {"ttyS1", "ttyUSB0"}},
        {"the console as /proc names it",
         {{"ttyS0", "4"}, {"ttyS1", "4"}},
         "",
         "tty0                 -WU (E  p  )    4:1\nttyS1                -W- (EC p a)    4:65\n",
         {"ttyS0", "ttyUSB0"}},
        {"a console on a USB adapter",
         {{"ttyS0", "0"}, {"ttyS1", "4"}},
         "ttyUSB0",
         "ttyUSB0              -W- (EC p  )  188:0\n",
         {"ttyS1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from an empty tree, or types and devices of the one before would shift
        // its COM numbers.
        fs::remove_all(Dev());
        fs::remove_all(Folders.Root / "sys/class/tty");
        fs::create_directories(Dev());
        fs::create_directories(Folders.Root / "sys/class/tty/console");
        for (const auto& [name, type] : c.Types) {
            Device(name);
            if (!type.empty())
                SysfsType(name, type);
        }
        Device("ttyUSB0");
        test::WriteBytes(Folders.Root / "sys/class/tty/console/active", c.ActiveConsoles + "\n");
        test::WriteBytes(Folders.Root / "proc/consoles", c.ProcConsoles);

        // Set up only now: writing the devices above opens them too, and a watch stays with the
        // folder it was given, not with a new one of the same name.
        const TOpenWatch watch(Dev());
        // Goes past the last expected port, so that a device wrongly counted shows up. In the
        // second case COM1 is ttyS1, COM2 is ttyUSB0, and COM3 to COM8 must be empty.
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string name = "COM" + std::to_string(i + 1);
            const std::string expected = i < c.Com.size() ? DevicePath(c.Com[i]) : std::string();
            EXPECT_EQ(ResolvePortName(name, Folders), expected) << name;
        }
        EXPECT_EQ(watch.Opened(), std::vector<std::string>{});
    }

    // A link may still name the console (ttyUSB0 in the last case) on purpose.
    fs::create_symlink(Dev() / "ttyUSB0", Folders.Links / "COM2");
    // The tree of the last case is still in place. Its only port is ttyS1 as COM1, so without the
    // link COM2 would be empty.
    EXPECT_EQ(ResolvePortName("COM2", Folders), DevicePath("ttyUSB0"));
}

using test::ScopedEnv;

TEST(PortLinksFolder, FollowsXdgConfigHomeElseHome) {
    // Set for all three blocks, so the first also shows that XDG_CONFIG_HOME wins over HOME.
    const ScopedEnv home("HOME", "/home/lab");
    {
        const ScopedEnv config("XDG_CONFIG_HOME", "/srv/conf");
        EXPECT_EQ(DefaultPortLinksFolder(), fs::path("/srv/conf/lm417-transfer/ports"));
    }
    {
        const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(DefaultPortLinksFolder(), fs::path("/home/lab/.config/lm417-transfer/ports"));
    }
    {
        // A relative value is invalid and ignored.
        const ScopedEnv config("XDG_CONFIG_HOME", "conf");
        EXPECT_EQ(DefaultPortLinksFolder(), fs::path("/home/lab/.config/lm417-transfer/ports"));
    }
}

} // namespace
} // namespace lm417
