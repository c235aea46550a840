/*
 * Compares the messages for a failed connection word for word with expected ones, then checks on a
 * real file that a refusal names the file's true owner. The error's code decides the first line,
 * and its system error number decides what the second line says and advises. The table hands each
 * row its owner, or none, so its results do not depend on the devices and groups of the computer.
 * The second test passes no owner, and the text must still name the right one.
 */
#include "ConnectMessage.h"

#include "TempFolder.h"

#include <cerrno>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace lm417 {
namespace {

// The first line is the fixed one; the second says what to do for a port
// that is not there or not allowed, and names the link only when one led
// to the device.
TEST(ConnectMessage, FixedFirstLineThenWhatHappenedAndWhatToDo) {
    // With a link the device is no longer put in brackets, as in COM1 (/dev/ttyUSB0), but the text
    // reads COM1 at /dev/pts/2, where the link points, with this path named in between.
    const std::string link = "/home/lab/.config/lm417-transfer/ports/COM1";
    const struct {
        // ceOpenFailed adds the question about a port in use to the first line; ceSetStateFailed
        // does not. For the second line EBUSY means in use, ENOENT and ENXIO mean nothing found,
        // EACCES and EPERM mean not allowed, and EINVAL is given as the system's own words.
        ECommError Error;
        // A port given by its device path equals Device and is named once: /dev/ttyS2, not
        // /dev/ttyS2 (/dev/ttyS2).
        std::string Port;
        // Empty when nothing stands for the port; the text then names the port alone.
        std::string Device;
        // Empty when no link led to the device.
        std::string Link;
        // Matters for refusals: the group dialout brings the usermod advice, while root or uucp
        // sends the user to the administrator. Without a value the text names no owner and also
        // points to the administrator.
        std::optional<TDeviceOwner> Owner;
        // The whole message with its line break, so a change of wording in ConnectErrorText has to
        // be made here as well.
        std::string Text;
    } cases[] = {
        {ECommError(ceOpenFailed, EBUSY),
         "COM1",
         "/dev/ttyUSB0",
         "",
         {},
         "Error opening comm port. Port already in use?\n"
         "COM1 (/dev/ttyUSB0) is in use by another program. Close that program, then choose "
         "Communication > Connect."},
        {ECommError(ceOpenFailed, EBUSY),
         "COM1",
         "/dev/pts/2",
         link,
         {},
         "Error opening comm port. Port already in use?\n"
         "COM1 at /dev/pts/2, where the link " +
             link +
             " points, is in use by another program. Close that program, then choose "
             "Communication > Connect."},
        {ECommError(ceOpenFailed, EBUSY),
         "/dev/ttyS2",
         "/dev/ttyS2",
         "",
         {},
         "Error opening comm port. Port already in use?\n"
         "/dev/ttyS2 is in use by another program. Close that program, then choose "
         "Communication > Connect."},
        {ECommError(ceSetStateFailed, EINVAL),
         "COM2",
         "/dev/ttyACM0",
         "",
         {},
         "Error opening comm port.\nCOM2 (/dev/ttyACM0): Invalid argument."},
        // Nothing at all stands for COM1: no device, no link to name.
        {ECommError(ceOpenFailed, ENOENT),
         "COM1",
         "",
         "",
         {},
         "Error opening comm port. Port already in use?\n"
         "No serial adapter or port was found for COM1. Plug the adapter in, then choose "
         "Communication > Connect."},
        {ECommError(ceOpenFailed, ENOENT),
         "/dev/ttyS4",
         "/dev/ttyS4",
         "",
         {},
         "Error opening comm port. Port already in use?\n"
         "No serial adapter or port was found for /dev/ttyS4. Plug the adapter in, then choose "
         "Communication > Connect."},
        // The user's link names an adapter that is unplugged.
        {ECommError(ceOpenFailed, ENOENT),
         "COM1",
         "/dev/serial/by-id/usb-lab",
         link,
         {},
         "Error opening comm port. Port already in use?\n"
         "No serial adapter or port was found for COM1 at /dev/serial/by-id/usb-lab, where the "
         "link " +
             link + " points. Plug the adapter in, then choose Communication > Connect."},
        {ECommError(ceOpenFailed, ENXIO),
         "COM2",
         "/dev/ttyS1",
         "",
         {},
         "Error opening comm port. Port already in use?\n"
         "No serial adapter or port was found for COM2 (/dev/ttyS1). Plug the adapter in, then "
         "choose Communication > Connect."},
        // Joining dialout helps only with a device of that group.
        {ECommError(ceOpenFailed, EACCES), "COM1", "/dev/ttyS0", "",
         TDeviceOwner{"root", "dialout"},
         "Error opening comm port. Port already in use?\n"
         "This user may not open COM1 (/dev/ttyS0): the device belongs to the user root and the "
         "group dialout. Add yourself to that group with sudo usermod -aG dialout $USER, log out "
         "and in again, then choose Communication > Connect."},
        {ECommError(ceOpenFailed, EACCES), "COM1", "/dev/serial/by-id/usb-lab", link,
         TDeviceOwner{"root", "dialout"},
         "Error opening comm port. Port already in use?\n"
         "This user may not open COM1 at /dev/serial/by-id/usb-lab, where the link " +
             link +
             " points: the device belongs to the user root and the group dialout. Add yourself "
             "to that group with sudo usermod -aG dialout $USER, log out and in again, then "
             "choose Communication > Connect."},
        {ECommError(ceOpenFailed, EACCES), "COM1", "/dev/ttyUSB0", "", TDeviceOwner{"root", "root"},
         "Error opening comm port. Port already in use?\n"
         "This user may not open COM1 (/dev/ttyUSB0): the device belongs to the user root and "
         "the group root. Ask the computer's administrator for access to it, then choose "
         "Communication > Connect."},
        {ECommError(ceOpenFailed, EPERM), "COM3", "/dev/ttyACM1", "", TDeviceOwner{"lab", "uucp"},
         "Error opening comm port. Port already in use?\n"
         "This user may not open COM3 (/dev/ttyACM1): the device belongs to the user lab and "
         "the group uucp. Ask the computer's administrator for access to it, then choose "
         "Communication > Connect."},
        // The device could not be looked at: no owner to name, and no group to advise.
        {ECommError(ceOpenFailed, EACCES), "COM1", "/dev/ttyS0", "", std::nullopt,
         "Error opening comm port. Port already in use?\n"
         "This user may not open COM1 (/dev/ttyS0). Ask the computer's administrator for access "
         "to it, then choose Communication > Connect."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectErrorText(c.Error, c.Port, c.Device, c.Link, c.Owner), c.Text);
}

// A refusal names who the device really belongs to, looked up on the file
// the port leads to; other failures look nothing up.
TEST(ConnectMessage, RefusalNamesTheDevicesRealOwner) {
    test::TTempFolder folder;
    // An ordinary file can stand for the device because the lookup goes by path; the test needs
    // neither a serial port nor special rights.
    const std::string device = (folder.Path() / "ttyFake0").string();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // owner is looked up.
    std::ofstream(device).put('x');
    // The new file belongs to the user and group that run the test, so the expected names come
    // from the system's tables and not from constants.
    const passwd* const user = getpwuid(getuid());
    const group* const userGroup = getgrgid(getgid());
    ASSERT_NE(user, nullptr);
    // A group id without an entry in the group table, as can happen in a container, is expected as
    // its number.
    const std::string groupName = userGroup ? userGroup->gr_name : std::to_string(getgid());
    const auto owner = DeviceOwner(device);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->User, user->pw_name);
    EXPECT_EQ(owner->Group, groupName);
    // A path that does not exist gives no owner instead of an error.
    EXPECT_FALSE(DeviceOwner((folder.Path() / "gone").string()));

    const std::string text = ConnectErrorText(ECommError(ceOpenFailed, EACCES), "COM1", device);
    // The search stops after the group's name, because the advice that follows depends on which
    // group it is.
    EXPECT_NE(text.find(": the device belongs to the user " + std::string(user->pw_name) +
                        " and the group " + groupName + ". "),
              std::string::npos)
        << text;
    // Both sides must agree, so the check holds on any computer: for a group lab the word dialout
    // must be missing from the text, and for the group dialout it must be there.
    EXPECT_EQ(text.find("dialout") == std::string::npos, groupName != "dialout") << text;
}

} // namespace
} // namespace lm417
