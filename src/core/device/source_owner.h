#pragma once
// The owner of every recorder source for the whole run: the recorders by device
// number (a TCP source, a slot of a serial line and a Modbus source look alike to it,
// device/recorder_source.h), the serial lines with their test slots, connection tests,
// polling on and off, and the remote export of an archive or a journal. The live area
// and the desktop program hold one of these; the command-line program drives the same
// object.
//
// Sources raise their events on their own threads, carrying the values and the
// transfer's reports; the owner turns them into its own events on those threads.
// Everything else (the public operations) is called from one thread, the owner's.

#include "device/check_loop_values.h"
#include "device/device_model.h"
#include "device/recorder_source.h"
#include "device/service_protocol.h"
#include "export/export_params.h"
#include "foundation/arch_time.h"
#include "foundation/records.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velomark::device {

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

// Position of a device among the sources of its kind: for a TCP device the number of
// TCP devices before it (its index among the TCP sources), for an RS-485 device the
// number of RS-485 devices before it plus 1 (its slot on the line); -1 otherwise.
int source_index(const std::vector<TDeviceID>& devices, std::int16_t deviceID);

// The listeners of a remote transfer, as one set (the owner's own fields of that name).
struct OwnerTransferListeners {
    std::function<void(const TTime_Interval&, int exp_data_type)> FUniRange;
    std::function<void(const TArch_time_ranges&)> FUniRanges;
    std::function<void()> FonReciveFile;
    std::function<void(int)> FUniProgress;
    std::function<void(const QString&)> FUniPrCaption;
    // A preparation or a transfer refused, or a received file that could not be inflated.
    std::function<void(TReciveErrorCod)> FUniError;
};

class TSourceOwner : public OwnerTransferListeners {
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
    int countOftcpSource() const { return countOf(R_VELOWORKER_TCP); }
    int countOfrsSource() const { return int(rsSource.size()); }
    int countOfmbSource() const { return countOf(R_MODBUS_TCP); }
    int countOfmbSourceRTU() const { return int(mbSourceRTU.size()); }
    // The i-th TCP recorder, in the order they were added.
    RecorderSource* tcpSourceAt(int i) const;
    SerialLine* rsSourceAt(int i) const { return rsSource.at(std::size_t(i)).get(); }
    // The source of a registered device; null for none (or a device of a Modbus RTU
    // line, which is only registered).
    RecorderSource* recorder(std::int16_t deviceID) const;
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
    // Set them before the sources run, or swap the transfer's (OwnerTransferListeners:
    // FUniRange, FUniRanges, FonReciveFile, FUniProgress, FUniPrCaption, FUniError)
    // through exchangeTransferListeners while they do: the owner takes a copy under its
    // lock before it raises one, so a listener swapped out is never destroyed mid-call.
    std::function<void()> FReciveDeviceInf; // a test succeeded: FDeviceInf()
    std::function<void()> FReciveError; // a test failed: FExceptionMsg()
    // A device delivered values (with its settings when they changed).
    std::function<void(const DeviceValues&)> FonNewValues;

    using TransferListeners = OwnerTransferListeners;
    // Puts `next` in place of the transfer's listeners in one step, safe while sources
    // raise events; returns the ones it replaced.
    TransferListeners exchangeTransferListeners(TransferListeners next);
    // Inside a transfer listener: the number of the recorder the event is of (as its
    // source raised it); 0 elsewhere.
    static std::int16_t transferEventDevice();

private:
    // A copy of an event field, taken under the listeners' lock.
    template <typename F, typename C> F listener(F C::*field) const
    {
        std::lock_guard lock(listenersMutex_);
        return this->*field;
    }
    std::int16_t registerDevice(const QString& serial, TConnection_regim conn_type);
    int countOf(TConnection_regim kind) const;
    // What every recorder and every line raises, bound as it is made.
    RecorderEvents recorderEvents();
    TestSlotEvents testSlotEvents();
    void distribute(const DeviceValues& v, double testerValue);
    void onLineError(const QString& message);
    const TDeviceID* findDevice(std::int16_t deviceID) const;
    // The source of the device exported from when it transfers; null otherwise.
    RecorderSource* transferSource(std::int16_t deviceID) const;
    static void clearTestLines(std::vector<std::unique_ptr<SerialLine>>& lines);
    // The index of the line on PortNum; one is made by `make` when there is none. -1 when
    // it can't be made or its port can't be opened (FExceptionMsg).
    template <typename Make>
    int lineOnPort(std::vector<std::unique_ptr<SerialLine>>& lines, std::uint8_t PortNum, Make make);
    // Registers the device the test slot of the line on PortNum found, polled every
    // fuPeriod ms; its number, 0 on failure (logged under `logRoutine` unless empty).
    std::int16_t saveTestDevice(std::vector<std::unique_ptr<SerialLine>>& lines, std::uint8_t PortNum,
        std::int32_t fuPeriod, const QString& fuSerial, TConnection_regim conn_type, const QString& logRoutine);
    // Destroys the recorders of one kind (their threads end).
    void dropRecorders(TConnection_regim kind);

    std::shared_ptr<SourceFactory> factory_;
    // Every registered device's source by its number (null for a Modbus RTU device).
    std::map<std::int16_t, std::unique_ptr<RecorderSource>> FRecorders;
    std::vector<std::unique_ptr<SerialLine>> mbSourceRTU;
    std::vector<std::unique_ptr<SerialLine>> rsSource;
    std::vector<TDeviceID> FAllDevice;
    TCurExportDlgT FExpDlg;
    Tparams_for_arch_data_export FExpParams; // kept here for the life of a transfer
    qint64 FInflateBound = 0;
    std::atomic<bool> FTransferRunning { false }; // set here, cleared by the source's file or error
    // The ranges or time range were asked for and have not come: the source asks again
    // until they do or the export is closed.
    std::atomic<bool> FRangePending { false };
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
