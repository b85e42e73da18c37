#pragma once
// One download of a recorder's archive or journal, as the remote export dialogs and
// velomark-cli download run it, with one set of rules: the recorder's ranges (archive)
// or time range (journal) are waited for, the chosen interval goes out as export
// parameters, the transfer is watched for silence, the received file is inflated on a
// thread of its own (which a stop ends between two pieces), then the archive is stored
// or the data handed over for conversion to CSV, and the temporary files go whatever
// the outcome.
//
// The job is driven from one thread, its driver's (the window's UI thread, or the
// command line's main thread, which waits on it with deadlines): every report of the
// recorder is handed to it there, naming the recorder it is of, and a report of any
// other recorder is dropped. The job never blocks: the inflater's result comes back
// through the driver's `post`, and the silence rule is checked at every tick.
//
// Beside it, the owner's steps of an export (polling stopped, the request of the
// ranges; the close that cancels the transfer and starts polling again) are
// beginRemoteExport and endRemoteExport.

#include "device/source_owner.h"
#include "export/export_params.h"
#include "transfer/temp_files.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace velomark::remote {

class DownloadJob {
public:
    // Where the download stands.
    enum class Phase { Waiting, Downloading, Inflating, Converting, Done, Failed };

    // `post` runs a call on the driver's thread later (from any thread).
    DownloadJob(std::int16_t device, bool journal, std::function<void(std::function<void()>)> post);
    // Stops the inflater (it ends between two pieces) and lets go of the temporary files.
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    // ---- settings ----
    // The recorder is on a serial line (the received file is logged as the line logs it).
    void setSerialLine(bool on) { FSerialLine = on; }
    // The longest silence of the recorder, while its ranges or time range are waited
    // for and during the transfer.
    void setSilenceSeconds(int seconds) { FSilenceSeconds = seconds; }
    int silenceSeconds() const { return FSilenceSeconds; }
    // The most the received file may inflate to (0: the default bound).
    void setInflateBound(qint64 bytes) { FInflateBound = bytes; }
    qint64 inflateBound() const { return FInflateBound; }
    // The archive is stored as a data file (otherwise the data is converted).
    void setStore(bool on) { FStore = on; }
    // The compressed file is written at `path` (the caller's) instead of a claimed
    // temporary file.
    void setTempPath(const QString& path) { FFixedPath = path; }

    // ---- events, on the driver's thread ----
    std::function<void(const TTime_Interval&)> onInterval; // the journal's time range
    std::function<void(const TArch_time_ranges&)> onRanges; // the archive's ranges
    std::function<void(int)> onProgress; // the bar's value
    std::function<void(const QString&)> onCaption; // the bar's caption
    // The export parameters go to the owner: it gives them to the source and asks for the data.
    std::function<void(const Tparams_for_arch_data_export&)> onSendParams;
    // The job gave up on a transfer the recorder may still be running: it is told to stop.
    std::function<void()> onCancelTransfer;
    // The inflated file at params.path is to be converted to CSV; the driver reports
    // the end with converted().
    std::function<void(const Tparams_for_arch_data_export&)> onConvert;
    // The file was stored at `path` (empty after a conversion).
    std::function<void(const QString& path)> onDone;
    // The download failed for `why`; `retry`: it may be run again.
    std::function<void(const QString& why, bool retry)> onFailed;

    // ---- the recorder's reports, each of `device` ----
    void interval(std::int16_t device, const TTime_Interval& range);
    void ranges(std::int16_t device, const TArch_time_ranges& list);
    void progress(std::int16_t device, int value);
    void caption(std::int16_t device, const QString& text);
    void fileReceived(std::int16_t device);
    void transferError(std::int16_t device);
    // The interval was shown to the operator by other means: the silence rule no longer
    // waits for it.
    void intervalShown() { FIntervalKnown = true; }
    // The silence rule (the driver calls it a few times a second).
    void tick();

    // ---- the driver's steps ----
    // Starts the download with the interval and channels in `params`: a temporary file
    // is claimed and the parameters go out. false (and onFailed) when no file can be made.
    // (Every copy of the earlier parameters is let go of before the new ones go out: a
    // source's thread may hold the last reference to their strings.)
    bool start(const Tparams_for_arch_data_export& params, const QString& serial);
    // The conversion ended; `failure` is empty when it wrote what it should.
    void converted(const QString& failure);
    // Ends the download where it is: the inflater stops, the temporary files go; the
    // phase goes back to Waiting (a transfer running is the owner's to cancel).
    void stop();

    // ---- state ----
    std::int16_t device() const { return FDevice; }
    bool journal() const { return FJournal; }
    Phase phase() const { return FPhase; }
    bool intervalKnown() const { return FIntervalKnown; }
    const Tparams_for_arch_data_export& params() const { return FParams; }
    // The compressed file of the download in progress (empty before start).
    const QString& compressedPath() const { return FCompressed; }
    const QString& failure() const { return FFailure; }
    int progressValue() const { return FProgress; }
    const QString& progressCaption() const { return FCaption; }

private:
    bool mine(std::int16_t device) const { return device == FDevice; }
    void moved();
    void startInflating();
    void inflated(bool ok);
    void fail(const QString& why, bool retry = true);
    void finish(const QString& stored);
    void removeFiles();
    void joinInflater();

    const std::int16_t FDevice;
    const bool FJournal;
    std::function<void(std::function<void()>)> FPost;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0); // posted calls hold it weakly
    bool FSerialLine = false;
    int FSilenceSeconds = 60;
    qint64 FInflateBound = 0;
    bool FStore = true;
    QString FFixedPath;

    Phase FPhase = Phase::Waiting;
    bool FIntervalKnown = false;
    QString FSerial;
    Tparams_for_arch_data_export FParams;
    velomark::transfer::TempClaim FClaim;
    QString FCompressed;
    QString FFailure;
    int FProgress = 0;
    QString FCaption;

    // the silence rule: time since the last sign of life
    QElapsedTimer FQuiet;
    qint64 FSeenSize = -1;

    std::thread FInflater;
    std::atomic<bool> FStopInflating { false };
};

// A job run on the calling thread, which waits on it with the silence rule's deadlines
// (the command line's way): the owner's listeners are the job's for the time, the
// interval and range are chosen from what the recorder reports (chooseTransferInterval),
// and the job runs until it has stored the archive, converted the data (`convert` runs
// the conversion there and returns why it failed, empty when it did not; without one
// the run ends with the inflated file), failed or been cancelled. Polling stops for
// the run and starts again after it when it ran before; a transfer still running is
// cancelled at the recorder, and on failure and on cancel the temporary files are gone.
struct WaitedRequest {
    bool journal = false;
    int range = 1; // archive range, from 1
    std::optional<std::int32_t> from, to; // within the recorder's interval
    Texp_channels channels {}; // empty: all 48
    bool store = false; // an archive is stored as a data file
    QString tempPath; // the caller's compressed file; empty: a claimed temporary file
    int waitSeconds = 60; // longest silence of the recorder
    qint64 inflateBound = 0; // 0: the default bound
};

struct WaitedResult {
    bool ok = false;
    bool cancelled = false;
    QString error;
    Tparams_for_arch_data_export params; // as sent; params.path is the inflated file once inflated
    QString stored; // the stored archive
};

WaitedResult runDownloadJob(device::TSourceOwner& owner, std::int16_t deviceID, const WaitedRequest& request,
    const std::function<void(int, const QString&)>& progress, const std::function<bool()>& cancelRequested,
    const std::function<QString(const Tparams_for_arch_data_export&)>& convert);

// The owner's first steps of an export of `device`'s archive (journal: true for its
// journal): polling stops and the recorder is asked for its ranges or time range.
// Whether polling ran before.
bool beginRemoteExport(device::TSourceOwner& owner, std::int16_t device, bool journal);
// The owner's last step: a transfer (or a request of the ranges) still running is
// cancelled at the recorder; polling starts again when `restartPolling`.
void endRemoteExport(device::TSourceOwner& owner, bool restartPolling);
// The same when the sources are about to go (the program ends): a transfer still
// running is cancelled and the recorder's confirmation (the partial file deleted) is
// waited for up to `waitMs`, so that the cancel is on the wire before its source stops.
// Whether a transfer was cancelled.
bool endRemoteExportBeforeStopping(device::TSourceOwner& owner, int waitMs);

} // namespace velomark::remote
