#include "transfer/download_job.h"

#include "foundation/log.h"
#include "foundation/text_format.h"
#include "transfer/owner_transfer.h"
#include "transfer/remote_download.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace velomark::remote {

namespace {

// The job as the owner's listeners reach it (they may outlive the run, never running).
struct JobRef {
    DownloadJob* job;
};

const QString kArchPanel = QStringLiteral("Remote_arch_exp_panel");
// The longest a run that ends without its file waits for the recorder to confirm the
// cancel (a source busy with a slow reply sends it once that reply is in).
constexpr int kCancelWaitMs = 5000;
const QString kJourPanel = QStringLiteral("Remote_jour_exp_panel");

} // namespace

DownloadJob::DownloadJob(std::int16_t device, bool journal, std::function<void(std::function<void()>)> post)
    : FDevice(device)
    , FJournal(journal)
    , FPost(std::move(post))
{
    // the recorder's ranges (or time range) are waited for as long as a package is
    FQuiet.start();
}

DownloadJob::~DownloadJob()
{
    FStopInflating = true;
    joinInflater();
    FAlive.reset();
    removeFiles();
}

void DownloadJob::joinInflater()
{
    if (FInflater.joinable())
        FInflater.join();
}

void DownloadJob::moved()
{
    FQuiet.restart();
}

// ---- the recorder's reports ----

void DownloadJob::interval(std::int16_t device, const TTime_Interval& range)
{
    if (!mine(device))
        return;
    moved();
    FIntervalKnown = true;
    if (onInterval)
        onInterval(range);
}

void DownloadJob::ranges(std::int16_t device, const TArch_time_ranges& list)
{
    if (!mine(device))
        return;
    moved();
    FIntervalKnown = true;
    if (onRanges)
        onRanges(list);
}

void DownloadJob::progress(std::int16_t device, int value)
{
    if (!mine(device) || FPhase != Phase::Downloading)
        return;
    moved();
    FProgress = value;
    if (onProgress)
        onProgress(value);
}

void DownloadJob::caption(std::int16_t device, const QString& text)
{
    // a caption is no sign of life: a recorder that stays "not ready" only moves its dots
    if (!mine(device) || FPhase != Phase::Downloading)
        return;
    FCaption = text;
    if (onCaption)
        onCaption(text);
}

void DownloadJob::fileReceived(std::int16_t device)
{
    if (!mine(device) || FPhase != Phase::Downloading)
        return;
    startInflating();
}

void DownloadJob::transferError(std::int16_t device)
{
    if (!mine(device))
        return;
    if (FPhase == Phase::Waiting && !FIntervalKnown) {
        // the request of the ranges (or time range) was refused: nothing to choose from
        fail(device::rangesMissingText(FJournal), false);
        return;
    }
    if (FPhase != Phase::Downloading)
        return;
    fail(device::transferRefusedText(FCompressed, FInflateBound));
}

void DownloadJob::tick()
{
    const qint64 silence = qint64(FSilenceSeconds) * 1000;
    if (FPhase == Phase::Waiting && !FIntervalKnown) {
        // a recorder that never lists its ranges leaves nothing to choose
        if (FQuiet.elapsed() > silence)
            fail(device::rangesMissingText(FJournal), false);
        return;
    }
    if (FPhase != Phase::Downloading)
        return;
    // packages arriving make the file grow; the progress moves only every few hundred of them
    const qint64 size = QFileInfo(FCompressed).size();
    if (size != FSeenSize) {
        FSeenSize = size;
        moved();
        return;
    }
    if (FQuiet.elapsed() > silence) {
        if (onCancelTransfer)
            onCancelTransfer();
        fail(device::transferSilentText(FSilenceSeconds));
    }
}

// ---- the driver's steps ----

bool DownloadJob::start(const Tparams_for_arch_data_export& params, const QString& serial)
{
    FFailure.clear();
    FCaption.clear();
    FProgress = 0;
    // a claim that a failed run left is let go of first
    removeFiles();
    if (FFixedPath.isEmpty())
        FClaim = claimTempFile(serial);
    if (FFixedPath.isEmpty() && FClaim.path().isEmpty()) {
        // the request never goes out with a name that is not this download's
        fail(noTempFileText());
        return false;
    }
    FSerial = serial;
    FParams = params;
    FParams.path = FFixedPath.isEmpty() ? FClaim.path() : FFixedPath;
    FParams.serial = serial.left(8);
    FCompressed = FParams.path;
    FSeenSize = -1;
    FQuiet.restart();
    FPhase = Phase::Downloading;
    if (onSendParams)
        onSendParams(FParams);
    return true;
}

void DownloadJob::startInflating()
{
    FPhase = Phase::Inflating;
    // inflating a large file takes a while: off the driver's thread and off the
    // source's, the result handed back; a stop ends it between two pieces
    joinInflater();
    FStopInflating = false;
    const QString path = FParams.path;
    const bool serialLine = FSerialLine;
    const bool journal = FJournal;
    const qint64 bound = FInflateBound;
    std::weak_ptr<int> alive = FAlive;
    FInflater = std::thread([this, alive, path, serialLine, journal, bound] {
        const bool ok = device::inflateReceivedFile(path, serialLine, journal, bound, {}, &FStopInflating);
        FPost([this, alive, ok] {
            if (alive.lock())
                inflated(ok);
        });
    });
}

void DownloadJob::inflated(bool ok)
{
    joinInflater();
    if (FPhase != Phase::Inflating)
        return;
    if (!ok) {
        fail(device::transferBrokenText());
        return;
    }
    FProgress = FJournal ? 50 : 80;
    FCaption = velomark::svc::converting_caption();
    if (onProgress)
        onProgress(FProgress);
    if (onCaption)
        onCaption(FCaption);
    // the inflated file stays held once the compressed file (and its name) is gone
    FClaim.holdInflated();
    updateTmpFile(FParams);
    FParams.serial = FSerial.left(8);
    LogInfo(FJournal ? kJourPanel : kArchPanel, QStringLiteral("StartConvertTmpFile"),
        QStringLiteral("SERIAL = ") + FParams.serial);
    if (!FJournal && FStore) {
        QString why;
        const QString stored = storeArchive(FParams, FSerial, &why);
        if (stored.isEmpty()) {
            fail(why);
            return;
        }
        finish(stored);
        return;
    }
    FPhase = Phase::Converting;
    if (onConvert)
        onConvert(FParams);
}

void DownloadJob::converted(const QString& failure)
{
    if (FPhase != Phase::Converting)
        return;
    if (!failure.isEmpty()) {
        fail(failure);
        return;
    }
    finish(QString());
}

void DownloadJob::finish(const QString& stored)
{
    FProgress = 100;
    if (onProgress)
        onProgress(FProgress);
    // the inflated file once converted (a stored archive has moved away)
    deleteTempFile(FParams.path);
    removeFiles();
    FPhase = Phase::Done;
    if (onDone)
        onDone(stored);
}

void DownloadJob::fail(const QString& why, bool retry)
{
    FStopInflating = true;
    joinInflater();
    FFailure = why;
    // the files of this download (compressed, inflated) go; a stored archive has moved away
    if (!FParams.path.isEmpty() && FParams.path != FCompressed)
        deleteTempFile(FParams.path);
    removeFiles();
    FPhase = Phase::Failed;
    if (onFailed)
        onFailed(why, retry);
}

void DownloadJob::stop()
{
    FStopInflating = true;
    joinInflater();
    if (FPhase == Phase::Downloading || FPhase == Phase::Inflating || FPhase == Phase::Converting)
        FPhase = Phase::Waiting;
}

void DownloadJob::removeFiles()
{
    FClaim.removeFiles();
}

// ---- waited on ----

namespace {

// Calls handed to the waiting thread: the owner's events (from the sources' threads)
// and the inflater's result.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> calls;

    void post(std::function<void()> f)
    {
        {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(f));
        }
        cv.notify_all();
    }
    // The calls posted, after waiting up to `ms` for one.
    std::deque<std::function<void()>> take(int ms)
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !calls.empty(); });
        std::deque<std::function<void()>> out;
        out.swap(calls);
        return out;
    }
};

void removeIfThere(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

WaitedResult runDownloadJob(device::TSourceOwner& owner, std::int16_t deviceID, const WaitedRequest& request,
    const std::function<void(int, const QString&)>& progress, const std::function<bool()>& cancelRequested,
    const std::function<QString(const Tparams_for_arch_data_export&)>& convert)
{
    WaitedResult result;
    auto inbox = std::make_shared<Inbox>();
    DownloadJob job(deviceID, request.journal, [inbox](std::function<void()> f) { inbox->post(std::move(f)); });
    job.setSilenceSeconds(request.waitSeconds);
    job.setInflateBound(request.inflateBound);
    job.setStore(request.store && !request.journal);
    job.setTempPath(request.tempPath);

    const TDeviceID* device = nullptr;
    for (const TDeviceID& d : owner.AllDevice()) {
        if (d.deviceID == deviceID)
            device = &d;
    }
    if (!device || (device->conn_type != R_VELOWORKER_TCP && device->conn_type != R_VELOWORKER_485)) {
        result.error = QStringLiteral("device %1 is not a recorder on the service protocol").arg(deviceID);
        return result;
    }
    const QString serial = device->Serial.text();
    job.setSerialLine(device->conn_type == R_VELOWORKER_485);

    // The owner's listeners for the time of the run, each naming the recorder of its
    // event; the calls wait in the inbox for this thread (the inbox outlives a listener
    // still running on a source's thread when they are swapped back).
    using device::TSourceOwner;
    JobRef ref { &job };
    TSourceOwner::TransferListeners mine;
    auto relay = [inbox](auto call) {
        const std::int16_t from = TSourceOwner::transferEventDevice();
        inbox->post([call, from] { call(from); });
    };
    mine.FUniRange = [relay, ref](const TTime_Interval& r, int) {
        relay([ref, r](std::int16_t from) { ref.job->interval(from, r); });
    };
    mine.FUniRanges = [relay, ref](const TArch_time_ranges& r) {
        relay([ref, r](std::int16_t from) { ref.job->ranges(from, r); });
    };
    mine.FonReciveFile = [relay, ref]() { relay([ref](std::int16_t from) { ref.job->fileReceived(from); }); };
    mine.FUniProgress = [relay, ref](int p) { relay([ref, p](std::int16_t from) { ref.job->progress(from, p); }); };
    mine.FUniPrCaption
        = [relay, ref](const QString& c) { relay([ref, c](std::int16_t from) { ref.job->caption(from, c); }); };
    mine.FUniError
        = [relay, ref](TReciveErrorCod) { relay([ref](std::int16_t from) { ref.job->transferError(from); }); };
    const TSourceOwner::TransferListeners saved = owner.exchangeTransferListeners(std::move(mine));

    bool ended = false;
    auto shown = [&] {
        if (progress)
            progress(job.progressValue(), job.progressCaption());
    };
    job.onProgress = [&](int) { shown(); };
    job.onCaption = [&](const QString&) { shown(); };
    auto chosen = [&](const TTime_Interval& journalInterval, const TArch_time_ranges& ranges) {
        Tparams_for_arch_data_export params;
        const QString unfit = device::chooseTransferInterval(params, request.journal, request.range, request.from,
            request.to, request.channels, journalInterval, ranges);
        if (!unfit.isEmpty()) {
            result.error = unfit;
            ended = true;
            return;
        }
        job.start(params, serial);
    };
    job.onInterval = [&](const TTime_Interval& r) { chosen(r, TArch_time_ranges {}); };
    job.onRanges = [&](const TArch_time_ranges& r) { chosen(TTime_Interval {}, r); };
    job.onSendParams = [&](const Tparams_for_arch_data_export& p) {
        owner.setExportInflateBound(request.inflateBound);
        owner.SetExportParams(p);
    };
    // a silent transfer is cancelled while its files are still there: the recorder's
    // confirmation deletes the partial file, which is what the wait looks for
    job.onCancelTransfer = [&] { endRemoteExportBeforeStopping(owner, kCancelWaitMs); };
    job.onConvert = [&](const Tparams_for_arch_data_export& p) {
        result.params = p;
        if (!convert) {
            // the transfer alone: the inflated file is the caller's
            result.ok = true;
            ended = true;
            return;
        }
        job.converted(convert(p));
    };
    job.onDone = [&](const QString& stored) {
        result.params = job.params();
        result.stored = stored;
        result.ok = true;
        ended = true;
    };
    job.onFailed = [&](const QString& why, bool) {
        result.error = why;
        ended = true;
    };

    const bool wasReading = beginRemoteExport(owner, deviceID, request.journal);
    while (!ended) {
        for (auto& call : inbox->take(50)) {
            // a cancel asked for as the last reports came in (the file with them) still
            // wins: nothing is inflated for a caller that no longer wants the file
            if (ended || (cancelRequested && cancelRequested()))
                break;
            call();
        }
        if (ended)
            break;
        if (cancelRequested && cancelRequested()) {
            result.cancelled = true;
            result.error = QStringLiteral("cancelled");
            break;
        }
        job.tick();
    }
    if (!result.ok && result.params.path.isEmpty())
        result.params = job.params();

    // only a transfer still in progress is cancelled (its file has not come); the
    // recorder's confirmation of the cancel deletes the partial file: it is waited for briefly
    job.stop();
    if (result.ok)
        owner.CloseRemoteExport();
    else
        endRemoteExportBeforeStopping(owner, kCancelWaitMs);
    if (!result.ok) {
        if (!request.tempPath.isEmpty()) {
            removeIfThere(request.tempPath);
            removeIfThere(request.tempPath + QStringLiteral(".tdb"));
        }
    }
    owner.exchangeTransferListeners(saved);
    if (wasReading)
        owner.StartReadingData();
    return result;
}

// ---- the owner's steps ----

bool beginRemoteExport(device::TSourceOwner& owner, std::int16_t device, bool journal)
{
    const bool wasReading = owner.gReadingState();
    owner.StopReadingData();
    owner.TimeRange_Remote_Export(device, journal ? 2 : 1);
    return wasReading;
}

bool endRemoteExportBeforeStopping(device::TSourceOwner& owner, int waitMs)
{
    const bool transferring = owner.exportState().exp_state == device::EX_DATA && owner.transferInProgress();
    const QString partial = owner.exportState().temp_file_path;
    owner.CloseRemoteExport();
    for (int waited = 0; transferring && waited < waitMs && QFileInfo::exists(partial); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return transferring;
}

void endRemoteExport(device::TSourceOwner& owner, bool restartPolling)
{
    owner.CloseRemoteExport();
    if (restartPolling)
        owner.StartReadingData();
}

} // namespace velomark::remote
