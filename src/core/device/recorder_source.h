#pragma once
// A recorder as its owner drives it, whatever carries it: a TCP source, one slot of a
// serial line or a Modbus TCP source look alike here. The sources implement these
// interfaces; the owner (device/source_owner.h) holds them by device number and never
// asks which kind it holds to drive a transfer.
//
// What a source tells is carried by its events: a values reply brings the values (and
// the channel settings when a settings block was applied since the last one), a
// transfer step brings its report, and each names the device it is about. Events are
// raised on the source's thread with no lock of the source held.

#include "device/device_model.h"
#include "device/service_protocol.h"
#include "export/export_params.h"
#include "foundation/arch_time.h"
#include "foundation/records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace velomark::device {

// One delivered set of values, with the device number of the source that delivered it.
struct DeviceValues {
    std::int16_t deviceID = 0;
    TConnection_regim kind = R_ERROR;
    TServiceValues values; // Modbus floats are widened without change
    // The device's channel settings when a settings block was applied since its last
    // delivery; null otherwise.
    std::shared_ptr<const TChannelSettingsArray> settings;
};

// The reports of an archive or journal transfer, each naming its device. The service
// session raises them; the sources hand them on as they are.
struct TransferEvents {
    std::function<void(std::int16_t deviceID, const TTime_Interval& range)> onReciveRange;
    std::function<void(std::int16_t deviceID, const TArch_time_ranges& ranges)> onReciveRanges;
    // The compressed file is closed and whole.
    std::function<void(std::int16_t deviceID)> onReciveFile;
    std::function<void(std::int16_t deviceID, int progress)> onReciveProgress;
    std::function<void(std::int16_t deviceID, const QString& caption)> onRecivePrCaption;
    std::function<void(std::int16_t deviceID, TReciveErrorCod code)> onReciveError;
};

// Everything a recorder's source raises for its owner.
struct RecorderEvents {
    // After a reply to a values request. `loopValue` is the value the loop tester
    // follows for this source (channel 2 of the values; on a serial line, channel 2 of
    // the line's first registered device, whichever slot delivered).
    std::function<void(const DeviceValues& values, double loopValue)> onValues;
    TransferEvents transfer;
};

// One recorder.
class RecorderSource {
public:
    virtual ~RecorderSource() = default;
    virtual TConnection_regim kind() const = 0;
    // The number the owner gave the device; its events name it from now on.
    virtual void setDeviceID(std::int16_t id) = 0;
    // Bound once, before start() (a slot of a line raises its line's events).
    virtual void bindEvents(RecorderEvents events) { (void)events; }
    // Asks what the recorder must tell first (its settings) and polls it every
    // `periodMs`. A slot of a serial line polls from the moment it is added.
    virtual void start(std::int32_t periodMs) { (void)periodMs; }
    // The tool bar's start and stop. A Modbus source polls from its start for good.
    virtual void startPolling() { }
    virtual void stopPolling() { }
    // The channel settings as last received (a copy).
    virtual TChannelSettingsArray settings() const { return {}; }

    // ---- transfer of an archive or a journal (none for a Modbus source) ----
    virtual bool transfers() const { return false; }
    // cmd_ARCHIVE_TIME (the archive's ranges) or cmd_JOURNAL_TIME.
    virtual void SendRequestOfRange(TRequest_cmd cmd) { (void)cmd; }
    // cmd_ARCHIVE_DATA_START or cmd_JOURNAL_DATA_START into the temporary file named by
    // `params`, which stays valid until the transfer ends; the file may inflate to
    // `inflateBound` bytes (0: the default bound).
    virtual void SendRequestOfData(TRequest_cmd cmd, const Tparams_for_arch_data_export* params, qint64 inflateBound)
    {
        (void)cmd;
        (void)params;
        (void)inflateBound;
    }
    virtual void SendCancelState(TRequest_cmd cmd) { (void)cmd; }
    // Asks for the archive's packages again from package `pkg_num` (TCP only).
    virtual void SendTestRequestForArchPkg(std::int32_t pkg_num) { (void)pkg_num; }
};

// What the test slot (slot 0) of a serial line reports.
struct TestSlotEvents {
    // After a reply to the test slot: the device information it read so far.
    std::function<void(const TDeviceInf& inf)> onDeviceInf;
    // A request of the test slot went unanswered: why.
    std::function<void(const QString& why)> onError;
};

// A serial line (service protocol or Modbus RTU) and its slots: slot 0 is its test slot
// a connection test points at an address; registered recorders take slots 1, 2, …
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Not empty when the port could not be opened.
    virtual QString gExceptionMsg() const = 0;
    virtual std::uint8_t gPortNum() const = 0;
    virtual int CountOfDevice() const = 0;
    // Points the test slot at a device and asks it for its serial number and settings.
    virtual void requestTestDeviceInf(std::uint8_t address, std::uint8_t baund_rate, std::int16_t dev_type) = 0;
    // The settings of the test slot (port, address, baud-rate index, device type).
    virtual RSsettings testSlotSettings() const = 0;
    // Channel settings and settings blocks received whole for a slot.
    virtual TChannelSettingsArray settings(int slot) const = 0;
    virtual int settingsApplied(int slot) const = 0;
    // Adds a device; its slot, or -1 (gExceptionMsg tells why).
    virtual int AddDevice(const RSsettings& settings) = 0;
    virtual void setDeviceID(int slot, std::int16_t id) = 0;
    // The recorder on `slot` as the owner drives it, valid while the line lives; null
    // for a line whose devices the owner only registers.
    virtual std::unique_ptr<RecorderSource> recorder(int slot) = 0;
    // Bound once, right after the line is made: the events of every recorder on the
    // line (each names its device) and those of the test slot.
    virtual void bindEvents(RecorderEvents recorders, TestSlotEvents test) = 0;
};

// Makes the sources; the program's factory makes the real ones, tests their stand-ins.
// A factory may return null for a kind it cannot make (or a recorder it cannot reach).
class SourceFactory {
public:
    virtual ~SourceFactory() = default;
    virtual std::unique_ptr<RecorderSource> makeTcpSource(const QString& host, std::uint16_t port) = 0;
    virtual std::unique_ptr<SerialLine> makeRsLine(std::uint8_t port_num, std::uint8_t baund_rate) = 0;
    virtual std::unique_ptr<RecorderSource> makeModbusSource(const QString& host, std::uint16_t port) = 0;
    virtual std::unique_ptr<SerialLine> makeModbusRtuLine(std::uint8_t port_num, std::uint8_t baund_rate) = 0;
};

} // namespace velomark::device
