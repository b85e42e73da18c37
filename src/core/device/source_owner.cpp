#include "device/source_owner.h"

#include "foundation/log.h"
#include "foundation/text_format.h"

#include <algorithm>

namespace velomark::device {

namespace {

const QString kUnit = QStringLiteral("BasePanel");

constexpr std::int16_t kRequestValues = 10;

// The recorder of the transfer event being raised on this thread.
thread_local std::int16_t tEventDevice = 0;

// Raises `f` with the recorder of the event set for the listener to read.
template <typename F, typename... Args> void raiseOf(std::int16_t device, const F& f, Args&&... args)
{
    if (!f)
        return;
    const std::int16_t outer = tEventDevice;
    tEventDevice = device;
    f(std::forward<Args>(args)...);
    tEventDevice = outer;
}
constexpr std::uint8_t kRequestSettings = 20;

} // namespace

int source_index(const std::vector<TDeviceID>& devices, std::int16_t deviceID)
{
    int tcpBefore = 0;
    int rsBefore = 0;
    for (const TDeviceID& d : devices) {
        if (d.deviceID == deviceID) {
            if (d.conn_type == R_VELOWORKER_TCP)
                return tcpBefore;
            if (d.conn_type == R_VELOWORKER_485)
                return rsBefore + 1;
            return -1;
        }
        if (d.conn_type == R_VELOWORKER_TCP)
            ++tcpBefore;
        else if (d.conn_type == R_VELOWORKER_485)
            ++rsBefore;
    }
    return -1;
}

TSourceOwner::TSourceOwner(std::shared_ptr<SourceFactory> factory)
    : factory_(std::move(factory))
    , check_value(std::make_unique<TCheck_loop_values>(0, 3601, 1, QStringLiteral("value_test.txt")))
{ }

TSourceOwner::~TSourceOwner()
{
    {
        std::lock_guard lock(stateMutex_);
        designMode_ = true; // sources still delivering while they stop feed nothing
    }
    check_value->writeReport();
    mbSource.clear();
    mbSourceRTU.clear();
    rsSource.clear();
    tcpSource.clear();
}

// ---- registration ----

std::int16_t TSourceOwner::registerDevice(const QString& serial, TConnection_regim conn_type)
{
    TDeviceID d;
    d.Serial = serial;
    d.deviceID = std::int16_t(FAllDevice.size() + 1);
    d.conn_type = conn_type;
    FAllDevice.push_back(d);
    return d.deviceID;
}

const TDeviceID* TSourceOwner::findDevice(std::int16_t deviceID) const
{
    for (const TDeviceID& d : FAllDevice) {
        if (d.deviceID == deviceID)
            return &d;
    }
    return nullptr;
}

ServiceRsLine* TSourceOwner::rsLineOf(std::int16_t deviceID, int& slot) const
{
    for (const auto& line : rsSource) {
        for (int i = 1; i < line->CountOfDevice(); ++i) {
            if (line->deviceID(i) == deviceID) {
                slot = i;
                return line.get();
            }
        }
    }
    slot = -1;
    return nullptr;
}

TransferEvents TSourceOwner::relayEvents(std::function<std::int16_t()> device)
{
    TransferEvents e;
    e.onReciveRange = [this, device](const TTime_Interval& range) {
        std::function<void(const TTime_Interval&, int)> f;
        int type = 0;
        {
            std::lock_guard lock(listenersMutex_);
            f = FUniRange;
            type = FExpDlg.exp_data_type;
        }
        FRangePending = false;
        raiseOf(device(), f, range, type);
    };
    e.onReciveRanges = [this, device](const TArch_time_ranges& ranges) {
        FRangePending = false;
        raiseOf(device(), listener(&TSourceOwner::FUniRanges), ranges);
    };
    e.onReciveFile = [this, device]() {
        FTransferRunning = false; // the file is here: nothing is left to cancel
        raiseOf(device(), listener(&TSourceOwner::FonReciveFile));
    };
    e.onReciveProgress = [this, device](int value) { raiseOf(device(), listener(&TSourceOwner::FUniProgress), value); };
    e.onRecivePrCaption
        = [this, device](const QString& text) { raiseOf(device(), listener(&TSourceOwner::FUniPrCaption), text); };
    // the export dialogs learn of a refused transfer by its silence; a caller without
    // a dialog may listen for it
    e.onReciveError = [this, device](TReciveErrorCod code) {
        FTransferRunning = false;
        FRangePending = false;
        raiseOf(device(), listener(&TSourceOwner::FUniError), code);
    };
    return e;
}

std::int16_t TSourceOwner::transferEventDevice()
{
    return tEventDevice;
}

TSourceOwner::TransferListeners TSourceOwner::exchangeTransferListeners(TransferListeners next)
{
    std::lock_guard lock(listenersMutex_);
    std::swap(FUniRange, next.FUniRange);
    std::swap(FUniRanges, next.FUniRanges);
    std::swap(FonReciveFile, next.FonReciveFile);
    std::swap(FUniProgress, next.FUniProgress);
    std::swap(FUniPrCaption, next.FUniPrCaption);
    std::swap(FUniError, next.FUniError);
    return next;
}

std::int16_t TSourceOwner::AddmbSource(
    const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial)
{
    std::unique_ptr<ModbusTcpSource> source = factory_->makeModbusSource(Host, Port);
    if (!source)
        return 0;
    ModbusTcpSource* s = source.get();
    mbSource.push_back(std::move(source));
    const std::int16_t id = registerDevice(fuSerial, R_MODBUS_TCP);
    s->setDeviceID(id);
    s->start(Period, [this, s, id]() {
        DeviceValues v;
        v.deviceID = id;
        v.kind = R_MODBUS_TCP;
        const TModbusValues m = s->values();
        std::copy(m.gChanValue.begin(), m.gChanValue.end(), v.values.gChanValue.begin());
        distribute(v, v.values.gChanValue[1]);
    });
    return id;
}

std::int16_t TSourceOwner::AddtcpSource(
    const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial)
{
    std::unique_ptr<ServiceTcpSource> source = factory_->makeTcpSource(Host, Port);
    if (!source)
        return 0;
    ServiceTcpSource* s = source.get();
    tcpSource.push_back(std::move(source));
    const std::int16_t id = registerDevice(fuSerial, R_VELOWORKER_TCP);
    s->setDeviceID(id);
    s->bindEvents(
        [this, s, id](int command) {
            // The settings, range and package replies bring no values: the live area and
            // the tester would see a set of zeros or a repeat of the last set.
            if (command != kRequestValues)
                return;
            DeviceValues v;
            v.deviceID = id;
            v.kind = R_VELOWORKER_TCP;
            v.values = s->values();
            distribute(v, v.values.gChanValue[1]);
        },
        relayEvents([id] { return id; }));
    s->SendState(kRequestSettings);
    s->StartReading(Period);
    return id;
}

template <typename Line, typename Make, typename Bind>
int TSourceOwner::lineOnPort(std::vector<std::unique_ptr<Line>>& lines, std::uint8_t PortNum, Make make, Bind bind)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i]->gPortNum() == PortNum)
            return int(i);
    }
    std::unique_ptr<Line> line = make();
    if (!line)
        return -1;
    if (!line->gExceptionMsg().isEmpty()) {
        std::lock_guard lock(stateMutex_);
        FExceptionMsg_ = line->gExceptionMsg();
        return -1;
    }
    bind(line.get());
    lines.push_back(std::move(line));
    return int(lines.size() - 1);
}

int TSourceOwner::Add_rsSource(std::uint8_t PortNum, std::uint8_t BaundRate)
{
    return lineOnPort(
        rsSource, PortNum, [&] { return factory_->makeRsLine(PortNum, BaundRate); },
        [this](ServiceRsLine* l) {
            l->bindEvents([this, l](int slot, int command) { onRsNewData(l, slot, command); },
                [this, l](int slot) { onLineError(l->gExceptionMsg(), slot); },
                relayEvents([this, l]() -> std::int16_t {
                    std::lock_guard lock(listenersMutex_);
                    for (const auto& [line, device] : FLineExportDevice)
                        if (line == l)
                            return device;
                    return 0;
                }));
        });
}

int TSourceOwner::AddmbSourceRTU(std::uint8_t PortNum, std::uint8_t BaundRate)
{
    return lineOnPort(
        mbSourceRTU, PortNum, [&] { return factory_->makeModbusRtuLine(PortNum, BaundRate); },
        [this](
            ModbusRtuLine* l) { l->bindErrorReading([this, l](int slot) { onLineError(l->gExceptionMsg(), slot); }); });
}

void TSourceOwner::AskDeviceInf(int mbSource_, std::uint8_t fuAddress, std::uint8_t fuBaundRate, std::int16_t fuDevType)
{
    if (mbSource_ < 0 || std::size_t(mbSource_) >= mbSourceRTU.size())
        return;
    mbSourceRTU[std::size_t(mbSource_)]->requestTestDeviceInf(fuAddress, fuBaundRate, fuDevType);
}

void TSourceOwner::requestRSDeviceInf(
    int SourceId, std::uint8_t fuAddress, std::uint8_t fuBaundRate, std::int16_t fuDevType)
{
    if (SourceId < 0 || std::size_t(SourceId) >= rsSource.size())
        return;
    rsSource[std::size_t(SourceId)]->requestTestDeviceInf(fuAddress, fuBaundRate, fuDevType);
}

template <typename Line> void TSourceOwner::clearTestLines(std::vector<std::unique_ptr<Line>>& lines)
{
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [](const auto& l) { return l->CountOfDevice() <= 1; }), lines.end());
}

template <typename Line>
std::int16_t TSourceOwner::saveTestDevice(std::vector<std::unique_ptr<Line>>& lines, std::uint8_t PortNum,
    std::int32_t fuPeriod, const QString& fuSerial, TConnection_regim conn_type, const QString& logRoutine)
{
    auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l->gPortNum() == PortNum; });
    if (it == lines.end())
        return 0;
    Line* line = it->get();
    RSsettings settings = line->testSlotSettings();
    settings.PortNum = PortNum;
    settings.Period = fuPeriod;
    const int slot = line->AddDevice(settings);
    if (slot < 0) {
        std::lock_guard lock(stateMutex_);
        FExceptionMsg_ = line->gExceptionMsg();
        if (!logRoutine.isEmpty())
            LogError(kUnit, logRoutine, FExceptionMsg_);
        return 0;
    }
    const std::int16_t id = registerDevice(fuSerial, conn_type);
    line->setDeviceID(slot, id);
    if (lines.size() > 1)
        clearTestLines(lines);
    return id;
}

std::int16_t TSourceOwner::SaversSource(std::uint8_t PortNum, std::int32_t fuPeriod, const QString& fuSerial)
{
    return saveTestDevice(rsSource, PortNum, fuPeriod, fuSerial, R_VELOWORKER_485, QStringLiteral("SaversSource"));
}

std::int16_t TSourceOwner::SavembSourceRTU(std::uint8_t PortNum, std::int32_t fuPeriod, const QString& fuSerial)
{
    return saveTestDevice(mbSourceRTU, PortNum, fuPeriod, fuSerial, R_MODBUS_RTU, QString());
}

void TSourceOwner::CloseTestDevice(std::uint8_t PortNum)
{
    auto it = std::find_if(rsSource.begin(), rsSource.end(), [&](const auto& l) { return l->gPortNum() == PortNum; });
    if (it != rsSource.end() && (*it)->CountOfDevice() <= 1)
        rsSource.erase(it);
}

void TSourceOwner::ClearTestRSsource()
{
    clearTestLines(rsSource);
}

void TSourceOwner::ClearTestmbRTU()
{
    clearTestLines(mbSourceRTU);
}

// ---- events from the sources ----

void TSourceOwner::onRsNewData(ServiceRsLine* line, int slot, int command)
{
    if (slot == 0) {
        {
            std::lock_guard lock(stateMutex_);
            FDeviceInf_ = line->gDevInf();
        }
        if (const auto f = listener(&TSourceOwner::FReciveDeviceInf))
            f();
        return;
    }
    if (command != kRequestValues)
        return;
    DeviceValues v;
    v.kind = R_VELOWORKER_485;
    v.values = line->values(slot);
    v.deviceID = line->deviceID(slot);
    // the tester follows the line's first registered device, whichever slot delivered
    distribute(v, line->values(1).gChanValue[1]);
}

void TSourceOwner::onLineError(const QString& message, int slot)
{
    if (slot != 0)
        return;
    {
        std::lock_guard lock(stateMutex_);
        FExceptionMsg_ = message;
    }
    if (const auto f = listener(&TSourceOwner::FReciveError))
        f();
}

void TSourceOwner::distribute(const DeviceValues& v, double testerValue)
{
    {
        std::lock_guard lock(stateMutex_);
        if (designMode_)
            return;
        std::int32_t n = 0;
        if (loopValueFromChannel(testerValue, &n))
            check_value->Check_step(n);
    }
    // A serial device answers its first value request while it is still being
    // registered: until it has its number no panel can show its values.
    if (v.deviceID == 0)
        return;
    if (const auto f = listener(&TSourceOwner::FonNewValues))
        f(v);
}

void TSourceOwner::setDesignMode(bool on)
{
    std::lock_guard lock(stateMutex_);
    designMode_ = on;
}

err_type TSourceOwner::testerCounts() const
{
    std::lock_guard lock(stateMutex_);
    return check_value->counters();
}

TDeviceInf TSourceOwner::FDeviceInf() const
{
    std::lock_guard lock(stateMutex_);
    return FDeviceInf_;
}

QString TSourceOwner::FExceptionMsg() const
{
    std::lock_guard lock(stateMutex_);
    return FExceptionMsg_;
}

TChannelSettingsArray TSourceOwner::channelSettings(std::int16_t deviceID) const
{
    const TDeviceID* d = findDevice(deviceID);
    if (d && d->conn_type == R_VELOWORKER_TCP) {
        const int i = source_index(FAllDevice, deviceID);
        if (i >= 0 && std::size_t(i) < tcpSource.size())
            return tcpSource[std::size_t(i)]->settings();
    }
    int slot = -1;
    if (d && d->conn_type == R_VELOWORKER_485) {
        if (ServiceRsLine* line = rsLineOf(deviceID, slot))
            return line->settings(slot);
    }
    if (!rsSource.empty() && rsSource.front()->CountOfDevice() > 1)
        return rsSource.front()->settings(1);
    return {};
}

// ---- polling ----

void TSourceOwner::setReadingState(bool on)
{
    FReadingState = on;
    for (const auto& s : tcpSource) {
        if (on)
            s->StartReading(s->period());
        else
            s->StopReading();
    }
    for (const auto& line : rsSource) {
        for (int slot = 1; slot < line->CountOfDevice(); ++slot) {
            if (on)
                line->StartReading(slot);
            else
                line->StopReading(slot);
        }
    }
}

void TSourceOwner::StartReadingData()
{
    if (FAllDevice.empty())
        return;
    setReadingState(true);
    LogInfo(QStringLiteral("Unit1"), QStringLiteral("StartReadingData"), QStringLiteral("Start reading data"));
}

void TSourceOwner::StopReadingData()
{
    if (FAllDevice.empty())
        return;
    setReadingState(false);
    LogInfo(QStringLiteral("Unit1"), QStringLiteral("StopReadingData"), QStringLiteral("Stop reading data"));
}

// ---- remote export ----

void TSourceOwner::TimeRange_Remote_Export(std::int16_t device_id, int req_type)
{
    if (FExpDlg.exp_state != EX_OFF)
        return;
    const TDeviceID* d = findDevice(device_id);
    {
        std::lock_guard lock(listenersMutex_);
        FExpDlg.exp_data_type = req_type;
    }
    FExpDlg.exp_conn_type = d ? d->conn_type : R_ERROR;
    FExpDlg.exp_dev_id = device_id;
    if (!d || (req_type != 1 && req_type != 2))
        return;
    const TRequest_cmd cmd = req_type == 1 ? cmd_ARCHIVE_TIME : cmd_JOURNAL_TIME;
    const int index = source_index(FAllDevice, device_id);
    if (d->conn_type == R_VELOWORKER_TCP) {
        if (index < 0 || std::size_t(index) >= tcpSource.size())
            return;
        FRangePending = true;
        tcpSource[std::size_t(index)]->SendRequestOfRange(cmd);
        LogInfo(kUnit, QStringLiteral("TimeRange_Remote_Export"),
            QStringLiteral("Send request of range for ") + data_type_name(req_type)
                + QStringLiteral(" of tcp device sernum = ") + d->Serial.text());
        FExpDlg.serial = d->Serial;
    } else if (d->conn_type == R_VELOWORKER_485) {
        // the device's own line and its slot there
        int slot = -1;
        ServiceRsLine* line = rsLineOf(device_id, slot);
        if (!line)
            return;
        {
            std::lock_guard lock(listenersMutex_);
            auto it = std::find_if(
                FLineExportDevice.begin(), FLineExportDevice.end(), [line](const auto& e) { return e.first == line; });
            if (it == FLineExportDevice.end())
                FLineExportDevice.emplace_back(line, device_id);
            else
                it->second = device_id;
        }
        FRangePending = true;
        line->SendRequestOfRange(cmd, slot);
        LogInfo(kUnit, QStringLiteral("TimeRange_Remote_Export"),
            QStringLiteral("Send request of range for ") + data_type_name(req_type)
                + QStringLiteral(" of rs device sernum = ") + d->Serial.text());
        FExpDlg.serial = d->Serial;
    }
}

void TSourceOwner::SetExportParams(const Tparams_for_arch_data_export& params)
{
    FExpParams = params;
    FRangePending = false;
    LogInfo(kUnit, QStringLiteral("SetExportParams"),
        export_params_text(
            FExpDlg.exp_data_type, params.arch_store_id, params.time_from, params.time_to, params.exp_ch));
    FExpDlg.exp_state = EX_DATA;
    FExpDlg.temp_file_path = params.path;
    const TRequest_cmd cmd = FExpDlg.exp_data_type == 2 ? cmd_JOURNAL_DATA_START : cmd_ARCHIVE_DATA_START;
    if (FExpDlg.exp_conn_type == R_VELOWORKER_TCP) {
        const int index = source_index(FAllDevice, FExpDlg.exp_dev_id);
        if (index < 0 || std::size_t(index) >= tcpSource.size())
            return;
        FTransferRunning = true;
        tcpSource[std::size_t(index)]->setInflateBound(FInflateBound);
        tcpSource[std::size_t(index)]->SetWorkExpParams(&FExpParams);
        tcpSource[std::size_t(index)]->SendRequestOfData(cmd);
    } else if (FExpDlg.exp_conn_type == R_VELOWORKER_485) {
        int slot = -1;
        ServiceRsLine* line = rsLineOf(FExpDlg.exp_dev_id, slot);
        if (!line)
            return;
        FTransferRunning = true;
        line->setInflateBound(FInflateBound);
        line->SetWorkExpParams(&FExpParams);
        line->SendRequestOfData(cmd);
    }
}

void TSourceOwner::Close_recive_data()
{
    const TRequest_cmd cmd = FExpDlg.exp_data_type == 2 ? cmd_JOURNAL_CANCEL : cmd_ARCHIVE_CANCEL;
    if (FExpDlg.exp_conn_type == R_VELOWORKER_TCP) {
        const int index = source_index(FAllDevice, FExpDlg.exp_dev_id);
        if (index >= 0 && std::size_t(index) < tcpSource.size())
            tcpSource[std::size_t(index)]->SendCancelState(cmd);
    } else if (FExpDlg.exp_conn_type == R_VELOWORKER_485) {
        int slot = -1;
        if (ServiceRsLine* line = rsLineOf(FExpDlg.exp_dev_id, slot))
            line->SendCancelState(cmd);
    }
    FTransferRunning = false;
}

void TSourceOwner::CloseRemoteExport()
{
    // Only a transfer still in progress is cancelled: the recorder's confirmation of a
    // cancel deletes the temporary file, which after a finished transfer may already
    // belong to the next download.
    // A request of the ranges (or time range) still unanswered is ended as well: the
    // source would otherwise go on asking for them.
    if ((FExpDlg.exp_state == EX_DATA && FTransferRunning) || (FExpDlg.exp_state == EX_OFF && FRangePending))
        Close_recive_data();
    FRangePending = false;
    FTransferRunning = false;
    FExpDlg.exp_state = EX_OFF;
    {
        std::lock_guard lock(listenersMutex_);
        FExpDlg.exp_data_type = 0;
    }
    FExpDlg.exp_dev_id = 0;
    FExpDlg.temp_file_path.clear();
}

void TSourceOwner::Send_test_pkg_num(std::int32_t pkg_num)
{
    if (FExpDlg.exp_conn_type != R_VELOWORKER_TCP || FExpDlg.exp_data_type != 1)
        return;
    const int index = source_index(FAllDevice, FExpDlg.exp_dev_id);
    if (index >= 0 && std::size_t(index) < tcpSource.size())
        tcpSource[std::size_t(index)]->SendTestRequestForArchPkg(pkg_num);
}

} // namespace velomark::device
