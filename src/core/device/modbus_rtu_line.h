#pragma once
// The Modbus RTU line: one open serial port shared by the devices of a bus, the
// priority request queue and the list of devices (slot 0 is the probe device of a
// connection test, real devices from slot 1). One request is on the wire at a time;
// a reply missed within the 20 ms response time-out or the 100 ms completion time-out
// is retried (priority 1, 2) or skipped (priority 3).
//
// How it runs (the model of every source, device/source_loop.h):
// - One thread, the line's SourceLoop, owns the port, the queue, the request on the
//   wire, the bytes received and every deadline: each device's next polling turn, the
//   response time-out and the completion time-out. It sleeps in poll() on the port
//   until the nearest deadline, until bytes arrive or until work is posted to it.
// - Callers (GetDeviceInf, AddDevice's start of polling, the destructor) post work to
//   it; what the getters read is kept under the line's lock, which is never held while
//   the port is written or an event is raised.
// - A device's polling turn that was missed is not made up for: its next turn is one
//   period after the one taken. Writes to the port have a deadline of their own.
// - Events are raised on the line's thread with no lock held; set them before the
//   first request is queued. Destruction posts the stop and joins the thread.

#include "device/command_queue.h"
#include "device/device_model.h"
#include "device/modbus_rtu_frames.h"
#include "device/recorder_source.h"
#include "device/serial_port.h"
#include "device/source_loop.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TModBusRTUThread;

// One device of the line.
class TDeviceRTU {
public:
    using Event = std::function<void(TDeviceRTU*)>;

    TDeviceRTU(int index, std::uint8_t portNum, std::uint8_t baundRate);
    TDeviceRTU(const TDeviceRTU&) = delete;
    TDeviceRTU& operator=(const TDeviceRTU&) = delete;

    // Fires onDevInfQuery (slot 0: the line's information request).
    void GetDeviceInf();

    int dIndex() const { return FIndex; }

    int FIndex = 0;
    std::uint8_t FAddress = 0;
    std::uint8_t FPortNum = 0;
    std::uint8_t FBaundRate = 0;
    std::int32_t FPeriod = 0;
    std::int16_t FDeviceType = 1;
    TDeviceInf FDeviceInf;
    QString FSerial;
    std::int16_t FDeviceID = 0;
    velomark::device::TModbusValues values; // written under the line's lock

    Event onGetValue, onGetError, onTimeToQuery, onDevInfQuery;
};

class TModBusRTUThread : public velomark::device::SerialLine {
public:
    using Event = std::function<void(TModBusRTUThread*)>;

    static constexpr int kResponseTimeoutMs = 20; // FInterval
    static constexpr int kCompletionTimeoutMs = 100; // the reader's FReadTime
    static constexpr std::int16_t CMD_VALUES = 1;
    static constexpr std::int16_t CMD_DEVICE_INF = 4;

    // Opens port `PortNum` (its path from the numbered port list, or `portPath` when
    // given) at the rate of baud-rate index `BoundRate`, starts the line's thread and creates
    // the probe device in slot 0. When the port does not open, gExceptionMsg() is not
    // empty afterwards and the owner destroys the line.
    TModBusRTUThread(std::uint8_t PortNum, std::uint8_t BoundRate, const QString& portPath = {});
    ~TModBusRTUThread() override; // not from one of its own events
    TModBusRTUThread(const TModBusRTUThread&) = delete;
    TModBusRTUThread& operator=(const TModBusRTUThread&) = delete;

    // Appends a device and starts its polling (its first turn one period from now); its
    // slot, or −1 with the reason in gExceptionMsg().
    int AddDevice(const RSsettings& dSettings) override;
    // Queues the information request (priority 3) for a slot.
    void GetDeviceInf(int index);
    // Points the probe device (slot 0) at an address and baud-rate index.
    void SetProbeDevice(std::uint8_t address, std::uint8_t baundRate, std::int16_t deviceType);

    // State, read under the line's lock.
    QString gExceptionMsg() const override;
    void ClearExceptionMsg();
    TDeviceInf gDevInf() const;
    QueueCommand curCommand() const; // the request being served (during onGetNewValue: the one answered)
    int CountOfDevice() const override;
    velomark::device::TModbusValues deviceValues(int slot) const;
    RSsettings slotSettings(int slot) const; // port, address, baud-rate index, period, type
    std::int16_t deviceID(int slot) const;
    void setDeviceID(int slot, std::int16_t id) override;
    bool Connected() const;
    QString portErrorText() const; // why the port did not open, in the platform's words

    const QString& gPortName() const { return FPortName; }
    std::uint8_t gPortNum() const override { return FPortNum; }
    std::uint32_t gBaudRate() const;

    // ---- the line as the source owner drives it ----
    void requestTestDeviceInf(std::uint8_t address, std::uint8_t baund_rate, std::int16_t dev_type) override
    {
        SetProbeDevice(address, baund_rate, dev_type);
        GetDeviceInf(0);
    }
    RSsettings testSlotSettings() const override { return slotSettings(0); }
    // The owner only registers the devices of a Modbus RTU line: no settings, no recorder.
    TChannelSettingsArray settings(int) const override { return {}; }
    int settingsApplied(int) const override { return 0; }
    std::unique_ptr<velomark::device::RecorderSource> recorder(int) override { return nullptr; }
    // The test slot's unanswered information request (onErrorReading).
    void bindEvents(velomark::device::RecorderEvents recorders, velomark::device::TestSlotEvents test) override;

    Event onGetNewValue; // after every reply (checked or not)
    Event onErrorReading; // the probe device's information request went unanswered

private:
    void post(std::function<void()> task);
    // ---- on the line's thread ----
    void pollingTurn(int slot, int periodMs);
    void AddQueryToLine(const QueueCommand& cmd);
    void SendQuery();
    bool WriteFrame(const std::uint8_t* frame, std::size_t size);
    void ChangeSpeed(std::uint8_t baundIndex);
    bool ReaderBytes(); // false when the port had nothing to read
    void ResponseTimeout();
    void CompletionTimeout();
    void HandleReply(const std::vector<std::uint8_t>& frame);
    void MissedReply();

    const std::uint8_t FPortNum;
    QString FPortName;

    mutable std::mutex myCrSection; // what the getters read
    std::uint32_t FBaudRate = 0;
    QueueCommand FcurCommand;
    QString FExceptionMsg;
    QString FPortError;
    TDeviceInf FDevInf;
    std::array<float, velomark::device::kChannelCount> ChanValue {};
    std::vector<std::unique_ptr<TDeviceRTU>> DeviceArr;

    // The line's thread only (the port is opened before it starts and closed after it ended).
    velomark::device::SerialPort FPort;
    TQueueClass FQueue;
    bool FThBusy = false;
    bool FReadFlag = false; // a byte of the reply came
    bool FthReadFlag = false; // the completion time-out runs
    velomark::device::ModBusSend FcurQuery; // the last register request
    std::vector<std::uint8_t> BuffRec; // received bytes of the reply
    velomark::device::SourceLoop FLoop; // the line's thread; stopped first by the destructor
};
