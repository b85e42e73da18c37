#pragma once
// The Modbus TCP source: polls one recorder's holding registers over Ethernet from a
// polling thread, keeps the last values and the device information, and starts a new
// polling thread 500 ms after the connection was lost (again every 500 ms until one
// connects). Events are raised on the polling thread.

#include "device/device_model.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velomark::device {

// What the polling thread asks of a Modbus TCP client (function 3, unit 255).
class ModbusRegisterClient {
public:
    enum class Read {
        Ok,
        Failed, // no or no usable reply in time: counted and retried at once
        ConnectionLost, // the connection is gone: the polling thread ends
    };
    virtual ~ModbusRegisterClient() = default;
    // Connects within 1000 ms; false with a reason in `error`.
    virtual bool connect(QString& error) = 0;
    virtual void disconnect() = 0;
    // Wait for a reply as a whole, and at most between two pieces of it.
    virtual void setTimeouts(int replyWaitMs, int readSliceMs) = 0;
    virtual Read readHoldingRegisters(int first, int count, std::uint16_t* out, QString& error) = 0;
    // From another thread: makes a read in progress end at once (as a lost connection).
    virtual void interrupt() { }
};

// The client over libmodbus.
std::unique_ptr<ModbusRegisterClient> make_modbus_tcp_client(const QString& host, std::uint16_t port);

using ModbusClientFactory = std::function<std::unique_ptr<ModbusRegisterClient>(const QString&, std::uint16_t)>;

// Raised by the source's constructor when its first connection fails.
class TMbusConnectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Register layout of a recorder.
inline constexpr int kInfoCountsRegister = 256;
inline constexpr int kInfoCountsCount = 9;
inline constexpr int kInfoTextRegister = 272;
inline constexpr int kInfoTextCount = 25;
inline constexpr int kValuesRegister = 512;
inline constexpr int kValuesCount = 96;

// The 9 counts in register order into `inf`.
void modbus_counts_to_device_inf(const std::uint16_t* regs, TDeviceInf& inf);
// The 49-character text of 25 registers (high byte, then low byte; the last low byte
// unused): Serial := characters 1..6, Date := characters 33..49.
void modbus_text_to_device_inf(const std::uint16_t* regs, TDeviceInf& inf);

} // namespace velomark::device

// The polling thread. Created suspended; StartThread/GetDeviceInf of the source resume it.
class TmyThread {
public:
    using Event = std::function<void(TmyThread*)>;

    // Connects at once; throws TMbusConnectError when that fails.
    TmyThread(std::unique_ptr<velomark::device::ModbusRegisterClient> client);
    ~TmyThread(); // asks the thread to end, resumes it, waits for it, disconnects

    void Resume();
    void Suspend();
    void Terminate();
    void setRegimOfExecute(int regim);
    void setPeriod(int periodMs);

    // Written by the polling thread before the event that announces them.
    TDeviceInf FDevInf;
    std::array<float, velomark::device::kChannelCount> gthChanValue {};
    std::array<std::uint8_t, velomark::device::kDigitalInCount> gthDigitalIn {};
    std::array<std::uint8_t, velomark::device::kRelayCount> gRelay {};
    QString FthExceptionMsg;
    std::uint16_t attemptCount() const { return FthAttemptCount; }

    Event onGetNewValue, onReadDeviceInfo, onErrorConnection, onErrorReading;

    static const QString kInfoConnectionError;
    static const QString kValuesConnectionError;
    static const QString kThreadClosed;

private:
    void Execute();
    // Waits while suspended; false when asked to end.
    bool waitWhileSuspended();
    // Sleeps up to ms, ending early when asked to end or to suspend.
    void pause(int ms);
    void fire(const Event& e);

    std::unique_ptr<velomark::device::ModbusRegisterClient> IdC;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool suspended_ = true;
    bool resumePending_ = false;
    bool terminated_ = false;
    int FRegimOfExecute = 0;
    int FPeriod = 1000;
    std::uint16_t FthAttemptCount = 0;
    std::array<std::uint16_t, 201> FthBuffW {};
    std::thread thread_;
};

class TMbusThreadClass {
public:
    using Event = std::function<void(TMbusThreadClass*)>;
    static constexpr int kRestartMs = 500;

    // Connects; throws TMbusConnectError when that fails. `factory` replaces the
    // libmodbus client (tests).
    TMbusThreadClass(const QString& fuHost, std::uint16_t fuPort, velomark::device::ModbusClientFactory factory = {});
    ~TMbusThreadClass();
    TMbusThreadClass(const TMbusThreadClass&) = delete;
    TMbusThreadClass& operator=(const TMbusThreadClass&) = delete;

    void StartThread(int Regim, int Period);
    void StopThread();
    void TerminateThread();
    void GetDeviceInf();

    // State, read under the source's lock.
    TDeviceInf gDeviceInf() const;
    QString gSerial() const;
    QString gDate() const;
    velomark::device::TModbusValues values() const;
    QString gExceptionMsg() const;
    const QString& gHost() const { return FHost; }
    std::uint16_t gPort() const { return FPort; }
    int gPeriod() const;
    bool gConnectionTF() const { return FConnectionTF; }
    std::int16_t gDeviceID() const { return FDeviceID; }
    void setDeviceID(std::int16_t id) { FDeviceID = id; }
    int restartCount() const; // polling threads started after a lost connection

    Event onGetNewValue, onReadDeviceInfo, onErrorConnection;

private:
    std::unique_ptr<TmyThread> makeThread(); // connects; throws
    void bind(TmyThread* t);
    void restartLoop();

    QString FHost;
    std::uint16_t FPort;
    velomark::device::ModbusClientFactory factory_;
    bool FConnectionTF = true;
    std::int16_t FDeviceID = 0;

    mutable std::mutex myCrSection; // values, device information, texts
    TDeviceInf FDeviceInf;
    velomark::device::TModbusValues FValues;
    QString FExceptionMsg;
    int FPeriod = 1000;

    std::mutex threadLock_; // TmyT
    std::unique_ptr<TmyThread> TmyT;

    mutable std::mutex restartLock_;
    std::condition_variable restartCv_;
    bool restartWanted_ = false;
    bool destroying_ = false;
    int restarts_ = 0;
    std::thread restarter_;
};
