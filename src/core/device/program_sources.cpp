/*
 * Builds the program's concrete sources: TCP, serial, Modbus TCP and Modbus RTU. Network sources
 * whose first connection failed come back as null. testTcpRecorder opens a temporary TCP source,
 * sends it a state request and waits up to waitMs for its device-information event.
 */
#include "device/program_sources.h"

#include "device/modbus_rtu_line.h"
#include "device/modbus_tcp_source.h"
#include "device/rs_line.h"
#include "device/serial_ports.h"
#include "device/tcp_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velomark::device {

QString ProgramSourceFactory::portPath(std::uint8_t number) const
{
    // A path set with setPortPath wins over the usual device path for that number.
    return portPaths_.value(number, serial_port_path(number));
}

std::unique_ptr<RecorderSource> ProgramSourceFactory::makeTcpSource(const QString& host, std::uint16_t port)
{
    // This uses the time-outs last given to setTcpTimeouts, by default 1000 and 10000 ms.
    auto source = std::make_unique<TTCPThread>(host, port, connectMs_, readMs_);
    if (!source->gConnectionTF())
        return nullptr;
    return source;
}

QString testTcpRecorder(const QString& host, std::uint16_t port, int waitMs, QString* error)
{
    // This source is built with its own default time-outs, not the factory's.
    TTCPThread source(host, port);
    if (!source.gConnectionTF()) {
        if (error)
            *error = QStringLiteral("Соединение не установлено");
        return {};
    }
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    // The handler captures the locals m, cv and answered, so it is replaced again before the
    // function returns.
    source.rebindEvents([&] {
        source.onReadDeviceInfo = [&](TTCPThread*) {
            std::lock_guard lock(m);
            answered = true;
            cv.notify_all();
        };
    });
    source.SendState(110);
    std::unique_lock lock(m);
    // The predicate covers an answer that came before the wait began, as well as spurious wakes.
    cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return answered; });
    // The lock is released before rebinding, so a handler in progress can still take m and finish.
    lock.unlock();
    source.rebindEvents([&] { source.onReadDeviceInfo = {}; });
    if (!answered && error)
        *error = QStringLiteral("Соединение не установлено");
    // On a time-out the result is empty and error gets the same text as a failed connection.
    return answered ? source.gSerial() : QString();
}

std::unique_ptr<SerialLine> ProgramSourceFactory::makeRsLine(std::uint8_t port_num, std::uint8_t baund_rate)
{
    return std::make_unique<TRS_Thread>(port_num, baund_rate, portPath(port_num));
}

std::unique_ptr<RecorderSource> ProgramSourceFactory::makeModbusSource(const QString& host, std::uint16_t port)
{
    try {
        // The constructor waits for the first connection and throws when it fails; the null result
        // matches makeTcpSource.
        return std::make_unique<TMbusThreadClass>(host, port);
    } catch (const TMbusConnectError&) {
        return nullptr; // the source's constructor refuses a first connection that failed
    }
}

std::unique_ptr<SerialLine> ProgramSourceFactory::makeModbusRtuLine(std::uint8_t port_num, std::uint8_t baund_rate)
{
    return std::make_unique<TModBusRTUThread>(port_num, baund_rate, portPath(port_num));
}

} // namespace velomark::device
