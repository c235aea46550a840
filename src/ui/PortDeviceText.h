#pragma once
// What the port settings dialog's tooltips say of a port name: the device it
// stands for at this moment, through the ports folder's links or the devices
// present, and whether that device is there.

#include <QString>

namespace lm417 {

QString PortDeviceText(const QString& name);

} // namespace lm417
