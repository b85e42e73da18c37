#include "device/program_sources.h"

#include "device/modbus_sources.h"
#include "device/rs_line.h"
#include "device/serial_ports.h"

#if __has_include("device/tcp_thread.h")
#include "device/tcp_thread.h"
#define VELOMARK_HAS_TCP_SOURCE 1
#else
#define VELOMARK_HAS_TCP_SOURCE 0
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velomark::device {

#if VELOMARK_HAS_TCP_SOURCE
namespace {

// The TCP source as the owner sees it.
class TcpSourceAdapter : public ServiceTcpSource {
public:
    TcpSourceAdapter(const QString& host, std::uint16_t port, int connectMs, int readMs)
        : source_(host, port, connectMs, readMs)
    { }
    bool gConnectionTF() const override { return source_.gConnectionTF(); }
    void setDeviceID(std::int16_t id) override { source_.setgDeviceID(id); }
    void SendState(std::uint8_t code) override { source_.SendState(code); }
    void StartReading(std::int32_t period) override
    {
        period_ = period;
        source_.StartReading(period);
    }
    void StopReading() override { source_.StopReading(); }
    std::int32_t period() const override { return period_; }
    void SendRequestOfRange(TRequest_cmd cmd) override { source_.SendRequestOfRange(cmd); }
    void SetWorkExpParams(const Tparams_for_arch_data_export* params) override { source_.SetWorkExpParams(params); }
    void SendRequestOfData(TRequest_cmd cmd) override { source_.SendRequestOfData(cmd); }
    void SendCancelState(TRequest_cmd cmd) override { source_.SendCancelState(cmd); }
    void SendTestRequestForArchPkg(std::int32_t pkg_num) override { source_.SendTestRequestForArchPkg(pkg_num); }
    void setInflateBound(qint64 bytes) override { source_.setInflateBound(bytes); }
    TServiceValues values() const override { return source_.gValues(); }
    TChannelSettingsArray settings() const override { return source_.gChanSett(); }
    QString serial() const override { return source_.gSerial(); }
    void bindEvents(std::function<void(int)> onGetNewValue, TransferEvents t) override
    {
        source_.bindEvents(std::move(onGetNewValue), std::move(t));
    }

private:
    TTCPThread source_;
    std::int32_t period_ = 1000;
};

} // namespace
#endif

QString ProgramSourceFactory::portPath(std::uint8_t number) const
{
    return portPaths_.value(number, serial_port_path(number));
}

std::unique_ptr<ServiceTcpSource> ProgramSourceFactory::makeTcpSource(const QString& host, std::uint16_t port)
{
#if VELOMARK_HAS_TCP_SOURCE
    auto source = std::make_unique<TcpSourceAdapter>(host, port, connectMs_, readMs_);
    if (!source->gConnectionTF())
        return nullptr;
    return source;
#else
    (void)host;
    (void)port;
    return nullptr;
#endif
}

QString testTcpRecorder(const QString& host, std::uint16_t port, int waitMs, QString* error)
{
#if VELOMARK_HAS_TCP_SOURCE
    TTCPThread source(host, port);
    if (!source.gConnectionTF()) {
        if (error)
            *error = QStringLiteral("Соединение не установлено");
        return {};
    }
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    source.rebindEvents([&] {
        source.onReadDeviceInfo = [&](TTCPThread*) {
            std::lock_guard lock(m);
            answered = true;
            cv.notify_all();
        };
    });
    source.SendState(110);
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return answered; });
    lock.unlock();
    source.rebindEvents([&] { source.onReadDeviceInfo = {}; });
    if (!answered && error)
        *error = QStringLiteral("Соединение не установлено");
    return answered ? source.gSerial() : QString();
#else
    (void)host;
    (void)port;
    (void)waitMs;
    if (error)
        *error = QStringLiteral("this build has no service-protocol TCP source");
    return {};
#endif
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
