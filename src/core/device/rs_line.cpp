#include "device/rs_line.h"

#include "device/line_devices.h"
#include "device/serial_ports.h"
#include "device/service_protocol.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/text_format.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <thread>
#include <type_traits>

using namespace velomark;

namespace {

const QString kUnit = QStringLiteral("RSThread");

constexpr std::uint8_t kPriorityCyclic = 1;
constexpr std::uint8_t kPriorityInfo = 3;
constexpr int kBatch = 8; // packages the recorder sends for one package request on this line
constexpr int kRequestDelayMs = 1000;
constexpr int kJournalProgressStep = 300;

std::uint32_t baudOf(std::uint8_t index)
{
    return TFunctionClass().GetBaundRate(index);
}

bool isPackageRequest(int code)
{
    return code == svc::REQ_ARCH_PACKAGES || code == svc::REQ_JOUR_PACKAGES;
}

} // namespace

struct TRS_Thread::Pending {
    std::vector<std::function<void()>> events;
    void add(std::function<void()> f) { events.push_back(std::move(f)); }
};

// The line's thread waits on the port for bytes and for work handed to it. Timer ticks
// hold this part only, so a tick that arrives while the line is being destroyed finds
// it stopped and is dropped.
struct TRS_Thread::TRSPortThread {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool stopped = false;
    velomark::device::SerialPort* port = nullptr; // woken when work arrives
    std::thread thread;

    void post(std::function<void()> fn)
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return;
        tasks.push_back(std::move(fn));
        cv.notify_one();
        port->wake();
    }
};

TRS_Thread::TRS_Thread(std::uint8_t PortNum, std::uint8_t BoundRate, const QString& portPath)
    : FPortNum(PortNum)
    , FPortName(portPath.isEmpty() ? velomark::device::serial_port_path(PortNum) : portPath)
{
    FBaudRate = baudOf(BoundRate);
    auto probe = std::make_unique<TDevRS485>();
    probe->FIndex = 0;
    probe->FPortNum = PortNum;
    probe->FBaundRate = BoundRate;
    DeviceArr.push_back(std::move(probe));

    FReadThread = std::make_shared<TRSPortThread>();
    FReadThread->port = &FPort;
    FReadThread->thread = std::thread([this]() { Execute(); });
    runOnLine([this]() {
        if (!openPort()) {
            std::lock_guard lock(myCrSection);
            FExceptionMsg += QStringLiteral("  Ошибка открытия порта");
        }
    });
}

TRS_Thread::~TRS_Thread()
{
    Q_ASSERT(std::this_thread::get_id() != FReadThread->thread.get_id());
    runOnLine([this]() {
        std::vector<TDevRS485*> devices;
        {
            std::lock_guard lock(myCrSection);
            for (auto& d : DeviceArr)
                devices.push_back(d.get());
            FQueue.ClearQueue();
            if (FTmpFile.isOpen())
                FTmpFile.close();
        }
        for (TDevRS485* d : devices)
            stopTimer(d->FTimerID);
        stopTimer(FtimerID);
        stopTimer(FThTimerID);
        stopTimer(FRequestTimerId);
        if (Connected())
            closePort();
        quit_ = true;
    });
    FReadThread->thread.join();
    std::lock_guard lock(FReadThread->mutex);
    FReadThread->stopped = true;
    FReadThread->tasks.clear();
}

void TRS_Thread::runOnLine(const std::function<void()>& fn) const
{
    if (std::this_thread::get_id() == FReadThread->thread.get_id()) {
        fn();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    FReadThread->post([&]() {
        fn();
        done.set_value();
    });
    finished.wait();
}

void TRS_Thread::postToLine(std::function<void()> fn) const
{
    FReadThread->post(std::move(fn));
}

void TRS_Thread::Execute()
{
    TRSPortThread& line = *FReadThread;
    while (!quit_) {
        std::function<void()> task;
        {
            std::lock_guard lock(line.mutex);
            if (!line.tasks.empty()) {
                task = std::move(line.tasks.front());
                line.tasks.pop_front();
            }
        }
        if (task) {
            task();
            continue;
        }
        const int r = FPort.isOpen() ? FPort.waitReadable(-1) : -1;
        if (r == 0 || (r > 0 && onBytes()))
            continue;
        // No port, or its other end is gone (a pseudo-terminal without its master):
        // wait for work and look at the port again shortly.
        std::unique_lock lock(line.mutex);
        line.cv.wait_for(lock, std::chrono::milliseconds(20), [&]() { return !line.tasks.empty(); });
    }
}

void TRS_Thread::startTimer(TRsLineTimer& t, int ms, bool periodic, std::function<void()> onTick)
{
    stopTimer(t);
    const std::uint64_t turn = t.turn;
    const std::weak_ptr<TRSPortThread> line = FReadThread;
    auto tick = [line, &t, turn, onTick = std::move(onTick)]() {
        if (const auto l = line.lock()) {
            l->post([&t, turn, onTick]() {
                if (t.turn == turn)
                    onTick();
            });
        }
    };
    t.id = periodic ? velomark::device::start_periodic(ms, std::move(tick))
                    : velomark::device::start_one_shot(ms, std::move(tick));
}

void TRS_Thread::stopTimer(TRsLineTimer& t)
{
    ++t.turn;
    velomark::device::cancel_timer(t.id);
    t.id = 0;
}

void TRS_Thread::fire(Pending& ev)
{
    for (auto& f : ev.events)
        f();
    ev.events.clear();
}

// ---- the port ----

bool TRS_Thread::openPort()
{
    std::uint32_t baud = 0;
    {
        std::lock_guard lock(myCrSection);
        if (FConnected) {
            FExceptionMsg = QStringLiteral("Порт уже открыт");
            return false;
        }
        baud = FBaudRate;
    }
    if (!FPort.open(FPortName, baud)) {
        if (FPort.settingsFailed()) {
            std::lock_guard lock(myCrSection);
            FExceptionMsg = QStringLiteral("Ошибка SetCommConfig");
        }
        return false;
    }
    std::lock_guard lock(myCrSection);
    FConnected = true;
    return true;
}

void TRS_Thread::closePort()
{
    {
        std::lock_guard lock(myCrSection);
        if (!FConnected) {
            FExceptionMsg = QStringLiteral("ClosePort=false Порт уже закрыт");
            return;
        }
        FConnected = false;
    }
    FPort.close();
    LogWarning(kUnit, QStringLiteral("DoThreadError"), QStringLiteral("Thread error"));
}

bool TRS_Thread::Connected() const
{
    std::lock_guard lock(myCrSection);
    return FConnected;
}

std::uint32_t TRS_Thread::gBaudRate() const
{
    std::lock_guard lock(myCrSection);
    return FBaudRate;
}

QString TRS_Thread::gExceptionMsg() const
{
    std::lock_guard lock(myCrSection);
    return FExceptionMsg;
}

void TRS_Thread::setTimeouts(int responseMs, int completionMs)
{
    std::lock_guard lock(myCrSection);
    FInterval = responseMs;
    FReadTime = completionMs;
}

// ---- devices ----

int TRS_Thread::CountOfDevice() const
{
    std::lock_guard lock(myCrSection);
    return int(DeviceArr.size());
}

void TRS_Thread::requestTestDeviceInf(std::uint8_t address, std::uint8_t baund_rate, std::int16_t dev_type)
{
    {
        std::lock_guard lock(myCrSection);
        TDevRS485& probe = *DeviceArr.front();
        probe.FIndex = 0;
        probe.FAddress = address;
        probe.FBaundRate = baund_rate;
        probe.FDeviceType = dev_type;
    }
    GetDeviceInf(0);
}

RSsettings TRS_Thread::testSlotSettings() const
{
    std::lock_guard lock(myCrSection);
    const TDevRS485& probe = *DeviceArr.front();
    RSsettings s;
    s.PortNum = FPortNum;
    s.Address = probe.FAddress;
    s.BaundRate = probe.FBaundRate;
    s.Period = probe.FPeriod;
    s.DeviceType = probe.FDeviceType;
    return s;
}

TDeviceInf TRS_Thread::gDevInf() const
{
    std::lock_guard lock(myCrSection);
    return FDevInf;
}

int TRS_Thread::AddDevice(const RSsettings& dSettings)
{
    int slot = -1;
    {
        std::lock_guard lock(myCrSection);
        const QString refusal = rs_add_device_refusal(FPortNum, DeviceArr, dSettings);
        if (!refusal.isEmpty()) {
            FExceptionMsg = refusal;
            return -1;
        }
        auto d = std::make_unique<TDevRS485>();
        slot = int(DeviceArr.size());
        d->FIndex = slot;
        d->FAddress = dSettings.Address;
        d->FPortNum = dSettings.PortNum;
        d->FBaundRate = dSettings.BaundRate;
        d->FPeriod = dSettings.Period;
        d->FDeviceType = dSettings.DeviceType;
        d->gChanSett = DeviceArr.front()->gChanSett; // the settings read during the test
        d->FSerial = FDevInf.Serial.text();
        d->FDeviceInf = FDevInf;
        DeviceArr.push_back(std::move(d));
    }
    QueueCommand first;
    first.Priority = kPriorityCyclic;
    first.Index = std::uint8_t(slot);
    first.Id = dSettings.Address;
    first.Command = svc::REQ_VALUES;
    first.BaundRate = dSettings.BaundRate;
    postToLine([this, first]() { addQueryToLine(first); });
    StartReading(slot);
    return slot;
}

template <typename Get> auto TRS_Thread::atSlot(int slot, Get get) const
{
    std::lock_guard lock(myCrSection);
    using T = std::decay_t<decltype(get(*DeviceArr.front()))>;
    if (slot < 0 || std::size_t(slot) >= DeviceArr.size())
        return T {};
    return T(get(*DeviceArr[std::size_t(slot)]));
}

void TRS_Thread::setDeviceID(int slot, std::int16_t id)
{
    std::lock_guard lock(myCrSection);
    if (slot >= 0 && std::size_t(slot) < DeviceArr.size())
        DeviceArr[std::size_t(slot)]->FDeviceID = id;
}

std::int16_t TRS_Thread::deviceID(int slot) const
{
    return atSlot(slot, [](const TDevRS485& d) { return d.FDeviceID; });
}

velomark::device::TServiceValues TRS_Thread::values(int slot) const
{
    return atSlot(
        slot, [](const TDevRS485& d) -> const auto& { return d.values; });
}

TChannelSettingsArray TRS_Thread::settings(int slot) const
{
    return atSlot(
        slot, [](const TDevRS485& d) -> const auto& { return d.gChanSett; });
}

int TRS_Thread::settingsApplied(int slot) const
{
    return atSlot(slot, [](const TDevRS485& d) { return d.settingsApplied; });
}

QString TRS_Thread::serial(int slot) const
{
    return atSlot(slot, [](const TDevRS485& d) { return d.FSerial; });
}

void TRS_Thread::StartReading(int slot)
{
    postToLine([this, slot]() { startPolling(slot); });
}

void TRS_Thread::startPolling(int slot)
{
    TDevRS485* d = nullptr;
    int period = 0;
    {
        std::lock_guard lock(myCrSection);
        if (slot < 1 || std::size_t(slot) >= DeviceArr.size())
            return;
        d = DeviceArr[std::size_t(slot)].get();
        period = std::max(1, int(d->FPeriod));
    }
    // a restart replaces the running timer
    startTimer(d->FTimerID, period, true, [this, slot]() { pollingTick(slot); });
}

void TRS_Thread::pollingTick(int slot)
{
    QueueCommand c;
    {
        std::lock_guard lock(myCrSection);
        const TDevRS485& dev = *DeviceArr.at(std::size_t(slot));
        c.Priority = kPriorityCyclic;
        c.Index = std::uint8_t(slot);
        c.Id = dev.FAddress;
        c.Command = svc::REQ_VALUES;
        c.BaundRate = dev.FBaundRate;
    }
    addQueryToLine(c);
}

void TRS_Thread::StopReading(int slot)
{
    postToLine([this, slot]() {
        TDevRS485* d = nullptr;
        {
            std::lock_guard lock(myCrSection);
            if (slot < 1 || std::size_t(slot) >= DeviceArr.size())
                return;
            d = DeviceArr[std::size_t(slot)].get();
        }
        stopTimer(d->FTimerID);
    });
}

void TRS_Thread::GetDeviceInf(int index)
{
    QueueCommand c;
    {
        std::lock_guard lock(myCrSection);
        if (index < 0 || std::size_t(index) >= DeviceArr.size())
            return;
        const TDevRS485& d = *DeviceArr[std::size_t(index)];
        c.Priority = kPriorityInfo;
        c.Index = std::uint8_t(index);
        c.Id = d.FAddress;
        c.BaundRate = d.FBaundRate;
    }
    QueueCommand serialReq = c;
    serialReq.Command = svc::REQ_SERIAL;
    QueueCommand settingsReq = c;
    settingsReq.Command = svc::REQ_SETTINGS;
    postToLine([this, serialReq, settingsReq]() {
        addQueryToLine(serialReq);
        addQueryToLine(settingsReq);
    });
}

void TRS_Thread::bindEvents(std::function<void(int, int)> onGetNewValue, std::function<void(int)> onErrorReading,
    velomark::device::TransferEvents transfer)
{
    runOnLine([&]() {
        FonGetNewValue = std::move(onGetNewValue);
        FonErrorReading = std::move(onErrorReading);
        FTransfer = std::move(transfer);
    });
}

// ---- the transfer, asked for by the owner ----

void TRS_Thread::SendRequestOfRange(TRequest_cmd cmd_type, int dev_id)
{
    std::int16_t code = 0;
    if (cmd_type == cmd_ARCHIVE_TIME)
        code = svc::REQ_ARCH_RANGES_PREPARE;
    else if (cmd_type == cmd_JOURNAL_TIME)
        code = svc::REQ_JOUR_TIME_PREPARE;
    else
        return;
    {
        std::lock_guard lock(myCrSection);
        if (dev_id < 0 || std::size_t(dev_id) >= DeviceArr.size())
            return;
        const TDevRS485& d = *DeviceArr[std::size_t(dev_id)];
        FCurExportDev = { dev_id, d.FAddress, d.FBaundRate };
    }
    postToLine([this, code]() { queueTransfer(code); });
}

void TRS_Thread::SetWorkExpParams(const Tparams_for_arch_data_export* pData)
{
    std::lock_guard lock(myCrSection);
    FDataPointer = pData;
}

void TRS_Thread::SendRequestOfData(TRequest_cmd cmd_type)
{
    const std::int16_t code = cmd_type == cmd_ARCHIVE_DATA_START ? std::int16_t(svc::REQ_ARCH_BUILD)
        : cmd_type == cmd_JOURNAL_DATA_START                     ? std::int16_t(svc::REQ_JOUR_BUILD)
                                                                 : std::int16_t(0);
    if (code == 0)
        return;
    postToLine([this, code]() {
        {
            std::lock_guard lock(myCrSection);
            if (!FDataPointer || !FTmpFile.open(FDataPointer->path))
                return;
        }
        queueTransfer(code);
    });
}

void TRS_Thread::SendCancelState(TRequest_cmd cmd_type)
{
    const std::int16_t code = cmd_type == cmd_ARCHIVE_CANCEL ? std::int16_t(svc::REQ_ARCH_CANCEL)
        : cmd_type == cmd_JOURNAL_CANCEL                     ? std::int16_t(svc::REQ_JOUR_CANCEL)
                                                             : std::int16_t(0);
    if (code != 0)
        postToLine([this, code]() { queueTransfer(code); });
}

void TRS_Thread::setInflateBound(qint64 bytes)
{
    std::lock_guard lock(myCrSection);
    FInflateBound = bytes;
}

void TRS_Thread::queueTransfer(std::int16_t code)
{
    QueueCommand c;
    {
        std::lock_guard lock(myCrSection);
        c.Priority = kPriorityCyclic;
        c.Index = std::uint8_t(FCurExportDev.index);
        c.Id = std::uint8_t(FCurExportDev.address);
        c.BaundRate = std::uint8_t(FCurExportDev.boundrate);
        c.Command = code;
        if (isPackageRequest(code))
            FRecivePkgCount = 0;
    }
    addQueryToLine(c);
}

// ---- requests on the wire ----

void TRS_Thread::addQueryToLine(const QueueCommand& cmd)
{
    Pending ev;
    {
        std::lock_guard lock(myCrSection);
        FQueue.Enqueue(cmd);
        if (FThBusy)
            return;
        LogInfo(kUnit, QStringLiteral("AddQueryToLine"), QStringLiteral("Send query from line - thread is not busy"));
    }
    sendNext(ev);
    fire(ev);
}

void TRS_Thread::sendNext(Pending& ev)
{
    std::int16_t code = 0;
    bool reopen = false;
    {
        std::lock_guard lock(myCrSection);
        if (FThBusy)
            return;
        do {
            if (!FQueue.Dequeue(FcurCommand)) {
                LogError(kUnit, QStringLiteral("SendQuery"), QStringLiteral("failed to dequeue command"));
                return;
            }
            // a package request that outlived its transfer (the file is complete, or the
            // transfer cancelled) is dropped: the recorder would be asked again and again
        } while (isPackageRequest(FcurCommand.Command) && !FLoadSessionOn);
        code = FcurCommand.Command;
        const std::uint32_t baud = baudOf(FcurCommand.BaundRate);
        if (baud != 0 && baud != FBaudRate) {
            FBaudRate = baud;
            reopen = true;
        }
        FThBusy = true;
    }
    if (reopen && FPort.isOpen() && !FPort.setBaud(gBaudRate())) {
        std::lock_guard lock(myCrSection);
        FExceptionMsg += QStringLiteral(" ; Ошибка при смене скорости порта");
    }
    (void)ev;
    sendRequest(code);
}

void TRS_Thread::sendRequest(std::int16_t code)
{
    QByteArray frame;
    {
        std::lock_guard lock(myCrSection);
        frame = svc::request_frame(std::uint8_t(code), FDataPointer, FPkNum);
        if (isPackageRequest(code))
            FRecivePkgCount = 0; // packages are counted from the last package request, repeats included
        FBatchFrames = 0;
        FReadFlag = false;
    }
    FthTimerFlag = false;
    FthReadFlag = false;
    stopTimer(FThTimerID);
    reader_.clear(); // bytes of an earlier exchange are not this reply
    if (FPort.isOpen()) {
        FPort.purge();
        FPort.writeAll(reinterpret_cast<const std::uint8_t*>(frame.constData()), std::size_t(frame.size()));
    }
    startResponseTimer();
}

void TRS_Thread::startResponseTimer()
{
    int interval = 0;
    {
        std::lock_guard lock(myCrSection);
        interval = FInterval;
    }
    startTimer(FtimerID, interval, false, [this]() { onResponseTimeout(); });
}

bool TRS_Thread::onBytes()
{
    // While a request is on the wire one of two timers always runs: the response timer
    // until the first byte of a frame, then the completion timer until the frame is
    // whole. Bytes that make no frame (garbage, a frame cut short) leave the completion
    // timer running, so a reply that never completes is still missed in time.
    // At most a few pieces at a time: a line that never falls silent must not keep the
    // line's thread from its timers and callers.
    std::uint8_t piece[1024];
    bool any = false;
    for (int pieces = 0; pieces < 4; ++pieces) {
        // the reader drops what can't be a frame, so it always has room for more
        const int n = FPort.read(piece, std::min(sizeof piece, reader_.freeSpace()));
        if (n <= 0)
            break;
        any = true;
        int completionMs = 0;
        {
            std::lock_guard lock(myCrSection);
            FReadFlag = true;
            completionMs = FReadTime;
        }
        stopTimer(FtimerID);
        if (!FthReadFlag) {
            FthReadFlag = true;
            FthTimerFlag = true;
            startTimer(FThTimerID, completionMs, false, [this]() { onCompletionTimeout(); });
        }
        reader_.append(piece, std::size_t(n));
        while (reader_.next()) {
            stopTimer(FThTimerID);
            FthReadFlag = false;
            // the payload is copied out: a dispatch may send the next request, which clears the reader
            const std::vector<std::uint8_t> payload(reader_.payload(), reader_.payload() + reader_.data_size());
            dispatch(payload.data(), int(payload.size()));
        }
    }
    return any;
}

void TRS_Thread::onResponseTimeout()
{
    // Bytes that arrived with the time-out are looked at first: a reply already here is
    // not purged as missed.
    const std::uint64_t turn = FtimerID.turn;
    onBytes();
    if (FtimerID.turn != turn)
        return;
    {
        std::lock_guard lock(myCrSection);
        if (FReadFlag || !FThBusy)
            return; // bytes are arriving (the completion time-out covers the rest), or nothing is asked
    }
    FPort.purge();
    reader_.clear();
    Pending ev;
    missedReply(ev);
    fire(ev);
}

void TRS_Thread::onCompletionTimeout()
{
    const std::uint64_t turn = FThTimerID.turn;
    onBytes(); // the rest of the frame may have come with the time-out
    if (FThTimerID.turn != turn || !FthReadFlag)
        return;
    FPort.purge();
    reader_.clear();
    FthReadFlag = false;
    FthTimerFlag = false;
    LogWarning(kUnit, QStringLiteral("DoReadError"), QStringLiteral("Time out of reading"));
    {
        std::lock_guard lock(myCrSection);
        if (!FThBusy)
            return; // stray bytes while nothing was asked
    }
    Pending ev;
    missedReply(ev);
    fire(ev);
}

void TRS_Thread::missedReply(Pending& ev)
{
    QueueCommand cmd;
    {
        std::lock_guard lock(myCrSection);
        FThBusy = false;
        cmd = FcurCommand;
        if (FReadCFG) {
            // a settings block cut short: the chunks so far are of no use
            FReadCFG = false;
            if (std::size_t(cmd.Index) < DeviceArr.size())
                DeviceArr[cmd.Index]->config.cancel_config_data();
        }
        if (cmd.Index == 0 && (cmd.Command == svc::REQ_SERIAL || cmd.Command == svc::REQ_SETTINGS)) {
            FExceptionMsg = QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора");
            LogError(kUnit, QStringLiteral("ReadTimeOut"), FExceptionMsg);
            LogWarning(kUnit, QStringLiteral("DoErrorReading"), QStringLiteral("Error reading in main thread"));
            ev.add([this]() {
                if (FonErrorReading)
                    FonErrorReading(0);
            });
        }
    }
    fire(ev);
    if (cmd.Priority == 1 || cmd.Priority == 2)
        addQueryToLine(cmd); // retried until answered
    else
        sendNext(ev);
}

// ---- replies ----

void TRS_Thread::dispatch(const std::uint8_t* payload, int size)
{
    Pending ev;
    const std::uint8_t code = payload[0];
    QueueCommand cur;
    bool keepBusy = false;
    stopTimer(FtimerID); // the reply is here
    {
        std::lock_guard lock(myCrSection);
        FThBusy = false;
        cur = FcurCommand;
        TDevRS485* dev = std::size_t(cur.Index) < DeviceArr.size() ? DeviceArr[cur.Index].get() : nullptr;
        switch (code) {
        case svc::REP_VALUES: {
            svc::ValuesReply v;
            if (dev && svc::decode_values(payload, size, v)) {
                dev->values.gChanValue = v.values;
                dev->values.gRelay = v.relays;
                dev->values.gDigitalIn = v.inputs;
            }
            break;
        }
        case svc::REP_SETTINGS:
            FReadCFG = true;
            if (dev) {
                if (size > 8)
                    dev->config.recive_config_data(payload + 8, std::size_t(size - 8));
                if (svc::payload_number(payload, size) == 1) {
                    dev->config.apply_config_buff(dev->gChanSett);
                    ++dev->settingsApplied;
                    FReadCFG = false;
                    LogInfo(kUnit, QStringLiteral("ReciveSetings"), QStringLiteral("Device settings were applied"));
                }
            } else {
                FReadCFG = false;
            }
            break;
        case svc::REP_SERIAL: {
            // up to 25 bytes from byte 1, kept to the first 8 characters
            const int n = std::min(25, size - 1);
            FDevInf.Serial = n > 0 ? bytes_to_text(payload + 1, n) : QString();
            if (dev) {
                dev->FSerial = FDevInf.Serial.text().left(7);
                dev->FDeviceInf.Serial = FDevInf.Serial;
            }
            break;
        }
        default:
            handleTransferReply(code, payload, size, ev);
            break;
        }
        if (code == svc::REP_SETTINGS && FReadCFG) {
            FThBusy = true; // more chunks follow and nothing else may be sent
            keepBusy = true;
        }
        const bool packageReply = code == svc::REP_ARCH_PACKAGE || code == svc::REP_JOUR_PACKAGE;
        const bool packageRequest = isPackageRequest(cur.Command);
        if (packageReply && packageRequest && FLoadSessionOn && ++FBatchFrames < kBatch) {
            // The rest of the batch is still coming: the line stays held, whatever waits in
            // the queue (a value request, the repeat after a wrong number), so that nothing
            // is written over the recorder's answer and no purge cuts it short.
            FThBusy = true;
            keepBusy = true;
        }
        if (keepBusy)
            FReadFlag = false;
    }
    if (keepBusy) {
        startResponseTimer();
        fire(ev);
        return;
    }
    const int slot = cur.Index;
    const int command = cur.Command;
    ev.add([this, slot, command]() {
        if (FonGetNewValue)
            FonGetNewValue(slot, command);
    });
    fire(ev);
    bool cfg = false;
    {
        std::lock_guard lock(myCrSection);
        cfg = FReadCFG;
        if (!cfg)
            FThBusy = false;
    }
    if (!cfg) {
        sendNext(ev);
        fire(ev);
    }
}

void TRS_Thread::armRequestTimer(int ms, TRequest_cmd cmd)
{
    // under myCrSection, on the line's thread
    if (FRequestTimerOn)
        return;
    FRequestTimerOn = true;
    FRequestTimerCmd = cmd;
    startTimer(FRequestTimerId, ms, false, [this]() { onRequestTimer(); });
}

void TRS_Thread::onRequestTimer()
{
    std::int16_t code = 0;
    {
        std::lock_guard lock(myCrSection);
        FRequestTimerOn = false;
        LogInfo(kUnit, QStringLiteral("DoRequest_by_timer"), QStringLiteral("TIMER CALL"));
        switch (FRequestTimerCmd) {
        case cmd_ARCHIVE_TIME:
            code = svc::REQ_ARCH_TIME;
            break;
        case cmd_ARCHIVE_RANGE:
            LogInfo(kUnit, QStringLiteral("DoRequest_by_timer"), QStringLiteral("prepare command of ranges for queue"));
            code = svc::REQ_ARCH_RANGES;
            break;
        case cmd_JOURNAL_TIME:
            code = svc::REQ_JOUR_TIME;
            break;
        case cmd_ARCHIVE_DATA:
            code = svc::REQ_ARCH_PACKAGES;
            break;
        case cmd_JOURNAL_DATA:
            code = svc::REQ_JOUR_PACKAGES;
            break;
        default:
            return;
        }
    }
    queueTransfer(code);
}

void TRS_Thread::handleTransferReply(std::uint8_t code, const std::uint8_t* payload, int size, Pending& ev)
{
    // under myCrSection, on the line's thread
    const bool archive = code == svc::REP_ARCH_RANGES_PREPARED || code == svc::REP_ARCH_RANGES
        || code == svc::REP_ARCH_TIME_PREPARED || code == svc::REP_ARCH_TIME || code == svc::REP_ARCH_BUILD
        || code == svc::REP_ARCH_PACKAGE || code == svc::REP_ARCH_NOT_READY || code == svc::REP_ARCH_COMPLETE
        || code == svc::REP_ARCH_CANCELLED;
    auto raiseError = [this, &ev](TReciveErrorCod e) {
        ev.add([this, e]() {
            if (FTransfer.onReciveError)
                FTransfer.onReciveError(e);
        });
    };
    auto raiseCaption = [this, &ev](const QString& caption) {
        ev.add([this, caption]() {
            if (FTransfer.onRecivePrCaption)
                FTransfer.onRecivePrCaption(caption);
        });
    };
    auto raiseProgress = [this, &ev](int value) {
        ev.add([this, value]() {
            if (FTransfer.onReciveProgress)
                FTransfer.onReciveProgress(value);
        });
    };

    switch (code) {
    case svc::REP_ARCH_RANGES_PREPARED:
    case svc::REP_ARCH_TIME_PREPARED:
    case svc::REP_JOUR_TIME_PREPARED: {
        const QString what = code == svc::REP_ARCH_RANGES_PREPARED ? QStringLiteral("archive ranges")
            : code == svc::REP_ARCH_TIME_PREPARED                  ? QStringLiteral("archive time")
                                                                   : QStringLiteral("journal time");
        const QString routine = code == svc::REP_ARCH_RANGES_PREPARED ? QStringLiteral("get_range_request_result")
            : code == svc::REP_ARCH_TIME_PREPARED                     ? QStringLiteral("get_time_request_result")
                                                                      : QStringLiteral("get_time_jour_request_result");
        if (svc::payload_accepted(payload, size)) {
            LogInfo(kUnit, routine, QStringLiteral("Recive request result of ") + what);
            armRequestTimer(kRequestDelayMs,
                code == svc::REP_ARCH_RANGES_PREPARED     ? cmd_ARCHIVE_RANGE
                    : code == svc::REP_ARCH_TIME_PREPARED ? cmd_ARCHIVE_TIME
                                                          : cmd_JOURNAL_TIME);
            FTimeRequestOn = true;
        } else {
            LogError(kUnit, routine, QStringLiteral("Failed to recive request result of ") + what);
            raiseError(code == svc::REP_JOUR_TIME_PREPARED ? err_JOURNALER_CONNECTION : err_ARCHIVER_CONNECTION);
        }
        break;
    }
    case svc::REP_ARCH_RANGES: {
        req_result = svc::decode_ranges(payload, size);
        LogInfo(kUnit, QStringLiteral("get_arch_ranges"),
            QStringLiteral("Recive Archive ranges count = %1").arg(req_result.range_count));
        if (req_result.range_count == 0) {
            armRequestTimer(kRequestDelayMs, cmd_ARCHIVE_RANGE);
        } else if (FTimeRequestOn) {
            FTimeRequestOn = false;
            LogInfo(kUnit, QStringLiteral("get_arch_ranges"), QStringLiteral("Recive request value of archive ranges"));
            const TArch_time_ranges copy = req_result;
            ev.add([this, copy]() {
                if (FTransfer.onReciveRanges)
                    FTransfer.onReciveRanges(copy);
            });
        }
        break;
    }
    case svc::REP_ARCH_TIME:
    case svc::REP_JOUR_TIME: {
        const TTime_Interval range = svc::decode_interval(payload, size);
        if (range.time_from == -1) {
            armRequestTimer(kRequestDelayMs, code == svc::REP_ARCH_TIME ? cmd_ARCHIVE_TIME : cmd_JOURNAL_TIME);
        } else if (FTimeRequestOn) {
            FTimeRequestOn = false;
            LogInfo(kUnit, QStringLiteral("get_arch_time_range"),
                code == svc::REP_ARCH_TIME ? QStringLiteral("Recive request value of archive time")
                                           : QStringLiteral("Recive request value of journal time"));
            ev.add([this, range]() {
                if (FTransfer.onReciveRange)
                    FTransfer.onReciveRange(range);
            });
        }
        break;
    }
    case svc::REP_ARCH_BUILD:
    case svc::REP_JOUR_BUILD: {
        const QString what = archive ? QStringLiteral("archive") : QStringLiteral("journal");
        const QString routine
            = archive ? QStringLiteral("get_arch_data_result") : QStringLiteral("get_jour_data_result");
        if (svc::payload_accepted(payload, size)) {
            FLoadSessionOn = true;
            LogInfo(kUnit, routine,
                QStringLiteral("Recive request result of building temp ") + what + QStringLiteral(" file"));
            FProgressValue = 0;
            FProgress_step
                = archive ? (FDataPointer ? svc::archive_progress_step(*FDataPointer) : 1) : kJournalProgressStep;
            FProgressCaption = svc::building_caption();
            raiseCaption(FProgressCaption);
            FPkNum = 0;
            FReSendQuery = false;
            armRequestTimer(kRequestDelayMs, archive ? cmd_ARCHIVE_DATA : cmd_JOURNAL_DATA);
        } else {
            FPkNum = 0;
            FTmpFile.close();
            LogError(kUnit, routine,
                QStringLiteral("Failed to recive request result of building temp ") + what + QStringLiteral(" file"));
            raiseError(archive ? err_ARCHIVER_CONNECTION : err_JOURNALER_CONNECTION);
        }
        break;
    }
    case svc::REP_ARCH_PACKAGE:
    case svc::REP_JOUR_PACKAGE: {
        if (!FLoadSessionOn)
            break;
        const std::int32_t number = svc::payload_number(payload, size);
        if (tmpWriteData(payload, size)) {
            FPkNum = number;
            ++FRecivePkgCount;
            const int progress = int(FPkNum / std::max<std::int32_t>(1, FProgress_step));
            if (progress != FProgressValue) {
                FProgressValue = progress;
                raiseProgress(progress);
            }
            if (FProgressCaption != svc::transfer_caption()) {
                FProgressCaption = svc::transfer_caption();
                raiseCaption(FProgressCaption);
            }
        } else if (FReSendQuery) {
            FRecivePkgCount = 0;
            QueueCommand c;
            c.Priority = kPriorityCyclic;
            c.Index = std::uint8_t(FCurExportDev.index);
            c.Id = std::uint8_t(FCurExportDev.address);
            c.BaundRate = std::uint8_t(FCurExportDev.boundrate);
            c.Command = archive ? svc::REQ_ARCH_PACKAGES : svc::REQ_JOUR_PACKAGES;
            FQueue.Enqueue(c);
        }
        if (FRecivePkgCount >= kBatch) {
            FRecivePkgCount = 0;
            QueueCommand c;
            c.Priority = kPriorityCyclic;
            c.Index = std::uint8_t(FCurExportDev.index);
            c.Id = std::uint8_t(FCurExportDev.address);
            c.BaundRate = std::uint8_t(FCurExportDev.boundrate);
            c.Command = archive ? svc::REQ_ARCH_PACKAGES : svc::REQ_JOUR_PACKAGES;
            FQueue.Enqueue(c);
        }
        break;
    }
    case svc::REP_ARCH_NOT_READY:
    case svc::REP_JOUR_NOT_READY:
        if (FProgressValue == 0) {
            const QString next = svc::next_caption_dots(FProgressCaption);
            if (next != FProgressCaption) {
                FProgressCaption = next;
                raiseCaption(next);
            }
        }
        armRequestTimer(kRequestDelayMs, archive ? cmd_ARCHIVE_DATA : cmd_JOURNAL_DATA);
        break;
    case svc::REP_ARCH_COMPLETE:
    case svc::REP_JOUR_COMPLETE:
        if (FLoadSessionOn && FReSendQuery) {
            // The batch ended with "complete" after a package that was not written: the
            // file is not whole. The repeated package request is queued already; its
            // batch brings the rest and "complete" once more.
            LogError(kUnit, archive ? QStringLiteral("get_arch_complit_cmd") : QStringLiteral("get_jour_complit_cmd"),
                QStringLiteral("Complete before pkg = %1 was written, request it again").arg(FPkNum + 1));
        } else if (FLoadSessionOn) {
            complete(archive, ev);
        }
        break;
    case svc::REP_ARCH_CANCELLED:
    case svc::REP_JOUR_CANCELLED:
        cancelled(archive);
        break;
    default:
        break; // codes the line does not know are ignored
    }
}

bool TRS_Thread::tmpWriteData(const std::uint8_t* payload, int size)
{
    if (!FTmpFile.isOpen() || size < 8)
        return false;
    const std::int32_t number = svc::payload_number(payload, size);
    if (number == FPkNum + 1) {
        if (!FTmpFile.write(reinterpret_cast<const char*>(payload + 8), size - 8))
            return false;
        FReSendQuery = false;
        return true;
    }
    LogError(kUnit, QStringLiteral("TmpWriteData"),
        QStringLiteral("Wrong pkg num: FPkNum = %1lnum = %2").arg(FPkNum).arg(number));
    if (!FReSendQuery) {
        LogError(kUnit, QStringLiteral("TmpWriteData"), QStringLiteral("Resend query for pkg = %1").arg(FPkNum));
        FReSendQuery = true;
    }
    return false;
}

void TRS_Thread::complete(bool archive, Pending& ev)
{
    // under myCrSection, on the line's thread
    FLoadSessionOn = false;
    LogInfo(kUnit, archive ? QStringLiteral("get_arch_complit_cmd") : QStringLiteral("get_jour_complit_cmd"),
        archive ? QStringLiteral("Download temp archive file DONE")
                : QStringLiteral("Download temp journal file DONE"));
    const QString name = FTmpFile.name();
    FTmpFile.close();
    // the events go out in this order once the lock is released
    ev.add([this, archive]() {
        if (FTransfer.onReciveProgress)
            FTransfer.onReciveProgress(archive ? 70 : 40);
    });
    if (archive)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const QString dest = name + QStringLiteral(".tdb");
    LogInfo(kUnit, QStringLiteral("uncompress_tmp_file"),
        QStringLiteral("FTmpName = [") + name + QStringLiteral("], dest_db = [") + dest + QStringLiteral("]"));
    QString why;
    if (!transfer::UnCompressFile(name, dest, &why, FInflateBound)) {
        // a damaged file ends the transfer as a failure, with no database left behind
        LogError(kUnit, QStringLiteral("uncompress_tmp_file"), why);
        const TReciveErrorCod e = archive ? err_ARCHIVER_CONNECTION : err_JOURNALER_CONNECTION;
        ev.add([this, e]() {
            if (FTransfer.onReciveError)
                FTransfer.onReciveError(e);
        });
        return;
    }
    LogInfo(kUnit, QStringLiteral("uncompress_tmp_file"), QStringLiteral("Uncompress temp file"));
    FProgressCaption = svc::converting_caption();
    const QString caption = FProgressCaption;
    ev.add([this, archive, caption]() {
        if (FTransfer.onReciveProgress)
            FTransfer.onReciveProgress(archive ? 80 : 50);
        if (FTransfer.onRecivePrCaption)
            FTransfer.onRecivePrCaption(caption);
        if (FTransfer.onReciveFile)
            FTransfer.onReciveFile();
    });
}

void TRS_Thread::cancelled(bool archive)
{
    // under myCrSection, on the line's thread
    const QString name = FTmpFile.name();
    if (archive) {
        LogInfo(kUnit, QStringLiteral("get_arch_cancel_exp_result"), QStringLiteral("Recive arch cancel exp result"));
        LogInfo(kUnit, QStringLiteral("get_arch_cancel_exp_result"), QStringLiteral("FTmpName = ") + name);
    }
    FLoadSessionOn = false;
    const QString routine
        = archive ? QStringLiteral("get_arch_cancel_exp_result") : QStringLiteral("get_jour_cancel_exp_result");
    if (!name.isEmpty() && QFileInfo::exists(name)) {
        FTmpFile.close();
        LogInfo(kUnit, routine, QStringLiteral("close tmp file: ") + name);
        if (QFile::remove(name))
            LogInfo(kUnit, routine, QStringLiteral("Delete temp file: ") + name);
        else
            LogWarning(kUnit, routine, QStringLiteral("Failed to delete temp file: ") + name);
    }
}
