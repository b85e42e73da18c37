#include "device/rs_line.h"

#include "device/line_devices.h"
#include "device/serial_ports.h"
#include "device/service_protocol.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/text_format.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <type_traits>

using namespace velomark;

namespace {

const QString kUnit = QStringLiteral("RSThread");

constexpr std::uint8_t kPriorityCyclic = 1;
constexpr std::uint8_t kPriorityInfo = 3;
constexpr int kBatch = 8; // packages the recorder sends for one package request on this line
// the line's deadlines
constexpr int kResponseTimer = 1; // until the first byte of a reply
constexpr int kCompletionTimer = 2; // until the reply's frame is whole
constexpr int kPollingTimer = 100; // + slot: each recorder's polling period
constexpr int kRequestTimer = 1000; // + slot: its session's request timer (the transfer's next step)
const QString kSpeedError = QStringLiteral(" ; Ошибка при смене скорости порта");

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

TRS_Thread::TRS_Thread(std::uint8_t PortNum, std::uint8_t BoundRate, const QString& portPath)
    : FPortNum(PortNum)
    , FPortName(portPath.isEmpty() ? velomark::device::serial_port_path(PortNum) : portPath)
{
    FBaudRate = baudOf(BoundRate);
    auto probe = newDevice(0);
    probe->FPortNum = PortNum;
    probe->FBaundRate = BoundRate;
    DeviceArr.push_back(std::move(probe));

    FLoop.setWatch([this]() { return FPort.fd(); }, [this]() { return onBytes(); });
    FLoop.start();
    runOnLine([this]() {
        if (!openPort()) {
            std::lock_guard lock(myCrSection);
            FExceptionMsg += QStringLiteral("  Ошибка открытия порта");
        }
    });
}

TRS_Thread::~TRS_Thread()
{
    runOnLine([this]() {
        FQueue.ClearQueue();
        for (auto& d : DeviceArr) {
            if (d->session->tmpOpen())
                d->session->TmpFileClose();
        }
        if (Connected())
            closePort();
    });
    FLoop.stop(); // its deadlines go with it
}

void TRS_Thread::runOnLine(const std::function<void()>& fn) const
{
    FLoop.call(fn);
}

void TRS_Thread::postToLine(std::function<void()> fn) const
{
    FLoop.post(std::move(fn));
}

void TRS_Thread::startTimer(int key, int ms, bool periodic, std::function<void()> onTick)
{
    // arming a deadline again replaces it: a tick of the earlier turn never runs
    if (periodic)
        FLoop.armPeriodic(key, std::chrono::milliseconds(ms), std::move(onTick));
    else
        FLoop.arm(key, std::chrono::milliseconds(ms), std::move(onTick));
}

void TRS_Thread::stopTimer(int key)
{
    FLoop.disarm(key);
}

void TRS_Thread::fire(Pending& ev)
{
    for (auto& f : ev.events)
        f();
    ev.events.clear();
}

// A device's session runs its handlers on the line's thread, under myCrSection while a
// reply changes what the getters read; what it raises is kept and fired once the lock
// is released.
std::unique_ptr<TDevRS485> TRS_Thread::newDevice(int slot)
{
    auto d = std::make_unique<TDevRS485>();
    d->FIndex = slot;
    d->session = std::make_unique<TServiceSession>(kUnit, ServiceLine::Serial);
    TServiceSession& s = *d->session;
    // The session's request timer is a deadline of the line's loop; when it runs out the
    // session queues its request for the device being exported from.
    s.startRequestTimer = [this, slot, &s](int ms, TRequest_cmd) {
        startTimer(kRequestTimer + slot, ms, false, [&s]() { s.requestTimerFired(); });
    };
    s.queueRequest = [this](std::uint8_t code) { queueTransfer(code); };
    s.onPackage = [this, &s](bool written) { countPackage(s, written); };
    // The transfer's reports wait until the lock is released; the events they call are
    // bound once on the line's thread, before any request is sent.
    using Events = velomark::device::TransferEvents;
    const auto later = [this](auto Events::*event) {
        return [this, event](auto... args) {
            FSessionEvents.push_back([this, event, args...]() {
                if (const auto& raise = FRecorders.transfer.*event)
                    raise(args...);
            });
        };
    };
    s.events.onReciveError = later(&Events::onReciveError);
    s.events.onReciveRanges = later(&Events::onReciveRanges);
    s.events.onReciveRange = later(&Events::onReciveRange);
    s.events.onReciveProgress = later(&Events::onReciveProgress);
    s.events.onRecivePrCaption = later(&Events::onRecivePrCaption);
    s.events.onReciveFile = later(&Events::onReciveFile);
    return d;
}

TServiceSession* TRS_Thread::sessionAt(int slot) const
{
    return slot >= 0 && std::size_t(slot) < DeviceArr.size() ? DeviceArr[std::size_t(slot)]->session.get() : nullptr;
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
    runOnLine([&]() {
        FInterval = responseMs;
        FReadTime = completionMs;
    });
}

// ---- devices ----

int TRS_Thread::CountOfDevice() const
{
    std::lock_guard lock(myCrSection);
    return int(DeviceArr.size());
}

void TRS_Thread::requestTestDeviceInf(std::uint8_t address, std::uint8_t baund_rate, std::int16_t dev_type)
{
    runOnLine([&]() {
        std::lock_guard lock(myCrSection);
        TDevRS485& probe = *DeviceArr.front();
        probe.FIndex = 0;
        probe.FAddress = address;
        probe.FBaundRate = baund_rate;
        probe.FDeviceType = dev_type;
    });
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
    runOnLine([&]() {
        std::lock_guard lock(myCrSection);
        const QString refusal = rs_add_device_refusal(FPortNum, DeviceArr, dSettings);
        if (!refusal.isEmpty()) {
            FExceptionMsg = refusal;
            return;
        }
        slot = int(DeviceArr.size());
        auto d = newDevice(slot);
        d->FAddress = dSettings.Address;
        d->FPortNum = dSettings.PortNum;
        d->FBaundRate = dSettings.BaundRate;
        d->FPeriod = dSettings.Period;
        d->FDeviceType = dSettings.DeviceType;
        // the settings read during the test
        d->session->presetDevice(DeviceArr.front()->session->gChanSett(), FDevInf);
        DeviceArr.push_back(std::move(d));
    });
    if (slot < 0)
        return -1;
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
    runOnLine([&]() {
        std::lock_guard lock(myCrSection);
        if (slot >= 0 && std::size_t(slot) < DeviceArr.size()) {
            DeviceArr[std::size_t(slot)]->FDeviceID = id;
            DeviceArr[std::size_t(slot)]->session->setDeviceID(id);
        }
    });
}

std::int16_t TRS_Thread::deviceID(int slot) const
{
    return atSlot(slot, [](const TDevRS485& d) { return d.FDeviceID; });
}

velomark::device::TServiceValues TRS_Thread::values(int slot) const
{
    return atSlot(
        slot, [](const TDevRS485& d) -> const auto& { return d.session->values(); });
}

TChannelSettingsArray TRS_Thread::settings(int slot) const
{
    return atSlot(
        slot, [](const TDevRS485& d) -> const auto& { return d.session->gChanSett(); });
}

int TRS_Thread::settingsApplied(int slot) const
{
    return atSlot(slot, [](const TDevRS485& d) { return d.session->settingsApplied(); });
}

QString TRS_Thread::serial(int slot) const
{
    return atSlot(slot, [](const TDevRS485& d) { return d.session->gSerial(); });
}

void TRS_Thread::StartReading(int slot)
{
    postToLine([this, slot]() { startPolling(slot); });
}

void TRS_Thread::startPolling(int slot)
{
    if (slot < 1 || std::size_t(slot) >= DeviceArr.size())
        return;
    const int period = std::max(1, int(DeviceArr[std::size_t(slot)]->FPeriod));
    // a restart replaces the running timer
    startTimer(kPollingTimer + slot, period, true, [this, slot]() { pollingTick(slot); });
}

void TRS_Thread::pollingTick(int slot)
{
    const TDevRS485& dev = *DeviceArr.at(std::size_t(slot));
    QueueCommand c;
    c.Priority = kPriorityCyclic;
    c.Index = std::uint8_t(slot);
    c.Id = dev.FAddress;
    c.Command = svc::REQ_VALUES;
    c.BaundRate = dev.FBaundRate;
    addQueryToLine(c);
}

void TRS_Thread::StopReading(int slot)
{
    postToLine([this, slot]() {
        if (slot >= 1)
            stopTimer(kPollingTimer + slot);
    });
}

void TRS_Thread::GetDeviceInf(int index)
{
    postToLine([this, index]() {
        if (index < 0 || std::size_t(index) >= DeviceArr.size())
            return;
        const TDevRS485& d = *DeviceArr[std::size_t(index)];
        QueueCommand c;
        c.Priority = kPriorityInfo;
        c.Index = std::uint8_t(index);
        c.Id = d.FAddress;
        c.BaundRate = d.FBaundRate;
        QueueCommand serialReq = c;
        serialReq.Command = svc::REQ_SERIAL;
        QueueCommand settingsReq = c;
        settingsReq.Command = svc::REQ_SETTINGS;
        addQueryToLine(serialReq);
        addQueryToLine(settingsReq);
    });
}

void TRS_Thread::bindEvents(velomark::device::RecorderEvents recorders, velomark::device::TestSlotEvents test)
{
    runOnLine([&]() {
        FRecorders = std::move(recorders);
        FTest = std::move(test);
    });
}

namespace {

// One recorder on a line, as its owner drives it.
class RsSlot final : public velomark::device::RecorderSource {
public:
    RsSlot(TRS_Thread& line, int slot)
        : line_(line)
        , slot_(slot)
    { }
    TConnection_regim kind() const override { return R_VELOWORKER_485; }
    void setDeviceID(std::int16_t id) override { line_.setDeviceID(slot_, id); }
    void startPolling() override { line_.StartReading(slot_); }
    void stopPolling() override { line_.StopReading(slot_); }
    TChannelSettingsArray settings() const override { return line_.settings(slot_); }
    bool transfers() const override { return true; }
    void SendRequestOfRange(TRequest_cmd cmd) override { line_.SendRequestOfRange(cmd, slot_); }
    void SendRequestOfData(TRequest_cmd cmd, const Tparams_for_arch_data_export* params, qint64 inflateBound) override
    {
        line_.setInflateBound(inflateBound);
        line_.SetWorkExpParams(params);
        line_.SendRequestOfData(cmd);
    }
    void SendCancelState(TRequest_cmd cmd) override { line_.SendCancelState(cmd); }

private:
    TRS_Thread& line_;
    const int slot_;
};

} // namespace

std::unique_ptr<velomark::device::RecorderSource> TRS_Thread::recorder(int slot)
{
    if (slot < 1 || slot >= CountOfDevice())
        return nullptr;
    return std::make_unique<RsSlot>(*this, slot);
}

// ---- the transfer, asked for by the owner ----

void TRS_Thread::SendRequestOfRange(TRequest_cmd cmd_type, int dev_id)
{
    const std::int16_t code = TServiceSession::rangeRequest(cmd_type);
    if (code == 0)
        return;
    postToLine([this, code, dev_id]() {
        if (dev_id < 0 || std::size_t(dev_id) >= DeviceArr.size())
            return;
        const TDevRS485& d = *DeviceArr[std::size_t(dev_id)];
        FCurExportDev = { dev_id, d.FAddress, d.FBaundRate };
        queueTransfer(code);
    });
}

void TRS_Thread::SetWorkExpParams(const Tparams_for_arch_data_export* pData)
{
    postToLine([this, pData]() { FDataPointer = pData; });
}

void TRS_Thread::SendRequestOfData(TRequest_cmd cmd_type)
{
    const std::int16_t code = TServiceSession::dataRequest(cmd_type);
    if (code == 0)
        return;
    postToLine([this, code]() {
        TServiceSession* s = sessionAt(FCurExportDev.index);
        if (!FDataPointer || !s)
            return;
        s->SetWorkExpParams(FDataPointer);
        s->setInflateBound(FInflateBound);
        if (!s->TmpFileOpen())
            return;
        queueTransfer(code);
    });
}

void TRS_Thread::SendCancelState(TRequest_cmd cmd_type)
{
    const std::int16_t code = TServiceSession::cancelRequest(cmd_type);
    if (code == 0)
        return;
    postToLine([this, code]() {
        // the export's device asks for its ranges or time range no more
        if (TServiceSession* s = sessionAt(FCurExportDev.index))
            s->cancelTimeRequest();
        queueTransfer(code);
    });
}

void TRS_Thread::setInflateBound(qint64 bytes)
{
    postToLine([this, bytes]() { FInflateBound = bytes; });
}

void TRS_Thread::queueTransfer(std::int16_t code)
{
    QueueCommand c;
    c.Priority = kPriorityCyclic;
    c.Index = std::uint8_t(FCurExportDev.index);
    c.Id = std::uint8_t(FCurExportDev.address);
    c.BaundRate = std::uint8_t(FCurExportDev.boundrate);
    c.Command = code;
    if (isPackageRequest(code))
        FRecivePkgCount = 0;
    addQueryToLine(c);
}

// ---- requests on the wire ----

void TRS_Thread::addQueryToLine(const QueueCommand& cmd)
{
    Pending ev;
    FQueue.Enqueue(cmd);
    if (FThBusy)
        return;
    LogInfo(kUnit, QStringLiteral("AddQueryToLine"), QStringLiteral("Send query from line - thread is not busy"));
    sendNext(ev);
    fire(ev);
}

void TRS_Thread::sendNext(Pending& ev)
{
    if (FThBusy)
        return;
    do {
        if (!FQueue.Dequeue(FcurCommand)) {
            LogError(kUnit, QStringLiteral("SendQuery"), QStringLiteral("failed to dequeue command"));
            return;
        }
        // a package request that outlived its transfer (the file is complete, or the
        // transfer cancelled) is dropped: the recorder would be asked again and again
    } while (isPackageRequest(FcurCommand.Command)
        && !(sessionAt(FcurCommand.Index) && sessionAt(FcurCommand.Index)->loading()));
    const std::int16_t code = FcurCommand.Command;
    const std::uint32_t baud = baudOf(FcurCommand.BaundRate);
    bool reopen = false;
    if (baud != 0 && baud != FBaudRate) {
        std::lock_guard lock(myCrSection); // gBaudRate() reads it
        FBaudRate = baud;
        reopen = true;
    }
    FThBusy = true;
    if (reopen && FPort.isOpen() && !FPort.setBaud(baud)) {
        // the message tells of the failure once, however many requests meet it
        std::lock_guard lock(myCrSection);
        if (!FExceptionMsg.endsWith(kSpeedError))
            FExceptionMsg += kSpeedError;
    }
    (void)ev;
    sendRequest(code);
}

void TRS_Thread::sendRequest(std::int16_t code)
{
    const TServiceSession* s = sessionAt(FcurCommand.Index);
    const QByteArray frame = svc::request_frame(std::uint8_t(code), FDataPointer, s ? s->pkNum() : 0);
    if (isPackageRequest(code))
        FRecivePkgCount = 0; // packages are counted from the last package request, repeats included
    FBatchFrames = 0;
    FReadFlag = false;
    FthTimerFlag = false;
    FthReadFlag = false;
    stopTimer(kCompletionTimer);
    reader_.clear(); // bytes of an earlier exchange are not this reply
    if (FPort.isOpen()) {
        FPort.purge();
        FPort.writeAll(reinterpret_cast<const std::uint8_t*>(frame.constData()), std::size_t(frame.size()));
    }
    startResponseTimer();
}

void TRS_Thread::startResponseTimer()
{
    startTimer(kResponseTimer, FInterval, false, [this]() { onResponseTimeout(); });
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
        FReadFlag = true;
        stopTimer(kResponseTimer);
        if (!FthReadFlag) {
            FthReadFlag = true;
            FthTimerFlag = true;
            startTimer(kCompletionTimer, FReadTime, false, [this]() { onCompletionTimeout(); });
        }
        reader_.append(piece, std::size_t(n));
        while (reader_.next()) {
            stopTimer(kCompletionTimer);
            FthReadFlag = false;
            // the payload is copied out: a dispatch may send the next request, which clears the reader
            const std::vector<std::uint8_t> payload(reader_.payload(), reader_.payload() + reader_.data_size());
            onFrame(payload.data(), int(payload.size()));
        }
    }
    return any;
}

void TRS_Thread::onResponseTimeout()
{
    // Bytes that arrived with the time-out are looked at first: a reply already here is
    // not purged as missed.
    const std::uint64_t turn = FLoop.turn(kResponseTimer);
    onBytes();
    if (FLoop.turn(kResponseTimer) != turn)
        return;
    if (FReadFlag || !FThBusy)
        return; // bytes are arriving (the completion time-out covers the rest), or nothing is asked
    FPort.purge();
    reader_.clear();
    Pending ev;
    missedReply(ev);
    fire(ev);
}

void TRS_Thread::onCompletionTimeout()
{
    const std::uint64_t turn = FLoop.turn(kCompletionTimer);
    onBytes(); // the rest of the frame may have come with the time-out
    if (FLoop.turn(kCompletionTimer) != turn || !FthReadFlag)
        return;
    FPort.purge();
    reader_.clear();
    FthReadFlag = false;
    FthTimerFlag = false;
    LogWarning(kUnit, QStringLiteral("DoReadError"), QStringLiteral("Time out of reading"));
    if (!FThBusy)
        return; // stray bytes while nothing was asked
    Pending ev;
    missedReply(ev);
    fire(ev);
}

void TRS_Thread::missedReply(Pending& ev)
{
    FThBusy = false;
    const QueueCommand cmd = FcurCommand;
    if (FReadCFG) {
        // a settings block cut short: the chunks so far are of no use
        FReadCFG = false;
        if (TServiceSession* s = sessionAt(cmd.Index))
            s->cancelSettings();
    }
    if (cmd.Index == 0 && (cmd.Command == svc::REQ_SERIAL || cmd.Command == svc::REQ_SETTINGS)) {
        const QString why = QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора");
        {
            std::lock_guard lock(myCrSection);
            FExceptionMsg = why;
        }
        LogError(kUnit, QStringLiteral("ReadTimeOut"), why);
        LogWarning(kUnit, QStringLiteral("DoErrorReading"), QStringLiteral("Error reading in main thread"));
        ev.add([this, why]() {
            if (FTest.onError)
                FTest.onError(why);
        });
    }
    fire(ev);
    if (cmd.Priority == 1 || cmd.Priority == 2)
        addQueryToLine(cmd); // retried until answered
    else
        sendNext(ev);
}

// ---- replies ----

void TRS_Thread::onFrame(const std::uint8_t* payload, int size)
{
    Pending ev;
    const std::uint8_t code = payload[0];
    QueueCommand cur;
    bool keepBusy = false;
    // the test slot's reply, or a recorder's values: raised after the session's events
    velomark::device::DeviceValues values;
    double loopValue = 0;
    bool delivered = false;
    stopTimer(kResponseTimer); // the reply is here
    FThBusy = false;
    cur = FcurCommand;
    TServiceSession* dev = sessionAt(cur.Index);
    if (dev) {
        // the reply changes what the getters read: the values, settings, serial number
        std::lock_guard lock(myCrSection);
        dev->dispatch(payload, size); // the replies to a slot's requests are its device's
        if (code == svc::REP_SERIAL)
            FDevInf.Serial = dev->gDeviceInf().Serial; // the line's last serial number
    }
    for (auto& f : FSessionEvents)
        ev.add(std::move(f));
    FSessionEvents.clear();
    {
        // the line's own state, its thread's alone
        if (code == svc::REP_SETTINGS) // more chunks follow until chunk 1
            FReadCFG = dev && svc::payload_number(payload, size) != 1;
        if (code == svc::REP_SETTINGS && FReadCFG) {
            FThBusy = true; // more chunks follow and nothing else may be sent
            keepBusy = true;
        }
        const bool packageReply = code == svc::REP_ARCH_PACKAGE || code == svc::REP_JOUR_PACKAGE;
        const bool packageRequest = isPackageRequest(cur.Command);
        if (packageReply && packageRequest && dev && dev->loading() && ++FBatchFrames < kBatch) {
            // The rest of the batch is still coming: the line stays held, whatever waits in
            // the queue (a value request, the repeat after a wrong number), so that nothing
            // is written over the recorder's answer and no purge cuts it short.
            FThBusy = true;
            keepBusy = true;
        }
        if (keepBusy) {
            FReadFlag = false;
        } else if (cur.Index == 0) {
            ev.add([this, inf = FDevInf]() {
                if (FTest.onDeviceInf)
                    FTest.onDeviceInf(inf);
            });
        } else if (cur.Command == svc::REQ_VALUES && dev) {
            delivered = takeValues(cur.Index, values, loopValue);
        }
    }
    if (keepBusy) {
        startResponseTimer();
        fire(ev);
        return;
    }
    fire(ev);
    if (delivered && FRecorders.onValues)
        FRecorders.onValues(values, loopValue);
    const bool cfg = FReadCFG;
    if (!cfg)
        FThBusy = false;
    if (!cfg) {
        sendNext(ev);
        fire(ev);
    }
}

bool TRS_Thread::takeValues(int slot, velomark::device::DeviceValues& v, double& loopValue)
{
    TDevRS485& d = *DeviceArr[std::size_t(slot)];
    v.deviceID = d.FDeviceID;
    v.kind = R_VELOWORKER_485;
    v.values = d.session->values();
    if (d.session->settingsApplied() != d.settingsRaised) {
        d.settingsRaised = d.session->settingsApplied();
        v.settings = std::make_shared<const TChannelSettingsArray>(d.session->gChanSett());
    }
    // the loop tester follows the line's first registered device, whichever slot delivered
    loopValue = DeviceArr[1]->session->values().gChanValue[1];
    return true;
}

// After every package frame of the device exported from: the recorder sends 8 packages
// for one request on this line, and the next request goes out once 8 have been written.
// A package refused has the request repeated at once from the last package written.
void TRS_Thread::countPackage(const TServiceSession& session, bool written)
{
    const std::int16_t code = session.packageRequest();
    if (written) {
        ++FRecivePkgCount;
    } else if (session.resendQuery()) {
        FRecivePkgCount = 0;
        queuePackages(code);
    }
    if (FRecivePkgCount >= kBatch) {
        FRecivePkgCount = 0;
        queuePackages(code);
    }
}

void TRS_Thread::queuePackages(std::int16_t code)
{
    // the request waits in the queue until the batch is over
    QueueCommand c;
    c.Priority = kPriorityCyclic;
    c.Index = std::uint8_t(FCurExportDev.index);
    c.Id = std::uint8_t(FCurExportDev.address);
    c.BaundRate = std::uint8_t(FCurExportDev.boundrate);
    c.Command = code;
    FQueue.Enqueue(c);
}
