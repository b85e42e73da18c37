/*
 * Runs a recorder's archive or journal export through a TSourceOwner and blocks until it ends.
 * runOwnerTransfer puts its own transfer listeners in place and pauses reading. It then asks for
 * the time range or ranges, fits the interval and channels with chooseTransferInterval, sets the
 * export parameters and waits for the file. The listeners write into a shared Reports under its
 * mutex and wake the waiting thread. finish closes the export and removes partial files on
 * failure, then restores the old listeners and resumes reading if it was on.
 */
#include "device/owner_transfer.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velomark::device {

namespace {

// Each listener holds a shared_ptr to this state, so the state lives as long as any copy of a
// listener does. events counts every report and serves waitFor as its sign of activity.
struct Reports {
    std::mutex mutex;
    std::condition_variable cv;
    bool ranges = false;
    TArch_time_ranges rangeList;
    bool range = false;
    TTime_Interval interval;
    bool file = false;
    bool error = false;
    int progress = 0;
    QString caption;
    int events = 0;
};

void removeIfThere(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

// Returns an empty string on success, otherwise the reason. For an archive, range is a 1-based
// index: with 3 ranges, 0 and 4 are refused. With the interval 100..200, a from of 150 is used and
// sets fromChanged, but a from of 100 is not, because it must be strictly later. A to of 120 after
// a from of 150 is ignored, since it must not be before the chosen start.
QString chooseTransferInterval(Tparams_for_arch_data_export& params, bool journal, int range,
    const std::optional<std::int32_t>& from, const std::optional<std::int32_t>& to, const Texp_channels& channels,
    const TTime_Interval& journalInterval, const TArch_time_ranges& ranges)
{
    TTime_Interval interval = journalInterval;
    if (!journal) {
        const int count = ranges_in_range(ranges);
        if (range < 1 || range > count)
            return QStringLiteral("range %1 does not exist (the recorder has %2)").arg(range).arg(count);
        const TArch_range& r = ranges.range_list[std::size_t(range - 1)];
        params.arch_store_id = r.arch_store_id;
        interval = TTime_Interval { r.time_from, r.time_to };
    }
    params.time_from = interval.time_from;
    params.time_to = interval.time_to;
    if (from && *from > interval.time_from && *from <= interval.time_to) {
        params.time_from = *from;
        params.fromChanged = true;
    }
    if (to && *to < interval.time_to && *to >= params.time_from) {
        params.time_to = *to;
        params.toChanged = true;
    }
    if (channels.channels_count > 0) {
        params.exp_ch = channels;
    } else {
        // When no channels are given, channels 1 to 48 are exported.
        params.exp_ch.channels_count = 48;
        for (int i = 0; i < 48; ++i)
            params.exp_ch.ch_id[std::size_t(i)] = std::uint8_t(i + 1);
    }
    return {};
}

OwnerTransferResult runOwnerTransfer(TSourceOwner& owner, const OwnerTransferRequest& request,
    const std::function<void(int, const QString&)>& progress, const std::function<bool()>& cancelRequested)
{
    OwnerTransferResult result;
    auto reports = std::make_shared<Reports>();
    // Applies a change under the lock and counts it as an event, then notifies after the lock is
    // released.
    auto touch = [reports](auto&& change) {
        {
            std::lock_guard lock(reports->mutex);
            change(*reports);
            ++reports->events;
        }
        reports->cv.notify_all();
    };
    // the owner's listeners for the time of the transfer (sources may be raising events
    // meanwhile: the owner swaps them under its lock)
    TSourceOwner::TransferListeners mine;
    mine.FUniRange = [touch](const TTime_Interval& r, int) {
        touch([&](Reports& s) {
            s.interval = r;
            s.range = true;
        });
    };
    mine.FUniRanges = [touch](const TArch_time_ranges& r) {
        touch([&](Reports& s) {
            s.rangeList = r;
            s.ranges = true;
        });
    };
    mine.FonReciveFile = [touch]() { touch([](Reports& s) { s.file = true; }); };
    mine.FUniProgress = [touch](int p) { touch([&](Reports& s) { s.progress = p; }); };
    mine.FUniPrCaption = [touch](const QString& c) { touch([&](Reports& s) { s.caption = c; }); };
    mine.FUniError = [touch](TReciveErrorCod) { touch([](Reports& s) { s.error = true; }); };
    // finish puts the saved listeners back on every return path.
    const TSourceOwner::TransferListeners saved = owner.exchangeTransferListeners(std::move(mine));

    const bool wasReading = owner.gReadingState();
    // finish restarts reading only when it was on before the transfer.
    owner.StopReadingData();

    // 1 ready, 0 refused or silent for waitSeconds, -1 cancelled
    int shownProgress = -1;
    QString shownCaption;
    auto waitFor = [&](const std::function<bool(const Reports&)>& ready) {
        auto quietSince = std::chrono::steady_clock::now();
        int seen = -1;
        std::unique_lock lock(reports->mutex);
        for (;;) {
            // progress first, so that the last values before the file are shown too
            if (reports->progress != shownProgress || reports->caption != shownCaption) {
                shownProgress = reports->progress;
                shownCaption = reports->caption;
                const int p = shownProgress;
                const QString c = shownCaption;
                // The progress callback runs without the lock, so listeners are not blocked while
                // it runs; the continue then checks for changes made meanwhile.
                lock.unlock();
                if (progress)
                    progress(p, c);
                lock.lock();
                continue;
            }
            // The ready check comes before the error check, so a result that arrived together with
            // an error still counts as ready.
            if (ready(*reports))
                return 1;
            if (reports->error)
                return 0;
            if (cancelRequested && cancelRequested())
                return -1;
            const auto now = std::chrono::steady_clock::now();
            // Any report resets the quiet time. With waitSeconds 30, a progress report every 5 s
            // keeps the wait going, while 30 s with no report gives 0.
            if (reports->events != seen) {
                seen = reports->events;
                quietSince = now;
            } else if (now - quietSince > std::chrono::seconds(request.waitSeconds)) {
                return 0;
            }
            // The 50 ms limit makes cancelRequested be asked even when no report arrives.
            reports->cv.wait_for(lock, std::chrono::milliseconds(50));
        }
    };

    Tparams_for_arch_data_export& params = result.params;
    auto finish = [&](int outcome, const QString& why) {
        // The state is taken before the close, which ends a transfer still running.
        const bool transferring = owner.exportState().exp_state == EX_DATA;
        owner.CloseRemoteExport(); // cancels a transfer still running
        if (outcome != 1) {
            result.cancelled = outcome < 0;
            result.error = outcome < 0 ? QStringLiteral("cancelled") : why;
            // the recorder's confirmation of the cancel deletes the partial file; wait for it briefly
            for (int i = 0; transferring && i < 40 && QFileInfo::exists(params.path); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Both the download and its inflated .tdb are removed. A path not set yet is empty, so
            // it is skipped.
            removeIfThere(params.path);
            removeIfThere(params.path + QStringLiteral(".tdb"));
        }
        result.ok = outcome == 1;
        owner.exchangeTransferListeners(saved);
        if (wasReading)
            owner.StartReadingData();
        return result;
    };

    // If ids repeat, the last matching device is used.
    const std::vector<TDeviceID>& devices = owner.AllDevice();
    const TDeviceID* device = nullptr;
    for (const TDeviceID& d : devices) {
        if (d.deviceID == request.deviceID)
            device = &d;
    }
    // Only recorders on the service protocol, over TCP or RS-485, are asked for an export.
    if (!device || (device->conn_type != R_VELOWORKER_TCP && device->conn_type != R_VELOWORKER_485))
        return finish(0, QStringLiteral("device %1 is not a recorder on the service protocol").arg(request.deviceID));

    // 2 is paired with waiting for the single range report and 1 with the list of archive ranges.
    owner.TimeRange_Remote_Export(request.deviceID, request.journal ? 2 : 1);
    const int got = waitFor([&](const Reports& s) { return request.journal ? s.range : s.ranges; });
    if (got <= 0)
        return finish(got,
            request.journal ? QStringLiteral("the recorder did not report its journal's time range")
                            : QStringLiteral("the recorder did not report its archive ranges"));
    TTime_Interval reported;
    TArch_time_ranges ranges;
    {
        std::lock_guard lock(reports->mutex);
        reported = reports->interval;
        ranges = reports->rangeList;
    }
    const QString unfit = chooseTransferInterval(
        params, request.journal, request.range, request.from, request.to, request.channels, reported, ranges);
    if (!unfit.isEmpty())
        return finish(0, unfit);
    params.serial = device->Serial.text();
    params.path = request.tempPath;

    owner.SetExportParams(params);
    // The wait ends with the file event, an error report, a cancel or a silence of waitSeconds.
    const int transfer = waitFor([](const Reports& s) { return s.file; });
    if (transfer <= 0) {
        bool refused = false;
        {
            std::lock_guard lock(reports->mutex);
            refused = reports->error;
        }
        return finish(transfer,
            refused ? QStringLiteral("the recorder refused or broke off the transfer, or its file cannot be inflated")
                    : QStringLiteral("the transfer stopped: nothing came from the recorder for %1 s")
                          .arg(request.waitSeconds));
    }
    // The received file counts only when its inflated .tdb exists beside it; otherwise finish
    // removes both.
    if (!QFileInfo::exists(params.path + QStringLiteral(".tdb")))
        return finish(0, QStringLiteral("the downloaded file was not inflated"));
    return finish(1, QString());
}

} // namespace velomark::device
