#pragma once
// The Modbus RTU line: one open serial port shared by the devices of a bus, a reader
// thread, the priority request queue and the list of devices (slot 0 is the probe
// device of a connection test, real devices from slot 1). One request is on the wire
// at a time; a reply missed within the 20 ms response time-out or the 100 ms
// completion time-out is retried (priority 1, 2) or skipped (priority 3).
//
// Events are raised on the reader thread or the timer thread; set them before the
// first device is added or the first request is queued.

#include "device/command_queue.h"
#include "device/device_model.h"
#include "device/modbus_rtu_frames.h"
#include "device/ms_timer.h"
#include "device/serial_port.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TModBusRTUThread;

// One device of the line.
class TDeviceRTU {
public:
    using Event = std::function<void(TDeviceRTU*)>;

    TDeviceRTU(int index, std::uint8_t portNum, std::uint8_t baundRate);
    ~TDeviceRTU();
    TDeviceRTU(const TDeviceRTU&) = delete;
    TDeviceRTU& operator=(const TDeviceRTU&) = delete;

    // The periodic polling timer (every FPeriod ms fires onTimeToQuery); a restart
    // replaces a running timer. StopReading waits for a running tick to finish.
    void StartReading();
    void StopReading();
    // Fires onDevInfQuery (slot 0: the line's information request).
    void GetDeviceInf();

    int dIndex() const { return FIndex; }

    int FIndex = 0;
    std::uint8_t FAddress = 0;
    std::uint8_t FPortNum = 0;
    std::uint8_t FBaundRate = 0;
    std::int32_t FPeriod = 0;
    std::int16_t FDeviceType = 1;
    velomark::device::TimerId FTimerID = 0;
    TDeviceInf FDeviceInf;
    QString FSerial;
    std::int16_t FDeviceID = 0;
    velomark::device::TModbusValues values; // written under the line's lock

    Event onGetValue, onGetError, onTimeToQuery, onDevInfQuery;
};

class TModBusRTUThread {
public:
    using Event = std::function<void(TModBusRTUThread*)>;

    static constexpr int kResponseTimeoutMs = 20; // FInterval
    static constexpr int kCompletionTimeoutMs = 100; // the reader's FReadTime
    static constexpr std::int16_t CMD_VALUES = 1;
    static constexpr std::int16_t CMD_DEVICE_INF = 4;

    // Opens port `PortNum` (its path from the numbered port list, or `portPath` when
    // given) at the rate of baud-rate index `BoundRate`, starts the reader and creates
    // the probe device in slot 0. When the port does not open, gExceptionMsg() is not
    // empty afterwards and the owner destroys the line.
    TModBusRTUThread(std::uint8_t PortNum, std::uint8_t BoundRate, const QString& portPath = {});
    ~TModBusRTUThread();
    TModBusRTUThread(const TModBusRTUThread&) = delete;
    TModBusRTUThread& operator=(const TModBusRTUThread&) = delete;

    // Appends a device and starts its polling timer; its slot, or −1 with the reason
    // in gExceptionMsg().
    int AddDevice(const RSsettings& dSettings);
    // Queues the information request (priority 3) for a slot.
    void GetDeviceInf(int index);
    // Points the probe device (slot 0) at an address and baud-rate index.
    void SetProbeDevice(std::uint8_t address, std::uint8_t baundRate, std::int16_t deviceType);

    // Send one request now (the line calls these; public for the owner's tests).
    bool ReadHoldingRegisters(std::uint8_t ID, std::uint16_t RegNo, std::uint16_t Blocks);
    bool SendRequest(int req_state);

    // State, read under the line's lock.
    QString gExceptionMsg() const;
    void ClearExceptionMsg();
    TDeviceInf gDevInf() const;
    QueueCommand curCommand() const; // the request being served (during onGetNewValue: the one answered)
    int CountOfDevice() const;
    velomark::device::TModbusValues deviceValues(int slot) const;
    RSsettings slotSettings(int slot) const; // port, address, baud-rate index, period, type
    std::int16_t deviceID(int slot) const;
    void setDeviceID(int slot, std::int16_t id);
    bool Connected() const;
    QString portErrorText() const; // why the port did not open, in the platform's words

    const QString& gPortName() const { return FPortName; }
    std::uint8_t gPortNum() const { return FPortNum; }
    std::uint32_t gBaudRate() const;

    Event onGetNewValue; // after every reply (checked or not)
    Event onErrorReading; // the probe device's information request went unanswered

private:
    class TPortThread;

    bool OpenPort();
    bool ClosePort();
    void AddQueryToLine(const QueueCommand& cmd);
    void SendQueryLocked();
    bool ReadHoldingRegistersLocked(std::uint8_t ID, std::uint16_t RegNo, std::uint16_t Blocks);
    bool SendRequestLocked(int req_state);
    bool WriteFrameLocked(const std::uint8_t* frame, std::size_t size);
    void armResponseTimerLocked();
    void ChangeSpeedLocked(std::uint8_t baundIndex);
    void DevicePollingTick(TDeviceRTU* dev);

    // Reader side.
    void ReaderBytes();
    void ResponseTimeout(std::uint64_t exchange);
    void CompletionTimeout(std::uint64_t exchange);
    void HandleReply(const std::vector<std::uint8_t>& frame);
    void MissedReply();

    mutable std::mutex myCrSection;
    velomark::device::SerialPort FPort;
    QString FPortName;
    std::uint8_t FPortNum = 0;
    std::uint32_t FBaudRate = 0;
    TQueueClass FQueue;
    bool FThBusy = false;
    QueueCommand FcurCommand;
    bool FReadFlag = false;
    velomark::device::TimerId FtimerID = 0;
    QString FExceptionMsg;
    QString FPortError;
    TDeviceInf FDevInf;
    velomark::device::ModBusSend FcurQuery;
    std::array<float, velomark::device::kChannelCount> ChanValue {};
    std::vector<std::unique_ptr<TDeviceRTU>> DeviceArr;

    // Reader state (under myCrSection).
    velomark::device::ModBusSend FcurSend;
    velomark::device::TimerId FThTimerID = 0;
    bool FthTimerFlag = false;
    bool FthReadFlag = false;
    std::uint64_t FExchange = 0; // counts requests put on the wire; stale timers compare it
    bool FClosing = false; // being destroyed: nothing is queued, sent or timed any more
    std::unique_ptr<TPortThread> FReadThread;
};
