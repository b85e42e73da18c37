/*
 * The owner's side of a remote download: inflating the received file next to it, the failure texts
 * the command line prints, the choice of interval and channels from what the recorder reported,
 * and runOwnerTransfer. runOwnerTransfer copies its request into a waited download job, runs it
 * with no conversion step and copies the job's outcome back. chooseTransferInterval fills the
 * export parameters that such a job sends out.
 */
#include "transfer/owner_transfer.h"

#include "transfer/download_job.h"

#include "device/service_protocol.h"
#include "device/transfer_files.h"
#include "foundation/log.h"

#include <QFile>
#include <QFileInfo>

namespace velomark::device {

// The received file is inflated next to it (+".tdb") on the download's own thread:
// the source has reported it whole and closed, and goes on serving its line meanwhile. The
// log lines are the source's, as the recorder's own unit names them.
bool inflateReceivedFile(const QString& path, bool serialLine, bool journal, qint64 bound,
    const std::function<void(int, const QString&)>& progress, const std::atomic<bool>* stop)
{
    // A serial line logs under one routine for both kinds, while a network line names the routine
    // after the journal or archive command that ended the transfer.
    const QString unit = serialLine ? QStringLiteral("RSThread") : QStringLiteral("TCPThread");
    const QString routine = serialLine ? QStringLiteral("uncompress_tmp_file")
        : journal                      ? QStringLiteral("get_jour_complit_cmd")
                                       : QStringLiteral("get_arch_complit_cmd");
    const QString dest = path + QStringLiteral(".tdb");
    if (serialLine)
        LogInfo(unit, routine,
            QStringLiteral("FTmpName = [") + path + QStringLiteral("], dest_db = [") + dest + QStringLiteral("]"));
    QString why;
    // The bound and the stop flag go straight to UnCompressFile; on failure `why` holds its
    // reason, logged bare on a serial line and behind a prefix otherwise.
    if (!velomark::transfer::UnCompressFile(path, dest, &why, bound, stop)) {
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
    // Only a file already past the effective bound gets the overlong-sending text: with a bound of
    // 1000 bytes, a 1200-byte file names the bound, and a 900-byte one falls back to the generic
    // broken text.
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
        // The range is counted from 1, so range 1 picks range_list[0]; 0 or anything above the
        // count returns before any field of params is written.
        if (range < 1 || range > count)
            return QStringLiteral("range %1 does not exist (the recorder has %2)").arg(range).arg(count);
        const TArch_range& r = ranges.range_list[std::size_t(range - 1)];
        params.arch_store_id = r.arch_store_id;
        interval = TTime_Interval { r.time_from, r.time_to };
    }
    params.time_from = interval.time_from;
    params.time_to = interval.time_to;
    // A start narrows only when strictly after the interval's start and not past its end: for
    // 100..200, a start of 100 or 250 is ignored and 150 is taken with fromChanged set.
    if (from && *from > interval.time_from && *from <= interval.time_to) {
        params.time_from = *from;
        params.fromChanged = true;
    }
    // The end is checked against the start as possibly narrowed: with a start of 150, an end of
    // 120 is ignored and time_to stays at the interval's end, as does an end equal to it.
    if (to && *to < interval.time_to && *to >= params.time_from) {
        params.time_to = *to;
        params.toChanged = true;
    }
    if (channels.channels_count > 0) {
        params.exp_ch = channels;
    } else {
        // No channels asked for: the list is filled with ids 1 through 48 in order.
        params.exp_ch.channels_count = 48;
        for (int i = 0; i < 48; ++i)
            params.exp_ch.ch_id[std::size_t(i)] = std::uint8_t(i + 1);
    }
    return {};
}

OwnerTransferResult runOwnerTransfer(TSourceOwner& owner, const OwnerTransferRequest& request,
    const std::function<void(int, const QString&)>& progress, const std::function<bool()>& cancelRequested)
{
    velomark::remote::WaitedRequest w;
    w.journal = request.journal;
    w.range = request.range;
    w.from = request.from;
    w.to = request.to;
    w.channels = request.channels;
    w.tempPath = request.tempPath;
    w.waitSeconds = request.waitSeconds;
    w.inflateBound = request.inflateBound;
    // The empty convert makes the job's run end with the inflated file, and store keeps its false
    // default, so no archive is stored; the result's stored path is not carried over.
    const velomark::remote::WaitedResult got
        = velomark::remote::runDownloadJob(owner, request.deviceID, w, progress, cancelRequested, {});
    OwnerTransferResult result;
    result.ok = got.ok;
    result.cancelled = got.cancelled;
    result.error = got.error;
    result.params = got.params;
    return result;
}

} // namespace velomark::device
