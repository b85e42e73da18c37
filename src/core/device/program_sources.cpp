#include "device/program_sources.h"

#include "device/rs_line.h"

namespace velomark::device {

QString ProgramSourceFactory::portPath(std::uint8_t number) const
{
    return portPaths_.value(number, rsPortPathForNumber(number));
}

std::unique_ptr<ServiceTcpSource> ProgramSourceFactory::makeTcpSource(const QString&, std::uint16_t)
{
    return nullptr;
}

std::unique_ptr<ServiceRsLine> ProgramSourceFactory::makeRsLine(std::uint8_t port_num, std::uint8_t baund_rate)
{
    return std::make_unique<TRS_Thread>(port_num, baund_rate, portPath(port_num));
}

std::unique_ptr<ModbusTcpSource> ProgramSourceFactory::makeModbusSource(const QString&, std::uint16_t)
{
    return nullptr;
}

std::unique_ptr<ModbusRtuLine> ProgramSourceFactory::makeModbusRtuLine(std::uint8_t, std::uint8_t)
{
    return nullptr;
}

} // namespace velomark::device
