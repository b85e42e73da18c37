/*
 * Adapts the two Modbus sources to the interfaces the source owner drives. TcpSource wraps a
 * TMbusThreadClass as a ModbusTcpSource, and RtuLine wraps a TModBusRTUThread as a ModbusRtuLine;
 * each owns the wrapped object and forwards calls to it. The two factory functions build the
 * wrapped object and return its adapter. Only the TCP factory can return null, when the source's
 * constructor throws its connection error.
 */
#include "device/modbus_sources.h"

#include "device/modbus_rtu_line.h"
#include "device/modbus_tcp_source.h"

namespace velomark::device {

namespace {

class TcpSource final : public ModbusTcpSource {
public:
    explicit TcpSource(std::unique_ptr<TMbusThreadClass> s)
        : s_(std::move(s))
    { }
    void setDeviceID(std::int16_t id) override { s_->setDeviceID(id); }
    // The owner's callback takes no argument, so it is wrapped in the source's event, which
    // receives the source pointer; an empty function is skipped. Regime 1 starts value reads,
    // since the thread reads information only in regime 0.
    void start(std::int32_t period, std::function<void()> onGetNewValue) override
    {
        s_->onGetNewValue = [fn = std::move(onGetNewValue)](TMbusThreadClass*) {
            if (fn)
                fn();
        };
        s_->StartThread(1, period);
    }
    TModbusValues values() const override { return s_->values(); }

private:
    std::unique_ptr<TMbusThreadClass> s_;
};

class RtuLine final : public ModbusRtuLine {
public:
    explicit RtuLine(std::unique_ptr<TModBusRTUThread> l)
        : l_(std::move(l))
    { }
    QString gExceptionMsg() const override { return l_->gExceptionMsg(); }
    std::uint8_t gPortNum() const override { return l_->gPortNum(); }
    int CountOfDevice() const override { return l_->CountOfDevice(); }
    // The probe slot 0 is pointed at the device first, so the information request that follows is
    // framed for that address and baud-rate index.
    void requestTestDeviceInf(std::uint8_t address, std::uint8_t baund_rate, std::int16_t dev_type) override
    {
        l_->SetProbeDevice(address, baund_rate, dev_type);
        l_->GetDeviceInf(0);
    }
    RSsettings testSlotSettings() const override { return l_->slotSettings(0); }
    int AddDevice(const RSsettings& settings) override { return l_->AddDevice(settings); }
    void setDeviceID(int slot, std::int16_t id) override { l_->setDeviceID(slot, id); }
    // The slot reported is the Index of the request being served when the line raises the event.
    void bindErrorReading(std::function<void(int slot)> onErrorReading) override
    {
        l_->onErrorReading = [fn = std::move(onErrorReading)](TModBusRTUThread* l) {
            if (fn)
                fn(l->curCommand().Index);
        };
    }

private:
    std::unique_ptr<TModBusRTUThread> l_;
};

} // namespace

std::unique_ptr<ModbusTcpSource> make_modbus_tcp_source(const QString& host, std::uint16_t port)
{
    try {
        // TMbusConnectError is what the constructor throws when its first connection fails; any
        // other exception passes through to the caller.
        return std::make_unique<TcpSource>(std::make_unique<TMbusThreadClass>(host, port));
    } catch (const TMbusConnectError&) {
        return nullptr;
    }
}

std::unique_ptr<ModbusRtuLine> make_modbus_rtu_line(std::uint8_t portNum, std::uint8_t baundRate, const QString& path)
{
    return std::make_unique<RtuLine>(std::make_unique<TModBusRTUThread>(portNum, baundRate, path));
}

} // namespace velomark::device
