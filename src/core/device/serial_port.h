#pragma once
// One serial port opened by path: exclusive, 8 data bits, no parity, one stop bit at
// a baud rate; purge, write and wait for the write, wait for received bytes, read
// what is queued. Works on pseudo-terminals as on real ports.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace velomark::device {

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `path` for this object only; a second opener (in this or another
    // process) is refused. false with a reason in errorText() on failure.
    bool open(const QString& path, std::uint32_t baud);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The open port's descriptor, for a caller's own poll() (−1 when closed).
    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    std::uint32_t baud() const { return baud_; }

    // 8N1 at `baud` (one of the standard rates up to 115200).
    bool setBaud(std::uint32_t baud);
    // Drops what is queued in both directions.
    void purge();
    // Writes all bytes and waits until they have left, all within timeoutMs: a line
    // that takes no more (a stalled port, a far end that stopped reading) fails the
    // write instead of holding the caller. false with a reason in errorText().
    static constexpr int kWriteTimeoutMs = 1000;
    bool writeAll(const std::uint8_t* data, std::size_t size, int timeoutMs = kWriteTimeoutMs);
    // Bytes received and not read yet.
    int bytesAvailable() const;
    // Reads up to `max` queued bytes without waiting; the count read, −1 on an error.
    int read(std::uint8_t* out, std::size_t max);
    // Waits up to timeoutMs (−1: no limit) for received bytes or wake(). Returns 1
    // when bytes are there, 0 on time-out or wake(), −1 when the port is unusable.
    int waitReadable(int timeoutMs);
    // Makes a waitReadable running on another thread return at once.
    void wake();

    const QString& errorText() const { return error_; }
    // The last open() failed on the port's settings (the device was there and free).
    bool settingsFailed() const { return settingsFailed_; }

private:
    int fd_ = -1;
    int wakeFd_ = -1; // eventfd that ends a wait
    QString path_;
    std::uint32_t baud_ = 0;
    QString error_;
    bool settingsFailed_ = false;
};

} // namespace velomark::device
