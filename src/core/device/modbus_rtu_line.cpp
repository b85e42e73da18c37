/*
 * Runs one Modbus RTU serial line over an event loop, FLoop, which watches the port, fires the
 * timers and runs posted tasks; fields that callers read are guarded by myCrSection. Slot 0 of
 * DeviceArr is a probe device. AddDevice appends polled devices, each with its own polling timer,
 * and GetDeviceInf queues an information request. AddQueryToLine queues requests by priority, and
 * SendQuery writes the head whenever no exchange is open (FThBusy). ReaderBytes gathers reply
 * bytes until the expected length and passes them to HandleReply; the two time-outs end a silent
 * or incomplete exchange through MissedReply.
 */
#include "device/modbus_rtu_line.h"

#include "device/line_devices.h"
#include "device/serial_ports.h"
#include "foundation/helpers.h"

#include <algorithm>

using namespace velomark::device;

namespace {

std::uint32_t baud_of(int index)
{
    static const TFunctionClass fc;
    return fc.GetBaundRate(index);
}

const QString kProbeInfoError = QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора");

// Received bytes kept while a reply is awaited: more than the longest reply can only
// run into the completion time-out.
constexpr std::size_t kReceiveMax = 2 * kRtuReplyMax;

// the line's deadlines
constexpr int kResponseTimer = 1;
constexpr int kCompletionTimer = 2;
// Each device slot has its own timer id (slot 2 uses 102), kept apart from the two exchange
// timers.
constexpr int kPollingTimer = 100; // + slot: a device's next polling turn

} // namespace

// ---- one device ----

TDeviceRTU::TDeviceRTU(int index, std::uint8_t portNum, std::uint8_t baundRate)
    : FIndex(index)
    , FPortNum(portNum)
    , FBaundRate(baundRate)
{ }

void TDeviceRTU::GetDeviceInf()
{
    if (onDevInfQuery)
        onDevInfQuery(this);
}

// ---- the line ----

TModBusRTUThread::TModBusRTUThread(std::uint8_t PortNum, std::uint8_t BoundRate, const QString& portPath)
    : FPortNum(PortNum)
    , FBaudRate(baud_of(BoundRate))
{
    // An empty portPath selects the path for the port number. If that also gives none, the line
    // runs without a port and records the error.
    FPortName = portPath.isEmpty() ? serial_port_path(PortNum) : portPath;
    // Opened before the line's thread starts, closed after it ended: the thread is the
    // port's only user in between.
    if (FPortName.isEmpty()) {
        FPortError = QStringLiteral("no serial port COM%1").arg(FPortNum);
        FExceptionMsg += QStringLiteral("  Ошибка открытия порта");
    } else if (!FPort.open(FPortName, FBaudRate)) {
        FPortError = FPort.errorText();
        if (FPort.settingsFailed())
            FExceptionMsg = QStringLiteral("Ошибка SetCommConfig");
        FExceptionMsg += QStringLiteral("  Ошибка открытия порта");
    }
    // The probe slot 0 is created whether or not the port opened. Its information request goes to
    // GetDeviceInf(0), so SetProbeDevice can aim it at an address before asking.
    auto probe = std::make_unique<TDeviceRTU>(0, PortNum, BoundRate);
    probe->onDevInfQuery = [this](TDeviceRTU* d) { GetDeviceInf(d->FIndex); };
    DeviceArr.push_back(std::move(probe));
    // FLoop watches the port's descriptor and calls ReaderBytes when it can be read.
    FLoop.setWatch([this] { return FPort.fd(); }, [this] { return ReaderBytes(); });
    FLoop.start();
}

TModBusRTUThread::~TModBusRTUThread()
{
    // The loop stops first, so no timer or read callback can touch the queue or the port while
    // they are cleared and closed.
    FLoop.stop();
    FQueue.ClearQueue();
    FPort.close();
}

void TModBusRTUThread::bindEvents(velomark::device::RecorderEvents, velomark::device::TestSlotEvents test)
{
    // Only the test slot's error callback is used, and only when the command aimed at slot 0 has
    // failed; the recorder events are ignored.
    onErrorReading = [onError = std::move(test.onError)](TModBusRTUThread* l) {
        if (onError && l->curCommand().Index == 0)
            onError(l->gExceptionMsg());
    };
}

void TModBusRTUThread::post(std::function<void()> task)
{
    FLoop.post(std::move(task));
}

bool TModBusRTUThread::Connected() const
{
    return FPort.isOpen();
}

QString TModBusRTUThread::portErrorText() const
{
    std::lock_guard lock(myCrSection);
    return FPortError;
}

std::uint32_t TModBusRTUThread::gBaudRate() const
{
    std::lock_guard lock(myCrSection);
    return FBaudRate;
}

int TModBusRTUThread::AddDevice(const RSsettings& dSettings)
{
    int slot = -1;
    {
        std::lock_guard lock(myCrSection);
        // The refusal check skips slot 0, so a device may share the probe's address.
        const QString refusal = rs_add_device_refusal(FPortNum, DeviceArr, dSettings);
        if (!refusal.isEmpty()) {
            FExceptionMsg = refusal;
            return -1;
        }
        // The new slot number is the current size, so the first added device gets slot 1 and
        // FIndex equals its slot.
        slot = static_cast<int>(DeviceArr.size());
        auto dev = std::make_unique<TDeviceRTU>(slot, dSettings.PortNum, dSettings.BaundRate);
        dev->FAddress = dSettings.Address;
        dev->FPeriod = dSettings.Period;
        dev->FDeviceType = dSettings.DeviceType;
        DeviceArr.push_back(std::move(dev));
    }
    // Arming is posted so that the loop, not the caller, sets the timer. A period of 0 or less
    // never polls the device.
    post([this, slot] {
        int period = 0;
        {
            std::lock_guard lock(myCrSection);
            period = DeviceArr[static_cast<std::size_t>(slot)]->FPeriod;
        }
        if (period > 0)
            FLoop.arm(kPollingTimer + slot, std::chrono::milliseconds(period),
                [this, slot, period] { pollingTurn(slot, period); });
    });
    return slot;
}

void TModBusRTUThread::SetProbeDevice(std::uint8_t address, std::uint8_t baundRate, std::int16_t deviceType)
{
    std::lock_guard lock(myCrSection);
    // Slot 0 always exists, since the constructor creates it.
    DeviceArr[0]->FAddress = address;
    DeviceArr[0]->FBaundRate = baundRate;
    DeviceArr[0]->FDeviceType = deviceType;
}

void TModBusRTUThread::GetDeviceInf(int index)
{
    QueueCommand c;
    {
        std::lock_guard lock(myCrSection);
        if (index < 0 || index >= static_cast<int>(DeviceArr.size()))
            return;
        const TDeviceRTU& d = *DeviceArr[static_cast<std::size_t>(index)];
        // Priority 3 places the information request behind queued polling requests (priority 1),
        // and MissedReply does not re-queue it.
        c = QueueCommand { 3, static_cast<std::uint8_t>(index), d.FAddress, CMD_DEVICE_INF, d.FBaundRate };
    }
    post([this, c] { AddQueryToLine(c); });
}

// A device whose turn has come queues its value request (priority 1); its next turn
// is one period later, however late this one was taken.
void TModBusRTUThread::pollingTurn(int slot, int periodMs)
{
    // Re-arming before queuing keeps the period steady. A turn whose earlier request is still
    // queued adds nothing, because Enqueue refuses the same Id and Command.
    FLoop.arm(kPollingTimer + slot, std::chrono::milliseconds(periodMs),
        [this, slot, periodMs] { pollingTurn(slot, periodMs); });
    QueueCommand c;
    {
        std::lock_guard lock(myCrSection);
        const TDeviceRTU& d = *DeviceArr[static_cast<std::size_t>(slot)];
        c = QueueCommand { 1, static_cast<std::uint8_t>(d.FIndex), d.FAddress, CMD_VALUES, d.FBaundRate };
    }
    AddQueryToLine(c);
}

void TModBusRTUThread::AddQueryToLine(const QueueCommand& cmd)
{
    FQueue.Enqueue(cmd);
    // While an exchange is open the request waits; the end of that exchange calls SendQuery.
    if (!FThBusy)
        SendQuery();
}

void TModBusRTUThread::ChangeSpeed(std::uint8_t baundIndex)
{
    const std::uint32_t baud = baud_of(baundIndex);
    {
        std::lock_guard lock(myCrSection);
        // The port is reconfigured only when the rate changes.
        if (baud == FBaudRate)
            return;
        FBaudRate = baud;
    }
    if (!FPort.setBaud(baud)) {
        std::lock_guard lock(myCrSection);
        FExceptionMsg = QStringLiteral(" ; Ошибка при смене скорости порта");
    }
}

// The next queued request goes out; one that cannot be written is dropped.
void TModBusRTUThread::SendQuery()
{
    QueueCommand c;
    // A failed write leaves FThBusy false, so the loop moves on and the failed command is lost. A
    // command that is neither values nor information is dropped the same way.
    while (!FThBusy && FQueue.Dequeue(c)) {
        {
            std::lock_guard lock(myCrSection);
            FcurCommand = c;
        }
        ChangeSpeed(c.BaundRate);
        bool sent = false;
        if (c.Command == CMD_VALUES) {
            const auto& frame = rtu_values_request();
            sent = WriteFrame(frame.data(), frame.size());
        } else if (c.Command == CMD_DEVICE_INF) {
            // 42 registers from 256 make a reply of 2·42+5 = 89 bytes, the count ReaderBytes waits
            // for.
            FcurQuery = ModBusSend { c.Id, kReadHoldingRegisters, 256, 42 };
            const auto frame = rtu_request_frame(FcurQuery);
            sent = WriteFrame(frame.data(), frame.size());
        }
        FThBusy = sent;
    }
}

// A new exchange on a purged line: what is left of the last one is dropped and the
// response time-out starts.
bool TModBusRTUThread::WriteFrame(const std::uint8_t* frame, std::size_t size)
{
    FReadFlag = false;
    FthReadFlag = false;
    BuffRec.clear();
    FLoop.disarm(kCompletionTimer);
    FLoop.disarm(kResponseTimer);
    // Purging before the write discards stray bytes so they are not counted into this reply.
    FPort.purge();
    if (!FPort.writeAll(frame, size))
        return false;
    FLoop.arm(kResponseTimer, std::chrono::milliseconds(kResponseTimeoutMs), [this] { ResponseTimeout(); });
    return true;
}

bool TModBusRTUThread::ReaderBytes()
{
    std::uint8_t buf[256];
    const int n = FPort.read(buf, sizeof buf);
    if (n <= 0)
        return false;
    if (!FthReadFlag) { // the first byte of an exchange
        FthReadFlag = true;
        // The completion time-out runs from the first byte of the reply, not from the request.
        FLoop.arm(kCompletionTimer, std::chrono::milliseconds(kCompletionTimeoutMs), [this] { CompletionTimeout(); });
    }
    // A byte has arrived: the response time-out no longer applies.
    FReadFlag = true;
    FLoop.disarm(kResponseTimer);
    // At most kReceiveMax (510) bytes are kept. The rest of an overlong reply is dropped, and the
    // completion time-out then ends the exchange.
    if (BuffRec.size() < kReceiveMax)
        BuffRec.insert(BuffRec.end(), buf, buf + std::min<std::size_t>(std::size_t(n), kReceiveMax - BuffRec.size()));
    // The reply is whole when exactly the expected count has come; any other count
    // waits for more bytes or runs into the completion time-out.
    if (!FThBusy || BuffRec.size() != rtu_reply_length(FcurQuery.Blocks))
        return true;
    // The swap hands the bytes to HandleReply and leaves BuffRec empty for the next exchange.
    std::vector<std::uint8_t> frame;
    frame.swap(BuffRec);
    FthReadFlag = false;
    FLoop.disarm(kCompletionTimer);
    HandleReply(frame);
    return true;
}

void TModBusRTUThread::ResponseTimeout()
{
    // A late timer is ignored if a byte has arrived or the exchange has already ended.
    if (FReadFlag || !FThBusy)
        return;
    FPort.purge();
    MissedReply();
}

void TModBusRTUThread::CompletionTimeout()
{
    FPort.purge();
    BuffRec.clear();
    FthReadFlag = false;
    if (FThBusy) // else: bytes nobody asked for
        MissedReply();
}

void TModBusRTUThread::MissedReply()
{
    FThBusy = false;
    QueueCommand c;
    bool probeFailed = false;
    {
        std::lock_guard lock(myCrSection);
        c = FcurCommand;
        // Only a failed information request of the probe slot sets the error text and calls
        // onErrorReading.
        if (c.Index == 0 && c.Command == CMD_DEVICE_INF) {
            FExceptionMsg = kProbeInfoError;
            probeFailed = true;
        }
    }
    if (probeFailed && onErrorReading)
        onErrorReading(this);
    // Priorities 1 and 2 are queued again, priority 3 is not. Enqueue's duplicate check stops a
    // re-queued polling request from doubling one already waiting.
    if (c.Priority == 1 || c.Priority == 2)
        FQueue.Enqueue(c);
    SendQuery();
}

// The checks of a reply leave their texts in gExceptionMsg: the current reply's only,
// none after a good one.
void TModBusRTUThread::HandleReply(const std::vector<std::uint8_t>& frame)
{
    {
        std::lock_guard lock(myCrSection);
        const RtuReplyCheck check = check_rtu_reply(frame.data(), frame.size());
        FExceptionMsg = check.messages;
        if (FcurCommand.Command == CMD_VALUES && check.allOk()) {
            // Values are taken only from a reply that passed every check.
            rtu_reply_values(frame.data(), frame.size(), ChanValue.data());
            if (FcurCommand.Index < DeviceArr.size())
                DeviceArr[FcurCommand.Index]->values.gChanValue = ChanValue;
        }
        if (FcurCommand.Command == CMD_DEVICE_INF)
            rtu_reply_device_inf(frame.data(), frame.size(), FDevInf);
    }
    // onGetNewValue is called after every complete reply, good or bad, outside the lock.
    if (onGetNewValue)
        onGetNewValue(this);
    // An exchange ends only here or in MissedReply, and each then sends the next queued request.
    FThBusy = false;
    SendQuery();
}

QString TModBusRTUThread::gExceptionMsg() const
{
    std::lock_guard lock(myCrSection);
    return FExceptionMsg;
}

void TModBusRTUThread::ClearExceptionMsg()
{
    std::lock_guard lock(myCrSection);
    FExceptionMsg.clear();
}

TDeviceInf TModBusRTUThread::gDevInf() const
{
    std::lock_guard lock(myCrSection);
    return FDevInf;
}

QueueCommand TModBusRTUThread::curCommand() const
{
    std::lock_guard lock(myCrSection);
    return FcurCommand;
}

int TModBusRTUThread::CountOfDevice() const
{
    std::lock_guard lock(myCrSection);
    return static_cast<int>(DeviceArr.size());
}

TModbusValues TModBusRTUThread::deviceValues(int slot) const
{
    std::lock_guard lock(myCrSection);
    if (slot < 0 || slot >= static_cast<int>(DeviceArr.size()))
        return {};
    // Returns a copy taken under the lock; an unknown slot gives all zeros.
    return DeviceArr[static_cast<std::size_t>(slot)]->values;
}

std::int16_t TModBusRTUThread::deviceID(int slot) const
{
    std::lock_guard lock(myCrSection);
    if (slot < 0 || slot >= static_cast<int>(DeviceArr.size()))
        return 0;
    return DeviceArr[static_cast<std::size_t>(slot)]->FDeviceID;
}

void TModBusRTUThread::setDeviceID(int slot, std::int16_t id)
{
    std::lock_guard lock(myCrSection);
    if (slot >= 0 && slot < static_cast<int>(DeviceArr.size()))
        DeviceArr[static_cast<std::size_t>(slot)]->FDeviceID = id;
}

RSsettings TModBusRTUThread::slotSettings(int slot) const
{
    std::lock_guard lock(myCrSection);
    if (slot < 0 || slot >= static_cast<int>(DeviceArr.size()))
        return {};
    const TDeviceRTU& d = *DeviceArr[static_cast<std::size_t>(slot)];
    // Rebuilds the RSsettings from the slot's current fields; an unknown slot gives zeros.
    return RSsettings { d.FPortNum, d.FAddress, d.FBaundRate, d.FPeriod, d.FDeviceType };
}
