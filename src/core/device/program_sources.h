#pragma once
// The sources the programs really use: the factory the source owner makes its
// recorder sources with. Serial lines are found by port number; a port number can be
// given a device path of its own (a pseudo-terminal, a USB adapter).

#include "device/recorder_source.h"

#include <QMap>
#include <QString>

namespace velomark::device {

class ProgramSourceFactory : public SourceFactory {
public:
    // Port `number` is reached at `path` instead of its usual device.
    void setPortPath(std::uint8_t number, const QString& path) { portPaths_[number] = path; }
    QString portPath(std::uint8_t number) const;
    // Connection and read time-outs of the TCP sources made from now on.
    void setTcpTimeouts(int connectMs, int readMs)
    {
        connectMs_ = connectMs;
        readMs_ = readMs;
    }

    // Null when the recorder can't be reached (the first connection failed).
    std::unique_ptr<RecorderSource> makeTcpSource(const QString& host, std::uint16_t port) override;
    // A line whose port did not open reports it through gExceptionMsg().
    std::unique_ptr<SerialLine> makeRsLine(std::uint8_t port_num, std::uint8_t baund_rate) override;
    std::unique_ptr<RecorderSource> makeModbusSource(const QString& host, std::uint16_t port) override;
    std::unique_ptr<SerialLine> makeModbusRtuLine(std::uint8_t port_num, std::uint8_t baund_rate) override;

private:
    QMap<std::uint8_t, QString> portPaths_;
    int connectMs_ = 1000;
    int readMs_ = 10000;
};

// The connection dialog's Ethernet test: a temporary TCP source asked for the serial
// number. The serial number, or empty with `error` set.
QString testTcpRecorder(const QString& host, std::uint16_t port, int waitMs, QString* error);

} // namespace velomark::device
