/*
 * Keeps the program's recorders. Each device is numbered in registration order in FAllDevice, and
 * its source is held under that number in FRecorders. Serial lines are held separately in rsSource
 * and mbSourceRTU, one per port, and their saved devices are entered into FRecorders as well.
 * Every source gets the owner's event lambdas, which pass values and transfer reports to the
 * listeners. Listeners and the export type are read under listenersMutex_, and state that other
 * threads read is kept under stateMutex_. The remote export's steps run in order:
 * TimeRange_Remote_Export asks for the range, SetExportParams asks for the data, and
 * Close_recive_data or CloseRemoteExport ends it.
 */
#include "device/source_owner.h"

#include "foundation/log.h"
#include "foundation/text_format.h"

#include <algorithm>

namespace velomark::device {

namespace {

const QString kUnit = QStringLiteral("BasePanel");

// How the export's log names the connection of the device exported from.
QString connectionWord(TConnection_regim kind)
{
    // Every kind other than TCP is logged as "rs".
    return kind == R_VELOWORKER_TCP ? QStringLiteral("tcp") : QStringLiteral("rs");
}

// The recorder of the transfer event being raised on this thread.
thread_local std::int16_t tEventDevice = 0;

// Raises `f` with the recorder of the event set for the listener to read.
template <typename F, typename... Args> void raiseOf(std::int16_t device, const F& f, Args&&... args)
{
    if (!f)
        return;
    // The outer value is restored after the call, so an event raised from inside a listener does
    // not leave the wrong device behind.
    const std::int16_t outer = tEventDevice;
    tEventDevice = device;
    f(std::forward<Args>(args)...);
    tEventDevice = outer;
}

} // namespace

// TCP devices are counted from 0 among the TCP devices before them, and RS-485 devices from 1
// among theirs. Example: [TCP 1, RS 2, TCP 3, RS 4] gives 1 for device 3 and 2 for device 4. Other
// kinds and unknown numbers give -1.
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
        // Set under the lock so that distribute() drops values that sources raise while they are
        // being destroyed.
        designMode_ = true; // sources still delivering while they stop feed nothing
    }
    check_value->writeReport();
    dropRecorders(R_MODBUS_TCP);
    mbSourceRTU.clear();
    // The RS-485 recorders are erased from FRecorders before rsSource clears their lines. Whatever
    // is left in FRecorders goes with the final clear.
    dropRecorders(R_VELOWORKER_485); // a line's recorders before the line
    rsSource.clear();
    FRecorders.clear(); // the TCP sources
}

void TSourceOwner::dropRecorders(TConnection_regim kind)
{
    // erase() returns the next iterator, so no entry is skipped. Null entries stay.
    for (auto it = FRecorders.begin(); it != FRecorders.end();) {
        if (it->second && it->second->kind() == kind)
            it = FRecorders.erase(it);
        else
            ++it;
    }
}

// ---- registration ----

std::int16_t TSourceOwner::registerDevice(const QString& serial, TConnection_regim conn_type)
{
    TDeviceID d;
    d.Serial = serial;
    // Devices are numbered 1, 2, 3… in the order registered. 0 is what the Add and Save functions
    // return on failure.
    d.deviceID = std::int16_t(FAllDevice.size() + 1);
    d.conn_type = conn_type;
    FAllDevice.push_back(d);
    return d.deviceID;
}

int TSourceOwner::countOf(TConnection_regim kind) const
{
    return int(
        std::count_if(FAllDevice.begin(), FAllDevice.end(), [&](const TDeviceID& d) { return d.conn_type == kind; }));
}

const TDeviceID* TSourceOwner::findDevice(std::int16_t deviceID) const
{
    for (const TDeviceID& d : FAllDevice) {
        if (d.deviceID == deviceID)
            return &d;
    }
    return nullptr;
}

RecorderSource* TSourceOwner::recorder(std::int16_t deviceID) const
{
    const auto it = FRecorders.find(deviceID);
    return it == FRecorders.end() ? nullptr : it->second.get();
}

// The i-th TCP source in FRecorders' iteration order. The post-decrement matches when i has
// counted down to 0.
RecorderSource* TSourceOwner::tcpSourceAt(int i) const
{
    for (const auto& [id, source] : FRecorders) {
        if (source && source->kind() == R_VELOWORKER_TCP && i-- == 0)
            return source.get();
    }
    return nullptr;
}

RecorderSource* TSourceOwner::transferSource(std::int16_t deviceID) const
{
    RecorderSource* s = recorder(deviceID);
    // Only sources whose transfers() is true take part in an export. For any other source, the
    // export calls below do nothing.
    return s && s->transfers() ? s : nullptr;
}

RecorderEvents TSourceOwner::recorderEvents()
{
    RecorderEvents r;
    // Each call builds a new set of lambdas bound to this owner; every source and line gets its
    // own.
    r.onValues = [this](const DeviceValues& v, double loopValue) { distribute(v, loopValue); };
    TransferEvents& e = r.transfer;
    e.onReciveRange = [this](std::int16_t device, const TTime_Interval& range) {
        std::function<void(const TTime_Interval&, int)> f;
        int type = 0;
        {
            std::lock_guard lock(listenersMutex_);
            // The listener and the export type are copied together under the lock and raised
            // outside it, so a listener may call back into the owner.
            f = FUniRange;
            type = FExpDlg.exp_data_type;
        }
        // Cleared before the listener runs, so a listener that moves on to SetExportParams or
        // CloseRemoteExport sees no range request pending.
        FRangePending = false;
        raiseOf(device, f, range, type);
    };
    e.onReciveRanges = [this](std::int16_t device, const TArch_time_ranges& ranges) {
        FRangePending = false;
        raiseOf(device, listener(&TSourceOwner::FUniRanges), ranges);
    };
    e.onReciveFile = [this](std::int16_t device) {
        // After this, CloseRemoteExport no longer sends a cancel, whose confirmation would delete
        // the file just received.
        FTransferRunning = false; // the file is here: nothing is left to cancel
        raiseOf(device, listener(&TSourceOwner::FonReciveFile));
    };
    e.onReciveProgress
        = [this](std::int16_t device, int value) { raiseOf(device, listener(&TSourceOwner::FUniProgress), value); };
    e.onRecivePrCaption = [this](std::int16_t device, const QString& text) {
        raiseOf(device, listener(&TSourceOwner::FUniPrCaption), text);
    };
    // the export dialogs learn of a refused transfer by its silence; a caller without
    // a dialog may listen for it
    e.onReciveError = [this](std::int16_t device, TReciveErrorCod code) {
        FTransferRunning = false;
        FRangePending = false;
        raiseOf(device, listener(&TSourceOwner::FUniError), code);
    };
    return r;
}

TestSlotEvents TSourceOwner::testSlotEvents()
{
    TestSlotEvents t;
    t.onDeviceInf = [this](const TDeviceInf& inf) {
        {
            std::lock_guard lock(stateMutex_);
            // Stored before the listener is raised, so a listener that calls FDeviceInf() reads
            // this value.
            FDeviceInf_ = inf;
        }
        if (const auto f = listener(&TSourceOwner::FReciveDeviceInf))
            f();
    };
    t.onError = [this](const QString& why) { onLineError(why); };
    return t;
}

std::int16_t TSourceOwner::transferEventDevice()
{
    return tEventDevice;
}

TSourceOwner::TransferListeners TSourceOwner::exchangeTransferListeners(TransferListeners next)
{
    std::lock_guard lock(listenersMutex_);
    // The owner is itself a TransferListeners. Its part is swapped with `next` under the lock and
    // the old set is returned, so a caller can later put it back.
    std::swap(static_cast<TransferListeners&>(*this), next);
    return next;
}

std::int16_t TSourceOwner::AddmbSource(
    const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial)
{
    std::unique_ptr<RecorderSource> source = factory_->makeModbusSource(Host, Port);
    // A factory that makes no source leaves nothing registered and returns 0.
    if (!source)
        return 0;
    const std::int16_t id = registerDevice(fuSerial, R_MODBUS_TCP);
    RecorderSource* s = (FRecorders[id] = std::move(source)).get();
    // The number is given and the events bound before start(), so the source's first events
    // already carry its number.
    s->setDeviceID(id);
    s->bindEvents(recorderEvents());
    s->start(Period);
    return id;
}

std::int16_t TSourceOwner::AddtcpSource(
    const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial)
{
    std::unique_ptr<RecorderSource> source = factory_->makeTcpSource(Host, Port);
    if (!source)
        return 0;
    const std::int16_t id = registerDevice(fuSerial, R_VELOWORKER_TCP);
    RecorderSource* s = (FRecorders[id] = std::move(source)).get();
    s->setDeviceID(id);
    s->bindEvents(recorderEvents());
    s->start(Period); // its settings first, then its values
    return id;
}

template <typename Make>
int TSourceOwner::lineOnPort(std::vector<std::unique_ptr<SerialLine>>& lines, std::uint8_t PortNum, Make make)
{
    // One line per port: an existing line on the port is reused and its index returned.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i]->gPortNum() == PortNum)
            return int(i);
    }
    std::unique_ptr<SerialLine> line = make();
    if (!line)
        return -1;
    // A line that failed to open is discarded. Its message is kept for FExceptionMsg() and the
    // result is -1.
    if (!line->gExceptionMsg().isEmpty()) {
        std::lock_guard lock(stateMutex_);
        FExceptionMsg_ = line->gExceptionMsg();
        return -1;
    }
    line->bindEvents(recorderEvents(), testSlotEvents());
    lines.push_back(std::move(line));
    // The index is a position in the vector; it shifts when clearTestLines removes an earlier
    // line.
    return int(lines.size() - 1);
}

int TSourceOwner::Add_rsSource(std::uint8_t PortNum, std::uint8_t BaundRate)
{
    return lineOnPort(rsSource, PortNum, [&] { return factory_->makeRsLine(PortNum, BaundRate); });
}

int TSourceOwner::AddmbSourceRTU(std::uint8_t PortNum, std::uint8_t BaundRate)
{
    return lineOnPort(mbSourceRTU, PortNum, [&] { return factory_->makeModbusRtuLine(PortNum, BaundRate); });
}

void TSourceOwner::AskDeviceInf(int mbSource_, std::uint8_t fuAddress, std::uint8_t fuBaundRate, std::int16_t fuDevType)
{
    // An index outside the vector is ignored.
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

void TSourceOwner::clearTestLines(std::vector<std::unique_ptr<SerialLine>>& lines)
{
    // Removes every line whose CountOfDevice() is 0 or 1. The lines after a removed one move down,
    // and so do their indices.
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [](const auto& l) { return l->CountOfDevice() <= 1; }), lines.end());
}

std::int16_t TSourceOwner::saveTestDevice(std::vector<std::unique_ptr<SerialLine>>& lines, std::uint8_t PortNum,
    std::int32_t fuPeriod, const QString& fuSerial, TConnection_regim conn_type, const QString& logRoutine)
{
    auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l->gPortNum() == PortNum; });
    if (it == lines.end())
        return 0;
    SerialLine* line = it->get();
    // The test slot's settings, with the port and period replaced, become the new device's
    // settings.
    RSsettings settings = line->testSlotSettings();
    settings.PortNum = PortNum;
    settings.Period = fuPeriod;
    const int slot = line->AddDevice(settings);
    // On failure nothing is registered. The line's message is kept, and it is logged only when a
    // routine name is given: the Modbus RTU caller passes none.
    if (slot < 0) {
        std::lock_guard lock(stateMutex_);
        FExceptionMsg_ = line->gExceptionMsg();
        if (!logRoutine.isEmpty())
            LogError(kUnit, logRoutine, FExceptionMsg_);
        return 0;
    }
    // Registered only after the slot exists, so a failed AddDevice uses up no device number.
    const std::int16_t id = registerDevice(fuSerial, conn_type);
    line->setDeviceID(slot, id);
    FRecorders[id] = line->recorder(slot); // a line's recorder lives no longer than its line
    // With more than one line open, every line holding at most one device is removed.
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
    // Only an RS-485 line on the port whose CountOfDevice() is at most 1 is closed.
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

void TSourceOwner::onLineError(const QString& message)
{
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
        // The tester counts before the device number is checked, so values from a device still
        // being registered count too.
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
    if (const RecorderSource* s = transferSource(deviceID))
        return s->settings();
    // For a device without a transfer source, the fallback is slot 1 of the first RS-485 line,
    // when that line has more than one device.
    if (!rsSource.empty() && rsSource.front()->CountOfDevice() > 1)
        return rsSource.front()->settings(1);
    return {};
}

// ---- polling ----

void TSourceOwner::setReadingState(bool on)
{
    // Applied to every recorder in FRecorders, whatever its kind.
    FReadingState = on;
    for (const auto& [id, source] : FRecorders) {
        if (source && on)
            source->startPolling();
        else if (source)
            source->stopPolling();
    }
}

void TSourceOwner::StartReadingData()
{
    // With no device registered, nothing is changed and nothing is logged.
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
    // Only one export at a time: a range is asked for only while the export is off.
    if (FExpDlg.exp_state != EX_OFF)
        return;
    const TDeviceID* d = findDevice(device_id);
    {
        std::lock_guard lock(listenersMutex_);
        FExpDlg.exp_data_type = req_type;
    }
    // The type, connection and device are recorded even when the checks below stop the request,
    // and SetExportParams later uses the device recorded here.
    FExpDlg.exp_conn_type = d ? d->conn_type : R_ERROR;
    FExpDlg.exp_dev_id = device_id;
    RecorderSource* source = transferSource(device_id);
    // req_type 1 asks for the archive's ranges, 2 for the journal's interval; any other value, an
    // unknown device or a device without transfers stops here.
    if (!d || !source || (req_type != 1 && req_type != 2))
        return;
    // Set before the request, so an answer raised at once clears it and does not find it set
    // afterwards.
    FRangePending = true;
    source->SendRequestOfRange(req_type == 1 ? cmd_ARCHIVE_TIME : cmd_JOURNAL_TIME);
    LogInfo(kUnit, QStringLiteral("TimeRange_Remote_Export"),
        QStringLiteral("Send request of range for ") + data_type_name(req_type) + QStringLiteral(" of ")
            + connectionWord(d->conn_type) + QStringLiteral(" device sernum = ") + d->Serial.text());
    FExpDlg.serial = d->Serial;
}

void TSourceOwner::SetExportParams(const Tparams_for_arch_data_export& params)
{
    // The source is given a pointer to this copy, which must stay unchanged until the transfer
    // ends.
    FExpParams = params;
    FRangePending = false;
    LogInfo(kUnit, QStringLiteral("SetExportParams"),
        export_params_text(
            FExpDlg.exp_data_type, params.arch_store_id, params.time_from, params.time_to, params.exp_ch));
    // The state becomes EX_DATA even when no transfer source is found below, so CloseRemoteExport
    // still resets it.
    FExpDlg.exp_state = EX_DATA;
    FExpDlg.temp_file_path = params.path;
    RecorderSource* source = transferSource(FExpDlg.exp_dev_id);
    if (!source)
        return;
    // Set before the request, so a file or error event of this transfer, which clears it, is not
    // overwritten after it.
    FTransferRunning = true;
    source->SendRequestOfData(
        FExpDlg.exp_data_type == 2 ? cmd_JOURNAL_DATA_START : cmd_ARCHIVE_DATA_START, &FExpParams, FInflateBound);
}

void TSourceOwner::Close_recive_data()
{
    // The cancel of the journal or of the archive, by the type recorded for the export.
    // FTransferRunning is cleared even when there is no source to tell.
    if (RecorderSource* source = transferSource(FExpDlg.exp_dev_id))
        source->SendCancelState(FExpDlg.exp_data_type == 2 ? cmd_JOURNAL_CANCEL : cmd_ARCHIVE_CANCEL);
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
    // Every export field is reset whether or not a cancel was sent, so the next
    // TimeRange_Remote_Export starts from EX_OFF.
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
    // the archive's packages again (a TCP recorder; a serial line asks again by itself)
    if (FExpDlg.exp_data_type != 1)
        return;
    // Only a source with transfers is asked again; for any other device this does nothing.
    if (RecorderSource* source = transferSource(FExpDlg.exp_dev_id))
        source->SendTestRequestForArchPkg(pkg_num);
}

} // namespace velomark::device
