#pragma once
// The Python Modbus TCP server of tests/support run as a separate process.

#include <QProcess>
#include <QString>

namespace velomark::test {

class ModbusTcpPeer {
public:
    // Starts on `port` (0: any free port); port() is 0 when it did not start.
    explicit ModbusTcpPeer(int port = 0)
    {
        const QString script = QStringLiteral(VELOMARK_TEST_DATA "/../support/modbus_tcp_peer.py");
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral("/usr/bin/python3"), { script, QString::number(port) });
        if (!proc_.waitForStarted(10000))
            return;
        QByteArray line;
        while (!line.endsWith('\n') && proc_.waitForReadyRead(20000))
            line += proc_.readLine();
        if (line.startsWith("PORT "))
            port_ = line.mid(5).trimmed().toInt();
    }
    ~ModbusTcpPeer() { stop(); }
    ModbusTcpPeer(const ModbusTcpPeer&) = delete;
    ModbusTcpPeer& operator=(const ModbusTcpPeer&) = delete;

    int port() const { return port_; }
    void stop()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(10000);
        }
    }

private:
    QProcess proc_;
    int port_ = 0;
};

} // namespace velomark::test
