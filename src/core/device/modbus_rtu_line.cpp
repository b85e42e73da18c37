#include "device/modbus_rtu_line.h"

#include "device/line_devices.h"
#include "device/serial_ports.h"
#include "foundation/helpers.h"

#include <chrono>

using namespace velomark::device;

namespace {

std::uint32_t baud_of(int index)
{
    static const TFunctionClass fc;
    return fc.GetBaundRate(index);
}

const QString kProbeInfoError = QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора");

} // namespace

// ---- one device ----

TDeviceRTU::TDeviceRTU(int index, std::uint8_t portNum, std::uint8_t baundRate)
    : FIndex(index)
    , FPortNum(portNum)
    , FBaundRate(baundRate)
{ }

TDeviceRTU::~TDeviceRTU()
{
    StopReading();
}

void TDeviceRTU::StartReading()
{
    StopReading();
    if (FPeriod <= 0)
        return;
    FTimerID = start_periodic(FPeriod, [this] {
        if (onTimeToQuery)
            onTimeToQuery(this);
    });
}

void TDeviceRTU::StopReading()
{
    const TimerId id = FTimerID;
    FTimerID = 0;
    kill_timer(id);
}

void TDeviceRTU::GetDeviceInf()
{
    if (onDevInfQuery)
        onDevInfQuery(this);
}

// ---- the reader ----

class TModBusRTUThread::TPortThread {
public:
    explicit TPortThread(TModBusRTUThread* owner)
        : FOwner(owner)
        , thread_([this] { Execute(); })
    { }
    ~TPortThread()
    {
        terminated_ = true;
        FOwner->FPort.wake();
        thread_.join();
    }

private:
    void Execute()
    {
        while (!terminated_) {
            const int r = FOwner->FPort.waitReadable(250);
            if (terminated_)
                break;
            if (r < 0) {
                // The other end is gone (a pseudo-terminal without its master); look again shortly.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (r > 0)
                FOwner->ReaderBytes();
        }
    }

    TModBusRTUThread* FOwner;
    std::atomic<bool> terminated_ { false };
    std::thread thread_;
};

// ---- the line ----

TModBusRTUThread::TModBusRTUThread(std::uint8_t PortNum, std::uint8_t BoundRate, const QString& portPath)
    : FPortNum(PortNum)
    , FBaudRate(baud_of(BoundRate))
{
    FPortName = portPath.isEmpty() ? serial_port_path(PortNum) : portPath;
    if (!OpenPort())
        FExceptionMsg += QStringLiteral("  Ошибка открытия порта");
    auto probe = std::make_unique<TDeviceRTU>(0, PortNum, BoundRate);
    probe->onDevInfQuery = [this](TDeviceRTU* d) { GetDeviceInf(d->FIndex); };
    DeviceArr.push_back(std::move(probe));
}

TModBusRTUThread::~TModBusRTUThread()
{
    {
        std::lock_guard lock(myCrSection);
        FClosing = true;
        FQueue.ClearQueue();
        ++FExchange; // whatever timer still fires finds its exchange over
    }
    for (auto& d : DeviceArr)
        d->StopReading();
    ClosePort(); // the reader has ended when this returns
    TimerId response = 0;
    TimerId completion = 0;
    {
        std::lock_guard lock(myCrSection);
        response = FtimerID;
        completion = FThTimerID;
        FtimerID = FThTimerID = 0;
    }
    kill_timer(response);
    kill_timer(completion);
}

bool TModBusRTUThread::OpenPort()
{
    if (FPort.isOpen()) {
        FExceptionMsg = QStringLiteral("Порт уже открыт");
        return false;
    }
    if (FPortName.isEmpty()) {
        FPortError = QStringLiteral("no serial port COM%1").arg(FPortNum);
        return false;
    }
    if (!FPort.open(FPortName, FBaudRate)) {
        FPortError = FPort.errorText();
        if (FPort.settingsFailed())
            FExceptionMsg = QStringLiteral("Ошибка SetCommConfig");
        return false;
    }
    if (!FReadThread)
        FReadThread = std::make_unique<TPortThread>(this);
    return true;
}

bool TModBusRTUThread::ClosePort()
{
    if (!FPort.isOpen()) {
        std::lock_guard lock(myCrSection);
        FExceptionMsg = QStringLiteral("ClosePort=false Порт уже закрыт");
        return false;
    }
    FReadThread.reset(); // stops and joins the reader
    FPort.close();
    return true;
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
    TDeviceRTU* added = nullptr;
    int slot = -1;
    {
        std::lock_guard lock(myCrSection);
        const QString refusal = rs_add_device_refusal(FPortNum, DeviceArr, dSettings);
        if (!refusal.isEmpty()) {
            FExceptionMsg = refusal;
            return -1;
        }
        slot = static_cast<int>(DeviceArr.size());
        auto dev = std::make_unique<TDeviceRTU>(slot, dSettings.PortNum, dSettings.BaundRate);
        dev->FAddress = dSettings.Address;
        dev->FPeriod = dSettings.Period;
        dev->FDeviceType = dSettings.DeviceType;
        dev->onTimeToQuery = [this](TDeviceRTU* d) { DevicePollingTick(d); };
        added = dev.get();
        DeviceArr.push_back(std::move(dev));
    }
    added->StartReading();
    return slot;
}

void TModBusRTUThread::SetProbeDevice(std::uint8_t address, std::uint8_t baundRate, std::int16_t deviceType)
{
    std::lock_guard lock(myCrSection);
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
        c = QueueCommand { 3, static_cast<std::uint8_t>(index), d.FAddress, CMD_DEVICE_INF, d.FBaundRate };
    }
    AddQueryToLine(c);
}

void TModBusRTUThread::DevicePollingTick(TDeviceRTU* dev)
{
    QueueCommand c;
    {
        std::lock_guard lock(myCrSection);
        c = QueueCommand { 1, static_cast<std::uint8_t>(dev->FIndex), dev->FAddress, CMD_VALUES, dev->FBaundRate };
    }
    AddQueryToLine(c);
}

void TModBusRTUThread::AddQueryToLine(const QueueCommand& cmd)
{
    std::lock_guard lock(myCrSection);
    if (FClosing)
        return;
    FQueue.Enqueue(cmd);
    if (!FThBusy)
        SendQueryLocked();
}

void TModBusRTUThread::ChangeSpeedLocked(std::uint8_t baundIndex)
{
    const std::uint32_t baud = baud_of(baundIndex);
    if (baud == FBaudRate)
        return;
    FBaudRate = baud;
    if (!FPort.setBaud(baud))
        FExceptionMsg += QStringLiteral(" ; Ошибка при смене скорости порта");
}

void TModBusRTUThread::SendQueryLocked()
{
    if (!FQueue.Dequeue(FcurCommand))
        return;
    ChangeSpeedLocked(FcurCommand.BaundRate);
    bool sent = false;
    if (FcurCommand.Command == CMD_VALUES)
        sent = SendRequestLocked(CMD_VALUES);
    else if (FcurCommand.Command == CMD_DEVICE_INF)
        sent = ReadHoldingRegistersLocked(FcurCommand.Id, 256, 42);
    if (sent)
        FThBusy = true;
}

void TModBusRTUThread::armResponseTimerLocked()
{
    FReadFlag = false;
    cancel_timer(FtimerID);
    FtimerID = 0;
    if (FClosing)
        return;
    const std::uint64_t exchange = FExchange;
    FtimerID = start_one_shot(kResponseTimeoutMs, [this, exchange] { ResponseTimeout(exchange); });
}

bool TModBusRTUThread::ReadHoldingRegisters(std::uint8_t ID, std::uint16_t RegNo, std::uint16_t Blocks)
{
    std::lock_guard lock(myCrSection);
    return ReadHoldingRegistersLocked(ID, RegNo, Blocks);
}

bool TModBusRTUThread::ReadHoldingRegistersLocked(std::uint8_t ID, std::uint16_t RegNo, std::uint16_t Blocks)
{
    const ModBusSend q { ID, kReadHoldingRegisters, RegNo, Blocks };
    FcurSend = q;
    FcurQuery = q;
    const auto frame = rtu_request_frame(q);
    return WriteFrameLocked(frame.data(), frame.size());
}

bool TModBusRTUThread::SendRequest(int req_state)
{
    std::lock_guard lock(myCrSection);
    return SendRequestLocked(req_state);
}

bool TModBusRTUThread::SendRequestLocked(int /*req_state: the line has one fixed request*/)
{
    const auto& frame = rtu_values_request();
    return WriteFrameLocked(frame.data(), frame.size());
}

// A new exchange: the last one's timers find it over and its completion wait is
// dropped; the frame goes out on a purged line and the response timer starts.
bool TModBusRTUThread::WriteFrameLocked(const std::uint8_t* frame, std::size_t size)
{
    ++FExchange;
    FthTimerFlag = false;
    FthReadFlag = false;
    cancel_timer(FThTimerID);
    FThTimerID = 0;
    FPort.purge();
    const bool ok = FPort.writeAll(frame, size);
    armResponseTimerLocked();
    return ok;
}

void TModBusRTUThread::ReaderBytes()
{
    std::vector<std::uint8_t> frame;
    bool waiting = false;
    {
        std::lock_guard lock(myCrSection);
        if (FClosing)
            return;
        if (!FthTimerFlag) {
            FthReadFlag = true;
            const std::uint64_t exchange = FExchange;
            FThTimerID = start_one_shot(kCompletionTimeoutMs, [this, exchange] { CompletionTimeout(exchange); });
            FthTimerFlag = true;
        }
        // A byte has arrived: the response timer is no longer needed.
        FReadFlag = true;
        cancel_timer(FtimerID);
        FtimerID = 0;

        const std::size_t expected = rtu_reply_length(FcurSend.Blocks);
        const int held = FPort.bytesAvailable();
        if (FthReadFlag && held >= 0 && static_cast<std::size_t>(held) == expected && expected <= kRtuReplyMax) {
            frame.resize(expected);
            const int n = FPort.read(frame.data(), expected);
            frame.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            cancel_timer(FThTimerID);
            FThTimerID = 0;
            FthReadFlag = false;
        } else {
            waiting = true;
        }
    }
    if (!frame.empty())
        HandleReply(frame);
    else if (waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // more bytes, or the completion time-out
}

void TModBusRTUThread::ResponseTimeout(std::uint64_t exchange)
{
    {
        std::lock_guard lock(myCrSection);
        if (exchange != FExchange || FtimerID == 0)
            return;
        FtimerID = 0;
        if (FReadFlag || !FThBusy)
            return;
        FPort.purge();
    }
    MissedReply();
}

void TModBusRTUThread::CompletionTimeout(std::uint64_t exchange)
{
    {
        std::lock_guard lock(myCrSection);
        if (exchange != FExchange || FThTimerID == 0 || !FthReadFlag)
            return;
        FThTimerID = 0;
        FPort.purge();
        FthReadFlag = false;
        FthTimerFlag = false;
        if (!FThBusy)
            return; // bytes nobody asked for
    }
    MissedReply();
}

void TModBusRTUThread::MissedReply()
{
    QueueCommand c;
    bool probeFailed = false;
    {
        std::lock_guard lock(myCrSection);
        FThBusy = false;
        c = FcurCommand;
        if (c.Index == 0 && c.Command == CMD_DEVICE_INF) {
            FExceptionMsg = kProbeInfoError;
            probeFailed = true;
        }
    }
    if (probeFailed && onErrorReading)
        onErrorReading(this);
    if (c.Priority == 1 || c.Priority == 2) {
        AddQueryToLine(c);
    } else {
        std::lock_guard lock(myCrSection);
        if (!FThBusy)
            SendQueryLocked();
    }
}

void TModBusRTUThread::HandleReply(const std::vector<std::uint8_t>& frame)
{
    {
        std::lock_guard lock(myCrSection);
        const RtuReplyCheck check = check_rtu_reply(frame.data(), frame.size());
        FExceptionMsg += check.messages;
        if (FcurCommand.Command == CMD_VALUES && check.allOk()) {
            rtu_reply_values(frame.data(), frame.size(), ChanValue.data());
            if (FcurCommand.Index < DeviceArr.size())
                DeviceArr[FcurCommand.Index]->values.gChanValue = ChanValue;
        }
        if (FcurCommand.Command == CMD_DEVICE_INF)
            rtu_reply_device_inf(frame.data(), frame.size(), FDevInf);
    }
    if (onGetNewValue)
        onGetNewValue(this);
    std::lock_guard lock(myCrSection);
    FThBusy = false;
    SendQueryLocked();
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
    return RSsettings { d.FPortNum, d.FAddress, d.FBaundRate, d.FPeriod, d.FDeviceType };
}
