#pragma once
// "Test and add a recorder", as the connection dialog, the controller that answers its
// serial tests, and velomark-cli probe/poll/download run it, with one set of rules:
// - a recorder over TCP (service protocol or Modbus TCP) is asked for its serial
//   number by a temporary source of its own, which goes with the test;
// - a recorder on a serial line is tested on the test slot of the owner's line of that
//   port (opened for the test when there is none): on RS-485 the test passes once the
//   serial number and then the settings block have come (a recorder added before its
//   settings would keep empty channel names and scales); on Modbus RTU with the
//   serial number;
// - a test that passed adds the recorder to the owner under the next number.
//
// The test is driven from one thread, its driver's (the window's UI thread, or the
// command line's main thread, which waits on it with deadlines): the owner's test
// answers are handed to it there (ownerAnswered, ownerFailed) and the temporary TCP
// source's answer comes back through the driver's `post`. It never blocks. A test
// started again, cancelled or gone takes no later answer of the one before.

#include "device/source_owner.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TTCPThread;

namespace velomark::remote {

struct RecorderAddress {
    TConnection_regim kind = R_VELOWORKER_TCP;
    QString host;
    std::uint16_t port = 502;
    std::uint8_t portNum = 0; // serial line: COM<n>
    std::uint8_t address = 1;
    std::uint8_t baud = 7; // baud-rate index 1..7
};

class RecorderTest {
public:
    // Why a test failed (each caller words it as it always has).
    enum class Failure {
        NoConnection, // TCP: not connected, or no serial number within the wait
        PortNotOpened, // serial line: the port cannot be opened (detail: the owner's text)
        Refused, // serial line: the recorder answered with an error (detail: the owner's text)
        NoAnswer, // serial line: nothing within the wait (only with a wait set)
    };

    // `owner` may be null for a driver that only tests over TCP; `post` runs a call on
    // the driver's thread later (from any thread).
    RecorderTest(device::TSourceOwner* owner, std::function<void(std::function<void()>)> post);
    // Frees the temporary source (its thread ends).
    ~RecorderTest();
    RecorderTest(const RecorderTest&) = delete;
    RecorderTest& operator=(const RecorderTest&) = delete;

    // The longest wait for the answer; 0: a serial test waits until it is answered.
    void setAnswerWaitMs(int ms) { FAnswerWaitMs = ms; }
    void setSerialAnswerWaitMs(int ms) { FSerialWaitMs = ms; }

    // ---- events, on the driver's thread ----
    std::function<void()> onPassed; // deviceInf() holds what the recorder said
    std::function<void(Failure why, const QString& detail)> onFailed;

    // Starts a test of `address`; a test running is over.
    void start(const RecorderAddress& address);
    // The owner's answers to a serial test (FReciveDeviceInf with FDeviceInf(),
    // FReciveError with FExceptionMsg()), handed over on the driver's thread.
    void ownerAnswered(const TDeviceInf& inf);
    void ownerFailed(const QString& text);
    // The answer's deadline (the driver calls it a few times a second).
    void tick();
    // The test is over without an outcome; the temporary source goes.
    void cancel();

    bool running() const { return FPending != Pending::None; }
    bool passed() const { return FPassed; }
    const RecorderAddress& address() const { return FAddress; }
    const TDeviceInf& deviceInf() const { return FDeviceInf; }
    // The owner's line of a serial test (-1 for none).
    int line() const { return FLine; }

    // Registers the recorder that passed, polled every `period` ms, as `serial`: the new
    // device number, 0 when it could not be (the owner's FExceptionMsg tells why).
    std::int16_t add(std::int32_t period, const QString& serial);

private:
    enum class Pending { None, Tcp, Serial };
    void over();
    void pass(const TDeviceInf& inf);
    void fail(Failure why, const QString& detail);

    device::TSourceOwner* FOwner;
    std::function<void(std::function<void()>)> FPost;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0); // posted calls hold it weakly
    RecorderAddress FAddress;
    Pending FPending = Pending::None;
    bool FPassed = false;
    quint64 FGeneration = 0; // answers of an earlier test are dropped
    std::unique_ptr<TTCPThread> FTcp;
    int FLine = -1;
    int FSettingsBefore = 0;
    TDeviceInf FDeviceInf;
    int FAnswerWaitMs = 11000;
    int FSerialWaitMs = 0;
    QElapsedTimer FSince;
};

} // namespace velomark::remote
