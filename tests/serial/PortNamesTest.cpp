#include "PortNames.h"

#include "Pty.h"
#include "ScopedEnv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lm417 {
namespace {

namespace fs = std::filesystem;

class PortNames : public ::testing::Test {
protected:
    void SetUp() override {
        Root = fs::temp_directory_path() / ("lm417-ports-" + std::to_string(::getpid()));
        fs::remove_all(Root);
        Folders = {Root / "ports", Root / "dev"};
        fs::create_directories(Folders.Links);
        fs::create_directories(Folders.Dev);
    }
    void TearDown() override { fs::remove_all(Root); }

    void Device(const std::string& name) const { std::ofstream(Folders.Dev / name).put('x'); }

    fs::path Root;
    TPortFolders Folders;
};

TEST_F(PortNames, CountPresentDevicesUartsThenUsbThenAcm) {
    // A ttyS entry without a UART behind it is no port; so is a file.
    test::TPty notAUart;
    fs::create_symlink(notAUart.SlavePath(), Folders.Dev / "ttyS0");
    for (const char* name : {"ttyS1", "ttyUSB10", "ttyUSB2", "ttyUSB0", "ttyUSB1", "ttyACM0",
                             "ttyUSB", "ttyUSBx", "ttyACM0.bak"})
        Device(name);
    fs::create_symlink("/dev/serial/by-id/usb-lab-adapter", Folders.Links / "COM2");
    fs::create_symlink("../by-path/pci-0", Folders.Links / "COM7");

    const auto dev = [&](const char* name) { return (Folders.Dev / name).string(); };
    const struct {
        std::string Name;
        std::string Device;
    } cases[] = {
        {"COM1", dev("ttyUSB0")},
        {"COM2", "/dev/serial/by-id/usb-lab-adapter"}, // the link wins over ttyUSB1
        {"COM3", dev("ttyUSB2")},
        {"COM4", dev("ttyUSB10")},
        {"COM5", dev("ttyACM0")},
        {"COM6", (Folders.Links / "COM6").string()}, // nothing there: where a link would go
        {"COM7", (Root / "by-path" / "pci-0").string()},
        {"/dev/ttyS3", "/dev/ttyS3"},
        {"COM0", "COM0"},
        {"com1", "com1"},
        {"COM1x", "COM1x"},
        {"LPT1", "LPT1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolvePortName(c.Name, Folders), c.Device) << c.Name;
}

TEST_F(PortNames, NoDevicesAtAllLeavesTheLinkPath) {
    EXPECT_EQ(ResolvePortName("COM1", Folders), (Folders.Links / "COM1").string());
}

using test::ScopedEnv;

TEST(PortLinksFolder, FollowsXdgConfigHomeElseHome) {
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
