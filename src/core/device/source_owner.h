#pragma once
// The owner of every recorder source for the whole run: the four source lists, the
// registered devices and their numbers, connection tests on the test slot of a serial
// line, polling on and off, and the remote export of an archive or a journal. The
// live area and the desktop program hold one of these; the command-line program
// drives the same object.
//
// Sources raise their events on their own threads; the owner turns them into its own
// events on those threads. Everything else (the public operations) is called from one
// thread, the owner's.

#include "device/check_loop_values.h"
#include "device/device_model.h"
#include "device/service_protocol.h"
#include "export/export_params.h"
#include "foundation/arch_time.h"
#include "foundation/records.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velomark::device {

// The transfer events every service-protocol source raises (TCP source and RS-485 line).
struct TransferEvents {
    std::function<void(const TTime_Interval&)> onReciveRange;
    std::function<void(const TArch_time_ranges&)> onReciveRanges;
    std::function<void()> onReciveFile;
    std::function<void(int)> onReciveProgress;
    std::function<void(const QString&)> onRecivePrCaption;
    std::function<void(TReciveErrorCod)> onReciveError;
};

// What the owner asks of a service-protocol source over TCP.
class ServiceTcpSource {
public:
    virtual ~ServiceTcpSource() = default;
    virtual bool gConnectionTF() const = 0;
    virtual void setDeviceID(std::int16_t id) = 0;
    virtual void SendState(std::uint8_t code) = 0;
    virtual void StartReading(std::int32_t period) = 0;
    virtual void StopReading() = 0;
    virtual std::int32_t period() const = 0;
    virtual void SendRequestOfRange(TRequest_cmd cmd) = 0;
    // `params` stays valid until the transfer ends.
    virtual void SetWorkExpParams(const Tparams_for_arch_data_export* params) = 0;
    virtual void SendRequestOfData(TRequest_cmd cmd) = 0;
    virtual void SendCancelState(TRequest_cmd cmd) = 0;
    virtual void SendTestRequestForArchPkg(std::int32_t pkg_num) = 0;
    // The most a received file may inflate to (0: the default bound).
    virtual void setInflateBound(qint64 bytes) = 0;
    // A copy taken under the source's lock.
    virtual TServiceValues values() const = 0;
    virtual TChannelSettingsArray settings() const = 0;
    virtual QString serial() const = 0;
    // Bound once, before polling starts. onGetNewValue(request code) after every reply;
    // only the value request's reply (10) brings new values.
    virtual void bindEvents(std::function<void(int command)> onGetNewValue, TransferEvents transfer) = 0;
};

// What the owner asks of a service-protocol line on a serial port (slot 0 is its test slot).
class ServiceRsLine {
public:
    virtual ~ServiceRsLine() = default;
    // Not empty when the port could not be opened.
    virtual QString gExceptionMsg() const = 0;
    virtual std::uint8_t gPortNum() const = 0;
    virtual int CountOfDevice() const = 0;
    // Points the test slot at a device and asks it for its serial number and settings.
    virtual void requestTestDeviceInf(std::uint8_t address, std::uint8_t baund_rate, std::int16_t dev_type) = 0;
    // The settings of the test slot (port, address, baud-rate index, device type).
    virtual RSsettings testSlotSettings() const = 0;
    // The serial number of the last serial-number reply.
    virtual TDeviceInf gDevInf() const = 0;
    virtual int AddDevice(const RSsettings& settings) = 0; // slot or -1 (gExceptionMsg tells why)
    virtual void setDeviceID(int slot, std::int16_t id) = 0;
    virtual std::int16_t deviceID(int slot) const = 0;
    virtual void StartReading(int slot) = 0;
    virtual void StopReading(int slot) = 0;
    virtual TServiceValues values(int slot) const = 0;
    virtual TChannelSettingsArray settings(int slot) const = 0;
    virtual QString serial(int slot) const = 0;
    // Settings blocks received whole for a slot.
    virtual int settingsApplied(int slot) const = 0;
    virtual void SendRequestOfRange(TRequest_cmd cmd, int slot) = 0;
    virtual void SetWorkExpParams(const Tparams_for_arch_data_export* params) = 0;
    virtual void SendRequestOfData(TRequest_cmd cmd) = 0;
    virtual void SendCancelState(TRequest_cmd cmd) = 0;
    // The most a received file may inflate to (0: the default bound).
    virtual void setInflateBound(qint64 bytes) = 0;
    // onGetNewValue(slot, request code) after every reply but a settings chunk;
    // onErrorReading(slot) when a request of that slot went unanswered.
    virtual void bindEvents(std::function<void(int slot, int command)> onGetNewValue,
        std::function<void(int slot)> onErrorReading, TransferEvents transfer)
        = 0;
};

// What the owner asks of a Modbus TCP source.
class ModbusTcpSource {
public:
    virtual ~ModbusTcpSource() = default;
    virtual void setDeviceID(std::int16_t id) = 0;
    virtual void start(std::int32_t period, std::function<void()> onGetNewValue) = 0;
    virtual TModbusValues values() const = 0;
};

// What the owner asks of a Modbus RTU line (slot 0 is its test slot).
class ModbusRtuLine {
public:
    virtual ~ModbusRtuLine() = default;
    virtual QString gExceptionMsg() const = 0;
    virtual std::uint8_t gPortNum() const = 0;
    virtual int CountOfDevice() const = 0;
    virtual void requestTestDeviceInf(std::uint8_t address, std::uint8_t baund_rate, std::int16_t dev_type) = 0;
    virtual RSsettings testSlotSettings() const = 0;
    virtual int AddDevice(const RSsettings& settings) = 0;
    virtual void setDeviceID(int slot, std::int16_t id) = 0;
    virtual void bindErrorReading(std::function<void(int slot)> onErrorReading) = 0;
};

// Makes the sources; the program's factory makes the real ones, tests their stand-ins.
// A factory may return null for a kind it cannot make.
class SourceFactory {
public:
    virtual ~SourceFactory() = default;
    virtual std::unique_ptr<ServiceTcpSource> makeTcpSource(const QString& host, std::uint16_t port) = 0;
    virtual std::unique_ptr<ServiceRsLine> makeRsLine(std::uint8_t port_num, std::uint8_t baund_rate) = 0;
    virtual std::unique_ptr<ModbusTcpSource> makeModbusSource(const QString& host, std::uint16_t port) = 0;
    virtual std::unique_ptr<ModbusRtuLine> makeModbusRtuLine(std::uint8_t port_num, std::uint8_t baund_rate) = 0;
};

enum TExportSteps : std::uint8_t { EX_OFF, EX_TIME, EX_DATA, EX_CONVERT, EX_FIN };

// The remote export in progress.
struct TCurExportDlgT {
    TExportSteps exp_state = EX_OFF;
    int exp_data_type = 0; // 0 none, 1 archive, 2 journal
    TConnection_regim exp_conn_type = R_ERROR;
    std::int16_t exp_dev_id = 0;
    QString temp_file_path;
    std::int32_t sessionID = 0;
    TShortString<7> serial;
};

// One delivered set of values, with the device number of the source that delivered it.
struct DeviceValues {
    std::int16_t deviceID = 0;
    TConnection_regim kind = R_ERROR;
    TServiceValues values; // Modbus floats are widened without change
};

// Position of a device among the sources of its kind: for a TCP device the number of
// TCP devices before it (its index among the TCP sources), for an RS-485 device the
// number of RS-485 devices before it plus 1 (its slot on the line); -1 otherwise.
int source_index(const std::vector<TDeviceID>& devices, std::int16_t deviceID);

class TSourceOwner {
public:
    explicit TSourceOwner(std::shared_ptr<SourceFactory> factory);
    // Writes the tester's report, then destroys every source (Modbus TCP, Modbus RTU,
    // RS-485, TCP), which stops their threads and timers.
    ~TSourceOwner();
    TSourceOwner(const TSourceOwner&) = delete;
    TSourceOwner& operator=(const TSourceOwner&) = delete;

    // ---- sources ----
    // Returns the new device number, 0 when the source could not be made.
    std::int16_t AddmbSource(const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial);
    std::int16_t AddtcpSource(const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial);
    int AddmbSourceRTU(std::uint8_t PortNum, std::uint8_t BaundRate); // line index or -1
    int Add_rsSource(std::uint8_t PortNum, std::uint8_t BaundRate); // line index or -1
    void AskDeviceInf(int mbSource, std::uint8_t fuAddress, std::uint8_t fuBaundRate, std::int16_t fuDevType);
    void requestRSDeviceInf(int SourceId, std::uint8_t fuAddress, std::uint8_t fuBaundRate, std::int16_t fuDevType);
    // Register the device found by the test; the new device number, 0 on failure.
    std::int16_t SavembSourceRTU(std::uint8_t PortNum, std::int32_t fuPeriod, const QString& fuSerial);
    std::int16_t SaversSource(std::uint8_t PortNum, std::int32_t fuPeriod, const QString& fuSerial);
    void CloseTestDevice(std::uint8_t PortNum);
    void ClearTestmbRTU();
    void ClearTestRSsource();

    // ---- polling ----
    bool gReadingState() const { return FReadingState; }
    void setReadingState(bool on);
    // The tool bar's start/stop: only with at least one device (logged as "Unit1").
    void StartReadingData();
    void StopReadingData();

    // ---- remote export ----
    void TimeRange_Remote_Export(std::int16_t device_id, int req_type);
    void SetExportParams(const Tparams_for_arch_data_export& params);
    // The most the next received file may inflate to (0: the default bound); handed to
    // the source with the export parameters.
    void setExportInflateBound(qint64 bytes) { FInflateBound = bytes; }
    void CloseRemoteExport();
    void Close_recive_data();
    void Send_test_pkg_num(std::int32_t pkg_num);
    const TCurExportDlgT& exportState() const { return FExpDlg; }
    // True from the data request until the file arrives, the source reports an error,
    // or the transfer is cancelled.
    bool transferInProgress() const { return FTransferRunning; }

    // ---- state ----
    const std::vector<TDeviceID>& AllDevice() const { return FAllDevice; }
    std::int16_t FcountOfAllDevice() const { return std::int16_t(FAllDevice.size()); }
    int countOftcpSource() const { return int(tcpSource.size()); }
    int countOfrsSource() const { return int(rsSource.size()); }
    int countOfmbSource() const { return int(mbSource.size()); }
    int countOfmbSourceRTU() const { return int(mbSourceRTU.size()); }
    ServiceTcpSource* tcpSourceAt(int i) const { return tcpSource.at(std::size_t(i)).get(); }
    ServiceRsLine* rsSourceAt(int i) const { return rsSource.at(std::size_t(i)).get(); }
    TDeviceInf FDeviceInf() const;
    QString FExceptionMsg() const;
    // The channel settings of a device: its TCP source's or its slot's on its RS-485
    // line, or the first registered device's of the first RS-485 line for any other device.
    TChannelSettingsArray channelSettings(std::int16_t deviceID) const;

    // While on, delivered values are neither handed on nor fed to the tester (the live
    // area's design mode).
    void setDesignMode(bool on);
    const TCheck_loop_values& tester() const { return *check_value; }
    // The tester's current counts (taken under its lock).
    err_type testerCounts() const;

    // ---- events (raised on the sources' threads; the sender is this object) ----
    // Set them before the sources run, or swap the transfer's through
    // exchangeTransferListeners while they do: the owner takes a copy under its lock
    // before it raises one, so a listener swapped out is never destroyed mid-call.
    std::function<void()> FReciveDeviceInf; // a test succeeded: FDeviceInf()
    std::function<void()> FReciveError; // a test failed: FExceptionMsg()
    std::function<void(const TTime_Interval&, int exp_data_type)> FUniRange;
    std::function<void(const TArch_time_ranges&)> FUniRanges;
    std::function<void()> FonReciveFile;
    std::function<void(int)> FUniProgress;
    std::function<void(const QString&)> FUniPrCaption;
    std::function<void(const DeviceValues&)> FonNewValues;
    // A preparation or a transfer refused, or a received file that could not be inflated.
    std::function<void(TReciveErrorCod)> FUniError;

    // The listeners of a remote transfer, as one set.
    struct TransferListeners {
        std::function<void(const TTime_Interval&, int exp_data_type)> FUniRange;
        std::function<void(const TArch_time_ranges&)> FUniRanges;
        std::function<void()> FonReciveFile;
        std::function<void(int)> FUniProgress;
        std::function<void(const QString&)> FUniPrCaption;
        std::function<void(TReciveErrorCod)> FUniError;
    };
    // Puts `next` in place of the transfer's listeners in one step, safe while sources
    // raise events; returns the ones it replaced.
    TransferListeners exchangeTransferListeners(TransferListeners next);
    // Inside a transfer listener: the number of the recorder whose source raised the
    // event (a serial line's: the device last asked for a transfer on it); 0 elsewhere.
    static std::int16_t transferEventDevice();

private:
    // A copy of an event field, taken under the listeners' lock.
    template <typename F> F listener(F TSourceOwner::*field) const
    {
        std::lock_guard lock(listenersMutex_);
        return this->*field;
    }
    std::int16_t registerDevice(const QString& serial, TConnection_regim conn_type);
    // The transfer events of a source, raised as the owner's; `device` names the
    // recorder each one is of.
    TransferEvents relayEvents(std::function<std::int16_t()> device);
    void distribute(const DeviceValues& v, double testerValue);
    void onRsNewData(ServiceRsLine* line, int slot, int command);
    void onLineError(const QString& message, int slot);
    const TDeviceID* findDevice(std::int16_t deviceID) const;
    // The RS-485 line that holds the device and its slot there; null when none does.
    ServiceRsLine* rsLineOf(std::int16_t deviceID, int& slot) const;
    template <typename Line> void clearTestLines(std::vector<std::unique_ptr<Line>>& lines);
    // The index of the line on PortNum; one is made by `make` and bound by `bind` when
    // there is none. -1 when it can't be made or its port can't be opened (FExceptionMsg).
    template <typename Line, typename Make, typename Bind>
    int lineOnPort(std::vector<std::unique_ptr<Line>>& lines, std::uint8_t PortNum, Make make, Bind bind);
    // Registers the device the test slot of the line on PortNum found, polled every
    // fuPeriod ms; its number, 0 on failure (logged under `logRoutine` unless empty).
    template <typename Line>
    std::int16_t saveTestDevice(std::vector<std::unique_ptr<Line>>& lines, std::uint8_t PortNum, std::int32_t fuPeriod,
        const QString& fuSerial, TConnection_regim conn_type, const QString& logRoutine);

    std::shared_ptr<SourceFactory> factory_;
    std::vector<std::unique_ptr<ModbusTcpSource>> mbSource;
    std::vector<std::unique_ptr<ModbusRtuLine>> mbSourceRTU;
    std::vector<std::unique_ptr<ServiceTcpSource>> tcpSource;
    std::vector<std::unique_ptr<ServiceRsLine>> rsSource;
    std::vector<TDeviceID> FAllDevice;
    TCurExportDlgT FExpDlg;
    Tparams_for_arch_data_export FExpParams; // kept here for the life of a transfer
    qint64 FInflateBound = 0;
    std::atomic<bool> FTransferRunning { false }; // set here, cleared by the source's file or error
    // The ranges or time range were asked for and have not come: the source asks again
    // until they do or the export is closed.
    std::atomic<bool> FRangePending { false };
    // Per serial line, the device last asked for a transfer on it (under listenersMutex_).
    std::vector<std::pair<const ServiceRsLine*, std::int16_t>> FLineExportDevice;
    bool FReadingState = false;

    mutable std::mutex stateMutex_; // FDeviceInf, FExceptionMsg, the tester, design mode
    // The event fields while sources run, and FExpDlg.exp_data_type (a range event reports it).
    mutable std::mutex listenersMutex_;
    TDeviceInf FDeviceInf_;
    QString FExceptionMsg_;
    bool designMode_ = false;
    std::unique_ptr<TCheck_loop_values> check_value;
};

} // namespace velomark::device
