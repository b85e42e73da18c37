#pragma once
// The Modbus TCP source: polls one recorder's holding registers over Ethernet, keeps
// the last values and the device information, and connects again when the connection
// is lost.
//
// How it runs (the model of every source, device/source_loop.h):
// - One thread, the source's SourceLoop, owns the client and its socket,
//   the mode (information or values), the polling period, the count of failed reads
//   and every deadline. It sleeps in poll() until the next deadline or until work is
//   posted to it; nothing else ever touches the socket.
// - Callers (StartThread, StopThread, GetDeviceInf, the destructor) post small tasks
//   to it and return at once; only the constructor waits, for the first connection,
//   which the thread makes within its bounded connect time-out.
// - The next read is a deadline one polling period after the last one started, for
//   good and failed reads alike: a recorder that refuses every read is asked once a
//   period, never in a loop. A deadline that was missed is not made up for.
// - Every exchange has an overall deadline (the reply wait of its mode), the gap
//   between two pieces of a reply has the read slice as its limit, and destruction
//   ends a wait at once. Work posted during an exchange runs when it has ended.
// - A lost connection is made again from the same thread, 500 ms after the loss and
//   then at growing intervals up to 5 s.
// - An error is reported (onErrorConnection) when it starts or its text changes, not
//   on every failed read.
// - Events are raised on the source's thread with no lock held; a receiver may call
//   the source's operations from within. A values read raises the recorder's values
//   event with the values it read. Destruction posts the stop and joins.

#include "device/device_model.h"
#include "device/recorder_source.h"
#include "device/source_loop.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace velomark::device {

// What the source's thread asks of a Modbus TCP client (function 3, unit 255).
class ModbusRegisterClient {
public:
    enum class Read {
        Ok,
        Failed, // no or no usable reply in time, or the recorder refused the read
        ConnectionLost, // the connection is gone
    };
    virtual ~ModbusRegisterClient() = default;
    // Connects within 1000 ms, the name look-up included; false with a reason in `error`.
    virtual bool connect(QString& error) = 0;
    virtual void disconnect() = 0;
    // Wait for a reply as a whole, and at most between two pieces of it.
    virtual void setTimeouts(int replyWaitMs, int readSliceMs) = 0;
    virtual Read readHoldingRegisters(int first, int count, std::uint16_t* out, QString& error) = 0;
    // From another thread: makes a connect or read in progress end at once (as a lost
    // connection), and every later one too.
    virtual void interrupt() { }
};

// The client of this program: MBAP framing over a non-blocking socket.
std::unique_ptr<ModbusRegisterClient> make_modbus_tcp_client(const QString& host, std::uint16_t port);

using ModbusClientFactory = std::function<std::unique_ptr<ModbusRegisterClient>(const QString&, std::uint16_t)>;

// Raised by the source's constructor when its first connection fails.
class TMbusConnectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One reply taken from the front of the bytes received on a Modbus TCP connection
// (MBAP header: transaction, protocol, length, unit; then the function's data).
enum class MbapTake {
    NeedMore, // no whole frame yet: nothing taken
    Other, // a whole frame of another transaction: taken and dropped
    Registers, // the answer to `tid`: `count` registers into `out`
    Refused, // the answer to `tid` is a Modbus exception, its code in `code`
    Unexpected, // the answer to `tid`, but not `count` registers
    Broken, // the bytes are no Modbus frame: nothing taken, the connection is out of step
};
MbapTake take_mbap_reply(std::vector<std::uint8_t>& in, std::uint16_t tid, int count, std::uint16_t* out, int& code);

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

// The source's thread (see the model above). Internal to TMbusThreadClass; its texts
// are public.
class TmyThread {
public:
    static const QString kInfoConnectionError;
    static const QString kValuesConnectionError;
    static const QString kThreadClosed;
};

class TMbusThreadClass : public velomark::device::RecorderSource {
public:
    using Event = std::function<void(TMbusThreadClass*)>;
    static constexpr int kRestartMs = 500; // first reconnect after a loss
    static constexpr int kRestartMaxMs = 5000; // reconnects back off up to this

    // Connects (on the source's thread, bounded); throws TMbusConnectError when that
    // fails. `factory` replaces the program's client (tests).
    TMbusThreadClass(const QString& fuHost, std::uint16_t fuPort, velomark::device::ModbusClientFactory factory = {});
    ~TMbusThreadClass() override; // not from one of its own events
    TMbusThreadClass(const TMbusThreadClass&) = delete;
    TMbusThreadClass& operator=(const TMbusThreadClass&) = delete;

    // Mode 0 reads the device information once and then waits; mode 1 polls values
    // every Period ms.
    void StartThread(int Regim, int Period);
    void StopThread();
    void TerminateThread(); // polling ends for good (the destructor still joins)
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
    std::int16_t gDeviceID() const { return FDeviceID.load(); }
    int restartCount() const; // connections made again after a lost one

    // ---- the recorder as its owner drives it ----
    TConnection_regim kind() const override { return R_MODBUS_TCP; }
    void setDeviceID(std::int16_t id) override { FDeviceID = id; }
    // Before start(): the values event (a Modbus recorder transfers nothing).
    void bindEvents(velomark::device::RecorderEvents events) override { FRecorder = std::move(events); }
    // Polls values every periodMs (mode 1) for good.
    void start(std::int32_t periodMs) override { StartThread(1, periodMs); }

    // Set before StartThread/GetDeviceInf.
    Event onGetNewValue, onReadDeviceInfo, onErrorConnection;

private:
    struct Loop; // the thread, its inbox and everything it owns

    void post(std::function<void()> task);
    // On the source's thread.
    void readTurn();
    void readNow();
    void scheduleReconnect(std::chrono::steady_clock::time_point at);
    void readInformation();
    void readValues();
    void failed(int regim);
    void connectionLost(int regim, const QString& why);
    void reconnect();
    void report(const QString& text);

    const QString FHost;
    const std::uint16_t FPort;
    velomark::device::ModbusClientFactory factory_;
    bool FConnectionTF = true;
    std::atomic<std::int16_t> FDeviceID { 0 };
    velomark::device::RecorderEvents FRecorder;

    mutable std::mutex myCrSection; // what the getters read
    TDeviceInf FDeviceInf;
    velomark::device::TModbusValues FValues;
    QString FExceptionMsg;
    int FPeriod = 1000;
    int restarts_ = 0;

    std::unique_ptr<Loop> loop_;
};
