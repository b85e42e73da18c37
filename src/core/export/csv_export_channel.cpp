// The per-channel archive export: one file per selected channel, a revision line
// before the data of each revision, then one line per sample.
#include "export/csv_export.h"

#include "datafile/sqlite_access.h"
#include "export/csv_export_internal.h"
#include "foundation/log.h"
#include "foundation/text_format.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace {

const QString kUnit = QStringLiteral("arch_db_function");
const QString kRoutine = QStringLiteral("export_data_to_csv");

void info(const QString& m)
{
    LogInfo(kUnit, kRoutine, m);
}
void error(const QString& m)
{
    LogError(kUnit, kRoutine, m);
}

QString sqliteMessage(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Callers keep i below both channels_count and kMaxChannels; startChannels uses index 0, and
// export_data_to_csv only reaches it when channels_count is above 0.
int channelAt(const Tparams_for_arch_data_export& params, int i)
{
    return params.exp_ch.ch_id[static_cast<std::size_t>(i)];
}

// Prepares one statement for the whole export. It is bound here to the first channel, and
// channelData resets and rebinds it for each later channel. On success the state moves to E_DATA.
// On failure the state stays E_START and the caller sets error_flag.
bool startChannels(sqlite3* db, Tparams_for_arch_data_export& params, Texp_csv_params& work)
{
    info(QStringLiteral("work_csv.state = E_START"));
    if (params.serial.isEmpty()) {
        LogWarning(kUnit, kRoutine, QStringLiteral("length(exp_params.serial) = 0"));
        // An empty serial would leave the device folder and the file names without that part, so a
        // fixed serial is used instead.
        params.serial = QStringLiteral("123456");
    }
    QString query;
    if (params.fromChanged || params.toChanged) {
        Tstart_search start, finish;
        // The start Id is looked up by close second and the finish Id by create second.
        // exportFirstId may then move the start earlier so that open segments are included.
        if (!find_id_by_time(db, kArchiveTable, params.time_from, kArchCloseSec, start)) {
            error(QStringLiteral("failed to get start id"));
            return false;
        }
        if (!find_id_by_time(db, kArchiveTable, params.time_to, kArchCreateSec, finish)) {
            error(QStringLiteral("failed to get finish id"));
            return false;
        }
        const std::int64_t first = velomark::exportFirstId(db, params, start.index);
        query = QStringLiteral("SELECT * FROM a1 WHERE Id >= ") + QString::number(first) + QStringLiteral(" AND Id <= ")
            + QString::number(finish.index) + QStringLiteral(" AND ") + revision_time_clause(params)
            + QStringLiteral("Chan_id = ?;");
    } else {
        query = QStringLiteral("SELECT * FROM a1 WHERE Chan_id = ?;");
    }
    const QByteArray sql = query.toUtf8();
    // A failed prepare leaves no statement behind, so finalize_exp_csv_struct has nothing to
    // release.
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &work.pSt_csv, nullptr) != SQLITE_OK) {
        error(QStringLiteral("failed to prepare query: ") + sqliteMessage(db));
        velomark::db::finalize(work.pSt_csv);
        return false;
    }
    sqlite3_bind_int(work.pSt_csv, 1, channelAt(params, 0));
    // One formatter serves the whole export, built from the date format and the record's encoding.
    work.format = std::make_unique<velomark::CsvLineFormat>(static_cast<int>(params.date_format), work.encoding);
    work.state = E_DATA;
    return true;
}

// Creates the channel's file; false (state E_OFF) when a folder cannot be made.
bool openChannelFile(const Tparams_for_arch_data_export& params, Texp_csv_params& work)
{
    // The output goes to Export_to_csv/<serial>/<channel file>. mkpath also succeeds when a folder
    // already exists.
    const QString root = velomark::exportFolder();
    if (!velomark::makeFolder(root)) {
        error(QStringLiteral("failed to create output dir"));
        return false;
    }
    const QString folder = root + QLatin1Char('/') + params.serial;
    if (!velomark::makeFolder(folder)) {
        error(QStringLiteral("failed to create output dir for device"));
        return false;
    }
    const QString file = folder + QLatin1Char('/')
        + channel_csv_name(params.serial, channelAt(params, work.chan_index), params.time_from, params.time_to);
    work.file_csv = std::make_unique<velomark::CsvOutFile>();
    if (!work.file_csv->open(file, work.encoding)) {
        error(QStringLiteral("failed to create output file: ") + file);
        // Dropping the writer leaves file_open false, so nothing half-open is closed later.
        work.file_csv.reset();
        return false;
    }
    work.file_open = true;
    // A path is recorded only once its file has opened.
    if (work.written)
        work.written->append(file);
    info(QStringLiteral("output file open"));
    return true;
}

// The revision line: channel|name/unit: min - max [digits | decimals];
bool write_revision_info_to_csv(sqlite3* db, int channel, int revision, Texp_csv_params& work)
{
    Tchannels_rev_id ids;
    ids.channels_count = 1;
    ids.ch_id[0] = channel;
    ids.ch_rev_id[0] = revision;
    TRevision_data data;
    // The result is not checked: without a matching row the settings stay zeros and empty texts,
    // and the line is still written.
    read_chan_revisions(db, kChanRevTable, ids, data);
    const Trev_ch_sett& r = data.rev_ch_sett[0]; // zeros and empty texts without a row
    const QString text = QString::number(channel) + QLatin1Char('|') + r.nameText() + QLatin1Char('/') + r.unitText()
        + QStringLiteral(": ") + general_value_text(r.scale_min) + QStringLiteral(" - ")
        + general_value_text(r.scale_max) + QStringLiteral(" [") + QString::number(r.digits) + QStringLiteral(" | ")
        + QString::number(r.point_pos) + QStringLiteral("];");
    // The decimals of this revision are kept for appendShortest on every sample line until the
    // revision changes.
    work.point_pos = r.point_pos;
    if (!work.file_csv || !work.file_csv->writeLine(text)) {
        LogError(kUnit, QStringLiteral("write_revision_info_to_csv"),
            QStringLiteral("error, failed to write revision info to file"));
        return false;
    }
    return true;
}

bool write_channel_samples(const Tarch_time& start, std::int32_t count, std::int32_t period,
    const Tparams_for_arch_data_export& params, Texp_csv_params& work)
{
    // Lines collect in a buffer and are written whenever it reaches 64 KiB, not one write per
    // sample.
    std::string lines;
    lines.reserve(1 << 16);
    velomark::CsvLineFormat& fmt = *work.format;
    // This resumes at cur_rec_id, which exportSegment sets to 0 or to the skip index of the first
    // segment.
    for (std::int32_t i = work.cur_rec_id; i < count; ++i) {
        const Tarch_time t = velomark::sampleTime(start, i, period);
        // The filter works on whole seconds and includes both ends. A sample outside the range is
        // not read but still advances cur_rec_id.
        if (t.sec_t >= params.time_from && t.sec_t <= params.time_to) {
            std::int32_t raw = 0;
            if (!work.p_blob->sample(i, raw))
                return false;
            fmt.appendDateTime(lines, t.sec_t, t.msec_t);
            lines.push_back(';');
            fmt.appendShortest(lines, raw, work.point_pos);
            lines.append("\r\n");
            if (lines.size() >= (1 << 16)) {
                if (!work.file_csv->writeBytes(lines))
                    return false;
                lines.clear();
            }
        }
        // Advanced after each sample, so on a failed read cur_rec_id still points at the sample
        // that failed.
        work.cur_rec_id = i + 1;
    }
    // Writes whatever is left below the 64 KiB threshold.
    return work.file_csv->writeBytes(lines);
}

// One segment row of the statement: revision line when needed, then its samples.
// False on a write failure (error_flag set).
bool exportSegment(sqlite3* db, const Tparams_for_arch_data_export& params, Texp_csv_params& work)
{
    sqlite3_stmt* st = work.pSt_csv;
    // cur_rev_id is 0 at the start of each channel, so a channel's first segment writes a revision
    // line whenever its revision is not 0.
    const int revision = sqlite3_column_int(st, kArchRev);
    if (revision != work.cur_rev_id) {
        work.cur_rev_id = revision;
        // A revision line that fails is only logged; the segment's samples are still written.
        if (!write_revision_info_to_csv(db, channelAt(params, work.chan_index), revision, work))
            error(QStringLiteral("failed to write revision info: channel id = ") + QString::number(work.chan_index)
                + QStringLiteral(", cur_rev_id = ") + QString::number(revision));
    }
    const std::int64_t rowId = sqlite3_column_int64(st, kArchId);
    if (!work.p_blob)
        work.p_blob = std::make_unique<velomark::SegmentSamples>();
    // A blob that cannot be opened is logged and its segment skipped: returning true lets the
    // export go on with the next row.
    if (!work.p_blob->open(db, rowId)) {
        error(QStringLiteral("failed to open blob field: ") + QString::fromUtf8(sqlite3_errmsg(db)));
        return true;
    }
    work.blob_row_id = rowId;
    const Tarch_time start { sqlite3_column_int(st, kArchCreateSec), sqlite3_column_int(st, kArchCreateMsec) };
    const std::int32_t period = sqlite3_column_int(st, kArchPeriod);
    // cur_rec_id is -1 only before the first segment read after a reset, so the skip to time_from
    // applies to that segment alone.
    if (work.cur_rec_id == -1) {
        work.cur_rec_id = 0;
        if (params.fromChanged && start.sec_t < params.time_from)
            work.cur_rec_id = velomark::skipIndex(start, params.time_from, period);
    }
    if (!write_channel_samples(start, sqlite3_column_int(st, kArchCount), period, params, work)) {
        error(QStringLiteral("failed to write data to csv"));
        work.error_flag = true;
        return false;
    }
    // Each later segment starts at its first sample, because cur_rec_id returns to 0.
    work.p_blob->close();
    work.blob_row_id = 0;
    work.cur_rec_id = 0;
    return true;
}

void closeChannelFile(Texp_csv_params& work)
{
    // A close that reports an error marks the export as failed.
    if (work.file_csv && !work.file_csv->close()) {
        error(QStringLiteral("failed to write data to csv"));
        work.error_flag = true;
    }
    work.file_csv.reset();
    work.file_open = false;
    info(QStringLiteral("close file"));
}

// E_DATA: channel after channel; false when the step must end (time used up or error).
bool channelData(sqlite3* db, Tparams_for_arch_data_export& params, Texp_csv_params& work)
{
    info(QStringLiteral("work_csv.state = E_DATA"));
    QElapsedTimer clock;
    clock.start();
    // The count is clamped so that no channel index past kMaxChannels is ever read.
    const int count = std::min(params.exp_ch.channels_count, velomark::kMaxChannels);
    while (work.chan_index < count) {
        // A file opens only when none is open. file_open survives between steps, so a resumed step
        // goes on writing the same channel's file.
        if (!work.file_open && !openChannelFile(params, work)) {
            // This leaves state E_OFF with error_flag false, which export_data_to_csv reads as an
            // output folder or file that could not be made.
            finalize_exp_csv_struct(work); // state E_OFF: the step fails
            return false;
        }
        while (velomark::db::stepRow(work.pSt_csv)) {
            if (!exportSegment(db, params, work))
                return false;
            // Time is checked only after a whole segment, so a step can overrun exportStepMs by
            // one segment. Progress counts finished channels: channel index 1 of 3 gives
            // nearbyint(66.67) = 67 percent.
            if (clock.elapsed() >= velomark::exportStepMs() || work.cancel_flag) {
                work.stop_flag = true;
                work.progress = static_cast<std::int32_t>(
                    std::nearbyint(static_cast<double>(work.chan_index + 1) / count * 100.0));
                return false;
            }
        }
        // The statement has no rows left for this channel: its file is closed before moving on.
        closeChannelFile(work);
        if (work.error_flag)
            return false;
        work.chan_index += 1;
        // The statement must be reset before it is bound to the next channel; binding a statement
        // that is still running fails.
        sqlite3_reset(work.pSt_csv);
        if (work.chan_index < count)
            sqlite3_bind_int(work.pSt_csv, 1, channelAt(params, work.chan_index));
        work.cur_rev_id = 0;
    }
    // Once every channel is done, export_data_to_csv finalizes the export in this same call.
    work.state = E_FIN;
    return true;
}

} // namespace

void finalize_exp_csv_struct(Texp_csv_params& work)
{
    // A finalized record is left as it is, so repeated calls do nothing.
    if (work.state == E_OFF)
        return;
    if (work.file_open || work.file_csv) {
        if (work.file_csv)
            work.file_csv->close();
        work.file_csv.reset();
        work.file_open = false;
        LogInfo(kUnit, QStringLiteral("finalize_exp_csv_struct"), QStringLiteral("close file"));
    }
    // blob_row_id is non-zero only while a segment is being read, so only then is a blob closed.
    if (work.blob_row_id != 0 && work.p_blob)
        work.p_blob->close();
    work.blob_row_id = 0;
    work.cur_rec_id = 0;
    velomark::db::finalize(work.pSt_csv);
    work.state = E_OFF;
}

bool export_data_to_csv(sqlite3* db, Tparams_for_arch_data_export& params, Texp_csv_params& work)
{
    QString list = QStringLiteral("CHANNELS: ") + QString::number(params.exp_ch.channels_count) + QLatin1Char('|');
    for (int i = 0; i < params.exp_ch.channels_count && i < velomark::kMaxChannels; ++i)
        list += QString::number(channelAt(params, i)) + QLatin1Char(';');
    info(list);
    // An empty channel list cancels the export without changing its state.
    if (params.exp_ch.channels_count <= 0) {
        work.cancel_flag = true;
        LogWarning(kUnit, kRoutine, QStringLiteral("exp_params.exp_ch.channels_count = 0"));
        return false;
    }
    // A finished or failed export answers by its error flag alone.
    if (work.state == E_OFF)
        return !work.error_flag;
    work.stop_flag = false;
    // A successful start falls through to the data part within the same call.
    if (work.state == E_START && !startChannels(db, params, work))
        work.error_flag = true;
    if (work.state == E_DATA && !work.error_flag) {
        const bool done = channelData(db, params, work);
        // E_OFF without an error can only come from openChannelFile failing inside channelData.
        if (work.state == E_OFF && !work.error_flag)
            return false; // an output folder or file could not be made
        // Returning true with a state other than E_OFF asks the caller for another step.
        if (!done && !work.error_flag)
            return true; // the step's time is used up
    }
    if (work.error_flag) {
        finalize_exp_csv_struct(work);
        LogError(kUnit, kRoutine, QStringLiteral("failed to finalize_exp_csv_struct"));
        return false;
    }
    // After this the state is E_OFF, so the next call returns at once.
    if (work.state == E_FIN) {
        info(QStringLiteral("work_csv.state = E_FIN"));
        finalize_exp_csv_struct(work);
    }
    return true;
}
