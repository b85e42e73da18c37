/*
 * Fills the two parallel name and path lists from serial_ports() and builds the caption shown for
 * one port.
 */
#include "dialogs/com_port_inf.h"

#include "device/serial_ports.h"

int TComPortInf::GetComPortInf()
{
    // Cleared first so repeated calls replace the lists rather than append to them.
    ListOfComPort.clear();
    ListOfPortPath.clear();
    for (const auto& port : velomark::device::serial_ports()) {
        ListOfComPort << port.name();
        ListOfPortPath << port.path;
    }
    return static_cast<int>(ListOfComPort.size());
}

namespace velomark::dialogs {

QString portListCaption(const QString& name, const QString& path)
{
    return path.isEmpty() ? name : name + QStringLiteral("   ") + path;
}

} // namespace velomark::dialogs
