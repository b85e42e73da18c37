#pragma once
// The service protocol on a serial line (RS-485): one open port shared by the
// recorders on it, a reader, one priority queue of requests for all of them and one
// request on the wire at a time. Slot 0 is the test slot a connection test points at
// an address; registered recorders take slots 1, 2, … and poll on their own timers.
// The frames, request payloads and reply decoding are the service protocol's own
// code, and what a recorder's replies mean (its values, settings, serial number and
// the transfer of its archive or journal) is its TServiceSession's: every device on the
// line owns one in its serial-line flavour and gets the replies to the requests made
// for its slot. This file holds only the line: the port, the framing, the queue, the
// batches of 8 packages the recorder sends for one request, the time-outs and slots.
//
// The line runs on a SourceLoop (device/source_loop.h): its thread waits for the port's
// bytes and owns the port, the reader and the line's state (the devices and their
// sessions, the queue, the request on the wire, the transfer's line side, the time-outs).
// The public operations, which may be called from any other thread, are posted to it
// (or run on it and waited for); the response, completion and request time-outs and
// each recorder's polling period are deadlines of that loop. Only what the getters read
// sits under the line's lock: the thread changes it under the lock (a reply handed to a
// device's session, a device added, the error text, the baud rate) and reads it without. Events are raised on the
// line's thread, never while the line's lock is held: a reply to a slot's values request raises the recorders' values
// event with that slot's values (and its settings when a block was applied since its
// last one), a reply to the test slot the test slot's event.
//
// What the transfer asks for and when it asks again is its session's; the line queues
// the requests, holds the line for a batch of packages and moves the bytes.

#include "device/command_queue.h"
#include "device/device_model.h"
#include "device/recorder_source.h"
#include "device/rs_frame_reader.h"
#include "device/serial_port.h"
#include "device/service_session.h"
#include "device/source_loop.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The device being exported from.
struct TExpRsDev {
    std::int32_t index = 0;
    std::int32_t address = 0;
    std::int32_t boundrate = 0;
};

// One recorder on a line.
struct TDevRS485 {
    int FIndex = 0;
    std::uint8_t FAddress = 0;
    std::uint8_t FPortNum = 0;
    std::uint8_t FBaundRate = 0;
    std::int32_t FPeriod = 1000;
    std::int16_t FDeviceType = 1;
    std::int16_t FDeviceID = 0;
    std::unique_ptr<TServiceSession> session; // its replies: values, settings, serial, transfer
    int settingsRaised = -1; // settings blocks applied when its values event last carried them
};

class TRS_Thread : public velomark::device::SerialLine {
public:
    // Opens the port of number PortNum (or `portPath` when given: a device path such as a
    // pseudo-terminal) at the speed of index BoundRate. A port that can't be opened
    // leaves a non-empty gExceptionMsg(); the owner then drops the line.
    TRS_Thread(std::uint8_t PortNum, std::uint8_t BoundRate, const QString& portPath = {});
    // Not from one of the line's own events: it waits for the line's thread to end.
    ~TRS_Thread() override;
    TRS_Thread(const TRS_Thread&) = delete;
    TRS_Thread& operator=(const TRS_Thread&) = delete;

    // ---- what the owner uses ----
    QString gExceptionMsg() const override;
    std::uint8_t gPortNum() const override { return FPortNum; }
    int CountOfDevice() const override;
    void requestTestDeviceInf(std::uint8_t address, std::uint8_t baund_rate, std::int16_t dev_type) override;
    RSsettings testSlotSettings() const override;
    TDeviceInf gDevInf() const;
    int AddDevice(const RSsettings& dSettings) override;
    std::unique_ptr<velomark::device::RecorderSource> recorder(int slot) override;
    void bindEvents(velomark::device::RecorderEvents recorders, velomark::device::TestSlotEvents test) override;
    void setDeviceID(int slot, std::int16_t id) override;
    std::int16_t deviceID(int slot) const;
    void StartReading(int slot);
    void StopReading(int slot);
    velomark::device::TServiceValues values(int slot) const;
    TChannelSettingsArray settings(int slot) const override;
    QString serial(int slot) const;
    int settingsApplied(int slot) const override;
    // The session's range request for the device on slot `dev_id`, which the transfer's
    // later steps then address.
    void SendRequestOfRange(TRequest_cmd cmd_type, int dev_id);
    void SetWorkExpParams(const Tparams_for_arch_data_export* pData);
    void SendRequestOfData(TRequest_cmd cmd_type);
    void SendCancelState(TRequest_cmd cmd_type);
    void setInflateBound(qint64 bytes);

    // Queue requests 110 and then 20 for a slot (priority 3).
    void GetDeviceInf(int index);
    bool Connected() const;
    QString gPortName() const { return FPortName; }
    std::uint32_t gBaudRate() const;

    // The response time-out and the reader's completion time-out (10000 ms each).
    void setTimeouts(int responseMs, int completionMs);

private:
    struct Pending; // events to raise once the lock is released

    // Runs `fn` on the line's thread and waits for it.
    void runOnLine(const std::function<void()>& fn) const;
    void postToLine(std::function<void()> fn) const;

    // ---- timers: deadlines of the line's loop, `onTick` runs on the line's thread ----
    void startTimer(int key, int ms, bool periodic, std::function<void()> onTick);
    void stopTimer(int key);

    // ---- on the line's thread ----
    bool openPort();
    void closePort();
    void addQueryToLine(const QueueCommand& cmd);
    void sendNext(Pending& ev);
    void sendRequest(std::int16_t code);
    void startResponseTimer(); // FInterval from now
    bool onBytes(); // false when the port had nothing to read
    void onFrame(const std::uint8_t* payload, int size);
    // The values of `slot` for its recorders' event (under myCrSection).
    bool takeValues(int slot, velomark::device::DeviceValues& v, double& loopValue);
    void missedReply(Pending& ev);
    void onResponseTimeout();
    void onCompletionTimeout();
    void queueTransfer(std::int16_t code);
    void countPackage(const TServiceSession& session, bool written);
    void queuePackages(std::int16_t code);
    std::unique_ptr<TDevRS485> newDevice(int slot);
    TServiceSession* sessionAt(int slot) const; // on the line's thread; null for no such slot
    void fire(Pending& ev);
    // get(device of `slot`) under the lock; a value-initialised result for a slot that
    // does not exist.
    template <typename Get> auto atSlot(int slot, Get get) const;
    void startPolling(int slot);
    void pollingTick(int slot);

    const std::uint8_t FPortNum;
    const QString FPortName;

    // ---- what the getters read: written by the line's thread (and the constructor)
    // under myCrSection, read there without it ----
    mutable std::mutex myCrSection;
    std::vector<std::unique_ptr<TDevRS485>> DeviceArr; // the sessions' values, settings, serial
    std::uint32_t FBaudRate = 0;
    QString FExceptionMsg;
    TDeviceInf FDevInf;
    bool FConnected = false;

    // ---- the line's thread alone ----
    TQueueClass FQueue;
    bool FThBusy = false;
    QueueCommand FcurCommand;
    bool FReadFlag = false;
    bool FReadCFG = false;
    // the transfer's line side (its state is the session's of the device exported from)
    const Tparams_for_arch_data_export* FDataPointer = nullptr;
    TExpRsDev FCurExportDev;
    int FRecivePkgCount = 0;
    int FBatchFrames = 0; // package frames of the current batch, right or wrong
    std::vector<std::function<void()>> FSessionEvents; // raised by a session, fired once the lock is released
    int FInterval = 10000;
    qint64 FInflateBound = 0; // 0: the default bound
    int FReadTime = 10000;

    // events, bound before use (on the line's thread)
    velomark::device::RecorderEvents FRecorders;
    velomark::device::TestSlotEvents FTest;

    // the port, the timers' flags and the reader: on the line's thread
    velomark::device::SerialPort FPort;
    bool FthTimerFlag = false;
    bool FthReadFlag = false;
    velomark::device::RsFrameReader reader_;
    mutable velomark::device::SourceLoop FLoop; // the line's thread; stopped first by the destructor
};
