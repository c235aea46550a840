/*
 * Resolves the name afresh on each call, so the text follows the devices present at that moment.
 */
#include "PortDeviceText.h"

#include "PathText.h"
#include "PortNames.h"

#include <QCoreApplication>

namespace lm417 {

QString PortDeviceText(const QString& name) {
    const std::filesystem::path device = ResolvePortName(name.toStdString(), DefaultPortFolders());
    if (device.empty())
        return QCoreApplication::translate("PortDeviceText", "no serial adapter or port found");
    // With an error code, exists returns false instead of throwing when the lookup fails.
    std::error_code ec;
    return std::filesystem::exists(device, ec)
               ? PathText(device)
               : QCoreApplication::translate("PortDeviceText", "%1 (not present)")
                     .arg(PathText(device));
}

} // namespace lm417
