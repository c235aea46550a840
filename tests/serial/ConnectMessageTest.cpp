#include "ConnectMessage.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace lm417 {
namespace {

TEST(ConnectMessage, FixedFirstLineThenPortDeviceReasonAndTheGroupHint) {
    const struct {
        ECommError Error;
        std::string Port;
        std::string Device;
        std::string Text;
    } cases[] = {
        {ECommError(ceOpenFailed, EBUSY), "COM1", "/dev/ttyUSB0",
         "Error opening comm port. Port already in use?\n"
         "COM1 (/dev/ttyUSB0): Device or resource busy."},
        {ECommError(ceOpenFailed, ENOENT), "/dev/ttyS4", "/dev/ttyS4",
         "Error opening comm port. Port already in use?\n/dev/ttyS4: No such file or directory."},
        {ECommError(ceSetStateFailed, EINVAL), "COM2", "/dev/ttyACM0",
         "Error opening comm port.\nCOM2 (/dev/ttyACM0): Invalid argument."},
        {ECommError(ceOpenFailed, EACCES), "COM1", "/dev/ttyS0",
         "Error opening comm port. Port already in use?\n"
         "COM1 (/dev/ttyS0): Permission denied.\n"
         "To use serial ports, your user must be in the group \"dialout\": "
         "sudo usermod -aG dialout $USER, then log out and in again."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectErrorText(c.Error, c.Port, c.Device), c.Text);
}

} // namespace
} // namespace lm417
