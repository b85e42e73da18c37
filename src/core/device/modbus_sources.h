#pragma once
// The Modbus TCP source and the Modbus RTU line as the source owner sees them.

#include "device/source_owner.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velomark::device {

// Null when the first connection fails (the source's constructor refuses it).
std::unique_ptr<ModbusTcpSource> make_modbus_tcp_source(const QString& host, std::uint16_t port);
// A line whose port did not open reports it through gExceptionMsg().
std::unique_ptr<ModbusRtuLine> make_modbus_rtu_line(std::uint8_t portNum, std::uint8_t baundRate, const QString& path);

} // namespace velomark::device
