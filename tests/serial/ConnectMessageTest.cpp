#include "ConnectMessage.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace lm417 {
namespace {

// The first line is the fixed one; the second says what to do for a port
// that is not there or not allowed, and names the link only when one led
// to the device.
TEST(ConnectMessage, FixedFirstLineThenWhatHappenedAndWhatToDo) {
    const std::string link = "/home/lab/.config/lm417-transfer/ports/COM1";
    const struct {
        ECommError Error;
        std::string Port;
        std::string Device;
        std::string Link;
        std::string Text;
    } cases[] = {
        {ECommError(ceOpenFailed, EBUSY), "COM1", "/dev/ttyUSB0", "",
         "Error opening comm port. Port already in use?\n"
         "COM1 (/dev/ttyUSB0): Device or resource busy."},
        {ECommError(ceSetStateFailed, EINVAL), "COM2", "/dev/ttyACM0", "",
         "Error opening comm port.\nCOM2 (/dev/ttyACM0): Invalid argument."},
        // Nothing at all stands for COM1: no device, no link to name.
        {ECommError(ceOpenFailed, ENOENT), "COM1", "", "",
         "Error opening comm port. Port already in use?\n"
         "No serial adapter or port was found for COM1. Plug the adapter in, then choose "
         "Communication > Connect."},
        {ECommError(ceOpenFailed, ENOENT), "/dev/ttyS4", "/dev/ttyS4", "",
         "Error opening comm port. Port already in use?\n"
         "No serial adapter or port was found for /dev/ttyS4. Plug the adapter in, then choose "
         "Communication > Connect."},
        // The user's link names an adapter that is unplugged.
        {ECommError(ceOpenFailed, ENOENT), "COM1", "/dev/serial/by-id/usb-lab", link,
         "Error opening comm port. Port already in use?\n"
         "No serial adapter or port was found for COM1 at /dev/serial/by-id/usb-lab, where the "
         "link " +
             link + " points. Plug the adapter in, then choose Communication > Connect."},
        {ECommError(ceOpenFailed, ENXIO), "COM2", "/dev/ttyS1", "",
         "Error opening comm port. Port already in use?\n"
         "No serial adapter or port was found for COM2 (/dev/ttyS1). Plug the adapter in, then "
         "choose Communication > Connect."},
        {ECommError(ceOpenFailed, EACCES), "COM1", "/dev/ttyS0", "",
         "Error opening comm port. Port already in use?\n"
         "This user may not open COM1 (/dev/ttyS0): serial ports belong to the group "
         "\"dialout\". Add yourself with sudo usermod -aG dialout $USER, log out and in again, "
         "then choose Communication > Connect."},
        {ECommError(ceOpenFailed, EACCES), "COM1", "/dev/serial/by-id/usb-lab", link,
         "Error opening comm port. Port already in use?\n"
         "This user may not open COM1 at /dev/serial/by-id/usb-lab, where the link " +
             link +
             " points: serial ports belong to the group \"dialout\". Add yourself with sudo "
             "usermod -aG dialout $USER, log out and in again, then choose Communication > "
             "Connect."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectErrorText(c.Error, c.Port, c.Device, c.Link), c.Text);
}

} // namespace
} // namespace lm417
