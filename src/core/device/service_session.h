#pragma once
// What one recorder said over the service protocol, and what the program does about
// it: the reply handlers of every code, the settings reception, the values, the serial
// number and the state of an archive or journal transfer (temporary file, package
// numbers, progress and captions). It knows nothing of the transport: the TCP source
// and each device of an RS-485 line own one and give it every reply (a TCP reply
// stream through parse_work_buf, a serial line's frames one by one through dispatch).
//
// The serial line differs in a few small points, chosen by `ServiceLine`: the settings
// chunks are taken in any order, the serial number is read from up to 25 bytes, the
// journal's progress step is 300, a package with a wrong number is logged as the line
// logs it and the repeat is the line's (it asks for packages in batches of 8: the
// `onPackage` hook tells it about every package), and a few log lines differ.
//
// The transfer ends with the compressed file closed and whole: the "file received"
// event reports it and inflating it is up to whoever waits for the file. The file is
// held to the bound of setInflateBound: a recorder that keeps numbering packages ends
// in a transfer error once the file passes it.
//
// The transfer's policy is the session's: which request each step of the owner's sends,
// and the one-shot request timer that asks again after "not ready", an empty range
// list or an accepted preparation (one pending at a time; a step asked for while one
// is pending waits for it). The transport supplies two hooks, to queue a request and
// to start a timer that calls requestTimerFired() when it runs out, and binds the
// events; it only moves bytes. Handlers run on the transport's receiving thread; the
// transport decides what lock is held and when the events it collects are raised.

#include "device/device_model.h"
#include "device/recorder_source.h"
#include "device/service_protocol.h"
#include "device/transfer_files.h"
#include "export/export_params.h"
#include "foundation/arch_time.h"
#include "foundation/records.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

enum class ServiceLine { Tcp, Serial };

class TServiceSession {
public:
    explicit TServiceSession(QString unit, ServiceLine line = ServiceLine::Tcp);

    // ---- hooks and events (bound by the transport) ----
    std::function<void(std::uint8_t code)> queueRequest;
    // Starts the one-shot timer of `cmd`'s step: requestTimerFired() after `delayMs`.
    std::function<void(int delayMs, TRequest_cmd cmd)> startRequestTimer;

    std::function<void()> onReadDeviceInfo;
    // The transfer's reports, naming the device of setDeviceID().
    velomark::device::TransferEvents events;
    // After every package frame handled while loading: whether it was written.
    std::function<void(bool written)> onPackage;

    // ---- replies ----

    // Handles every frame of one reply stream in order and queues the next package
    // request when the stream's last frame was a package. Returns the last code
    // handled (-1 when none).
    int parse_work_buf(const QByteArray& stream);
    // One frame's handler (payload byte 0 is the code; unknown codes are ignored).
    void dispatch(const std::uint8_t* payload, int n);

    // ---- transfer steps (the owner's public operations end here) ----

    // The request that starts a step the owner asks for; 0 for a command of no such step.
    // cmd_ARCHIVE_TIME asks for the archive's ranges (206), cmd_JOURNAL_TIME for the
    // journal's interval (140).
    static std::uint8_t rangeRequest(TRequest_cmd cmd);
    static std::uint8_t dataRequest(TRequest_cmd cmd); // 220 archive, 150 journal
    static std::uint8_t cancelRequest(TRequest_cmd cmd); // 240 archive, 170 journal
    // The request timer ran out: the request of its step is queued.
    void requestTimerFired();
    bool requestTimerPending() const { return FRequestTimerOn; }

    // The export parameters of the transfer; they must stay valid until it ends.
    void SetWorkExpParams(const Tparams_for_arch_data_export* params) { FExpParams = params; }
    const Tparams_for_arch_data_export* workExpParams() const { return FExpParams; }
    // Opens the temporary file named by the export parameters.
    bool TmpFileOpen();
    bool TmpFileClose();
    // Writes one package frame's data when it carries the next number.
    bool TmpWriteData(const std::uint8_t* payload, int n);
    // Clears the loading flag (later packages are ignored) and ends the repeated
    // requests of the ranges or the time range.
    void CancelLoading()
    {
        FLoadSessionOn = false;
        FTimeRequestOn = false;
    }
    // Ends the repeated requests of the ranges or the time range (the export was closed).
    void cancelTimeRequest() { FTimeRequestOn = false; }
    // The package request of the transfer in progress (204 archive, 134 journal).
    std::uint8_t packageRequest() const { return FJournalTransfer ? 134 : 204; }
    // The request of a data step, 0 for none.
    void setJournalTransfer(bool journal) { FJournalTransfer = journal; }

    // ---- state ----
    // The device number its events name.
    void setDeviceID(std::int16_t id) { FDeviceID.store(id); }
    std::int16_t deviceID() const { return FDeviceID.load(); }
    const velomark::device::TServiceValues& values() const { return FValues; }
    const TChannelSettingsArray& gChanSett() const { return FChanSett; }
    const velomark::device::TConfigBuffer& configBuffer() const { return FConfig; }
    const QString& gSerial() const { return FSerial; }
    const TDeviceInf& gDeviceInf() const { return FDeviceInf; }
    const TArch_time_ranges& req_result() const { return Freq_result; }
    bool loading() const { return FLoadSessionOn.load(); }
    bool timeRequestOn() const { return FTimeRequestOn.load(); }
    std::int32_t pkNum() const { return FPkNum.load(); }
    void setPkNum(std::int32_t n) { FPkNum.store(n); }
    std::int32_t progressStep() const { return FProgress_step; }
    int progressValue() const { return FProgressValue; }
    const QString& progressCaption() const { return FProgressCaption; }
    const QString& tmpName() const { return FTmp.name(); }
    bool tmpOpen() const { return FTmp.isOpen(); }
    std::int16_t settingsChunk() const { return Fpk_num; }
    std::size_t buffPos() const { return FBuff_pos; }
    // Replies counted since creation (values replies, settings blocks applied).
    int valuesReplies() const { return FValuesReplies.load(); }
    int settingsApplied() const { return FSettingsApplied.load(); }
    // Largest file of a download, compressed and inflated (0: the default bound).
    void setInflateBound(qint64 bytes) { FInflateBound = bytes; }
    // A package was refused and the packages are being asked for again (serial line).
    bool resendQuery() const { return FReSendQuery; }
    // Bytes written into the temporary file of the transfer.
    qint64 receivedBytes() const { return FReceivedBytes; }
    // A settings block cut short: the chunks so far are of no use.
    void cancelSettings() { FConfig.cancel_config_data(); }
    // A device added to a serial line starts with what its test slot read.
    void presetDevice(const TChannelSettingsArray& settings, const TDeviceInf& inf);

private:
    void takeValues(const std::uint8_t* p, int n);
    void takeSettingsChunk(const std::uint8_t* p, int n);
    void takeSerial(const std::uint8_t* p, int n);
    void prepared(std::uint8_t code, const std::uint8_t* p, int n);
    void ranges(const std::uint8_t* p, int n);
    void interval(std::uint8_t code, const std::uint8_t* p, int n);
    void buildResult(std::uint8_t code, const std::uint8_t* p, int n);
    void package(const std::uint8_t* p, int n);
    void notReady(std::uint8_t code);
    void complete(std::uint8_t code);
    void completeTooSoon(std::uint8_t code);
    void cancelled(std::uint8_t code);
    void caption(const QString& text);
    void arm(int ms, TRequest_cmd cmd);
    void raiseError(bool archive);
    bool serialLine() const { return FLine == ServiceLine::Serial; }

    QString FUnit;
    ServiceLine FLine;
    std::atomic<std::int16_t> FDeviceID { 0 };
    bool FRequestTimerOn = false;
    TRequest_cmd FRequestTimerCmd = cmd_ARCHIVE_TIME;
    velomark::device::TServiceValues FValues;
    TChannelSettingsArray FChanSett {};
    velomark::device::TConfigBuffer FConfig;
    std::int16_t Fpk_num = 0;
    QString FSerial;
    TDeviceInf FDeviceInf;
    TArch_time_ranges Freq_result {};
    std::atomic<bool> FTimeRequestOn { false }; // also cleared by a cancel from the owner's thread
    std::atomic<bool> FLoadSessionOn { false }; // also read by the hand-over rule
    std::atomic<bool> FJournalTransfer { false };
    const Tparams_for_arch_data_export* FExpParams = nullptr;
    velomark::transfer::TmpFile FTmp;
    std::atomic<std::int32_t> FPkNum { -1 };
    bool FPackageRefused = false; // a package of the reply being parsed was not written
    std::size_t FBuff_pos = 0;
    std::int32_t FProgress_step = 1;
    int FProgressValue = 0;
    QString FProgressCaption;
    std::atomic<int> FValuesReplies { 0 };
    std::atomic<int> FSettingsApplied { 0 };
    qint64 FInflateBound = 0;
    qint64 FTransferBound = 0; // the bound of the transfer in progress
    qint64 FReceivedBytes = 0;
    bool FReSendQuery = false; // serial line: the packages are being asked for again
};
