#include "transfer/owner_transfer.h"

#include "transfer/transfer_reports.h"

#include "device/service_protocol.h"
#include "device/transfer_files.h"
#include "foundation/log.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace velomark::device {

namespace {

void removeIfThere(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

// The received file is inflated next to it (+".tdb") on the caller's thread: the
// source has reported it whole and closed, and goes on serving its line meanwhile. The
// log lines are the source's, as the recorder's own unit names them.
bool inflateReceivedFile(const QString& path, bool serialLine, bool journal, qint64 bound,
    const std::function<void(int, const QString&)>& progress)
{
    const QString unit = serialLine ? QStringLiteral("RSThread") : QStringLiteral("TCPThread");
    const QString routine = serialLine ? QStringLiteral("uncompress_tmp_file")
        : journal                      ? QStringLiteral("get_jour_complit_cmd")
                                       : QStringLiteral("get_arch_complit_cmd");
    const QString dest = path + QStringLiteral(".tdb");
    if (serialLine)
        LogInfo(unit, routine,
            QStringLiteral("FTmpName = [") + path + QStringLiteral("], dest_db = [") + dest + QStringLiteral("]"));
    QString why;
    if (!velomark::transfer::UnCompressFile(path, dest, &why, bound)) {
        // a damaged or oversized stream: no data file, the transfer has failed
        LogError(unit, routine, serialLine ? why : QStringLiteral("Failed to uncompress temp file: ") + why);
        return false;
    }
    LogInfo(unit, routine, QStringLiteral("Uncompress temp file"));
    if (progress)
        progress(journal ? 50 : 80, svc::converting_caption());
    return true;
}

QString transferBrokenText()
{
    return QStringLiteral("the recorder refused or broke off the transfer, or its file cannot be inflated");
}

QString transferSilentText(int seconds)
{
    return QStringLiteral("the transfer stopped: nothing came from the recorder for %1 s").arg(seconds);
}

QString rangesMissingText(bool journal)
{
    return journal ? QStringLiteral("the recorder did not report its journal's time range")
                   : QStringLiteral("the recorder did not report its archive ranges");
}

QString transferRefusedText(const QString& path, qint64 inflateBound)
{
    // the source stops writing once the file passes the download's bound
    const qint64 bound = velomark::transfer::effectiveInflateBound(path, inflateBound);
    if (QFileInfo(path).size() > bound)
        return QStringLiteral("the recorder kept sending packages: the received file passed the bound of %1 bytes")
            .arg(bound);
    return transferBrokenText();
}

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
        params.exp_ch.channels_count = 48;
        for (int i = 0; i < 48; ++i)
            params.exp_ch.ch_id[std::size_t(i)] = std::uint8_t(i + 1);
    }
    return {};
}

int waitForTransferInterval(TransferWait& wait, TransferReports& reports, Tparams_for_arch_data_export& params,
    bool journal, int range, const std::optional<std::int32_t>& from, const std::optional<std::int32_t>& to,
    const Texp_channels& channels, QString& why)
{
    const int got = wait([&](const TransferReports& s) { return journal ? s.range : s.ranges; });
    if (got <= 0) {
        why = rangesMissingText(journal);
        return got;
    }
    TTime_Interval reported;
    TArch_time_ranges ranges;
    {
        std::lock_guard lock(reports.mutex);
        reported = reports.interval;
        ranges = reports.rangeList;
    }
    why = chooseTransferInterval(params, journal, range, from, to, channels, reported, ranges);
    return why.isEmpty() ? 1 : 0;
}

OwnerTransferResult runOwnerTransfer(TSourceOwner& owner, const OwnerTransferRequest& request,
    const std::function<void(int, const QString&)>& progress, const std::function<bool()>& cancelRequested)
{
    OwnerTransferResult result;
    auto reports = std::make_shared<TransferReports>();
    auto touch = [reports](auto&& change, bool moves = true) { reports->touch(change, moves); };
    // the owner's listeners for the time of the transfer (sources may be raising events
    // meanwhile: the owner swaps them under its lock)
    TSourceOwner::TransferListeners mine;
    mine.FUniRange = [touch](const TTime_Interval& r, int) {
        touch([&](TransferReports& s) {
            s.interval = r;
            s.range = true;
        });
    };
    mine.FUniRanges = [touch](const TArch_time_ranges& r) {
        touch([&](TransferReports& s) {
            s.rangeList = r;
            s.ranges = true;
        });
    };
    mine.FonReciveFile = [touch]() { touch([](TransferReports& s) { s.file = true; }); };
    mine.FUniProgress = [touch](int p) { touch([&](TransferReports& s) { s.progress = p; }); };
    // a caption is no sign of life: a recorder that stays "not ready" only moves its dots
    mine.FUniPrCaption = [touch](const QString& c) { touch([&](TransferReports& s) { s.caption = c; }, false); };
    mine.FUniError = [touch](TReciveErrorCod) { touch([](TransferReports& s) { s.error = true; }); };
    const TSourceOwner::TransferListeners saved = owner.exchangeTransferListeners(std::move(mine));

    const bool wasReading = owner.gReadingState();
    owner.StopReadingData();

    // 1 ready, 0 refused or silent for waitSeconds, -1 cancelled. Packages arriving are a
    // sign of life (the progress moves only every few hundred of them): the temporary
    // file grows.
    const QString tempPath = request.tempPath;
    TransferWait waitFor(*reports, request.waitSeconds, progress, cancelRequested,
        [tempPath] { return int(QFileInfo(tempPath).size() & 0x7fffffff); });

    Tparams_for_arch_data_export& params = result.params;
    auto finish = [&](int outcome, const QString& why) {
        // only a transfer still in progress is cancelled (its file has not come)
        const bool transferring = owner.exportState().exp_state == EX_DATA && owner.transferInProgress();
        owner.CloseRemoteExport();
        if (outcome != 1) {
            result.cancelled = outcome < 0;
            result.error = outcome < 0 ? QStringLiteral("cancelled") : why;
            // the recorder's confirmation of the cancel deletes the partial file; wait for it briefly
            for (int i = 0; transferring && i < 40 && QFileInfo::exists(params.path); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            removeIfThere(params.path);
            removeIfThere(params.path + QStringLiteral(".tdb"));
        }
        result.ok = outcome == 1;
        owner.exchangeTransferListeners(saved);
        if (wasReading)
            owner.StartReadingData();
        return result;
    };

    const std::vector<TDeviceID>& devices = owner.AllDevice();
    const TDeviceID* device = nullptr;
    for (const TDeviceID& d : devices) {
        if (d.deviceID == request.deviceID)
            device = &d;
    }
    if (!device || (device->conn_type != R_VELOWORKER_TCP && device->conn_type != R_VELOWORKER_485))
        return finish(0, QStringLiteral("device %1 is not a recorder on the service protocol").arg(request.deviceID));

    owner.TimeRange_Remote_Export(request.deviceID, request.journal ? 2 : 1);
    QString unfit;
    const int got = waitForTransferInterval(
        waitFor, *reports, params, request.journal, request.range, request.from, request.to, request.channels, unfit);
    if (got <= 0)
        return finish(got, unfit);
    params.serial = device->Serial.text();
    params.path = request.tempPath;

    owner.setExportInflateBound(request.inflateBound);
    owner.SetExportParams(params);
    const int transfer = waitFor([](const TransferReports& s) { return s.file; });
    if (transfer <= 0) {
        bool refused = false;
        {
            std::lock_guard lock(reports->mutex);
            refused = reports->error;
        }
        return finish(transfer,
            refused ? transferRefusedText(params.path, request.inflateBound) : transferSilentText(request.waitSeconds));
    }
    // A cancel asked for as the last reports came in (the file with them) still wins:
    // nothing is inflated for a caller that no longer wants the file.
    if (cancelRequested && cancelRequested())
        return finish(-1, QString());
    if (!inflateReceivedFile(
            params.path, device->conn_type == R_VELOWORKER_485, request.journal, request.inflateBound, progress))
        return finish(0, transferBrokenText());
    return finish(1, QString());
}

} // namespace velomark::device
