#pragma once
// What the two serial lines (service protocol and Modbus RTU) share about the devices
// on them.

#include "device/device_model.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Why a device can't join the line on port `linePort` whose slots hold `devices` (each
// with an FAddress; slot 0, the test slot, never counts as using its address):
// "Ошибка номера порта", "Дублирование адреса"; empty when it can.
template <typename Devices>
QString rs_add_device_refusal(std::uint8_t linePort, const Devices& devices, const RSsettings& s)
{
    if (s.PortNum != linePort)
        return QStringLiteral("Ошибка номера порта");
    for (std::size_t i = 1; i < devices.size(); ++i) {
        if (devices[i]->FAddress == s.Address)
            return QStringLiteral("Дублирование адреса");
    }
    return {};
}
