#include "device/program_sources.h"

#include "device/modbus_sources.h"
#include "device/rs_line.h"
#include "device/serial_ports.h"

namespace velomark::device {

QString ProgramSourceFactory::portPath(std::uint8_t number) const
{
    return portPaths_.value(number, serial_port_path(number));
}

std::unique_ptr<ServiceTcpSource> ProgramSourceFactory::makeTcpSource(const QString&, std::uint16_t)
{
    return nullptr;
}

std::unique_ptr<ServiceRsLine> ProgramSourceFactory::makeRsLine(std::uint8_t port_num, std::uint8_t baund_rate)
{
    return std::make_unique<TRS_Thread>(port_num, baund_rate, portPath(port_num));
}

std::unique_ptr<ModbusTcpSource> ProgramSourceFactory::makeModbusSource(const QString& host, std::uint16_t port)
{
    return make_modbus_tcp_source(host, port);
}

std::unique_ptr<ModbusRtuLine> ProgramSourceFactory::makeModbusRtuLine(std::uint8_t port_num, std::uint8_t baund_rate)
{
    return make_modbus_rtu_line(port_num, baund_rate, portPath(port_num));
}

} // namespace velomark::device
