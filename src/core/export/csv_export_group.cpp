// The group export: one file per recording period with the period's channels side by
// side, a line per distinct sample time, header rows (names, units, scales) before the
// first line and after a revision change, a blank line where recording paused. Groups
// left with one selected channel are exported per channel.
#include "export/csv_export.h"

#include "datafile/sqlite_access.h"
#include "export/csv_export_internal.h"
#include "foundation/log.h"
#include "foundation/text_format.h"

#include <sqlite3.h>

namespace {

const QString kUnit = QStringLiteral("arch_db-function");
const QString kPrepUnit = QStringLiteral("arch_db_function");
const QString kFormRoutine = QStringLiteral("form_exp_group_to_csv");
const QString kMainRoutine = QStringLiteral("main_export_group_to_csv");
const QString kOneRoutine = QStringLiteral("export_one_group_to_csv");

// An export is limited when either end of the interval was changed by the user; otherwise no Id
// range is built and every archive row is a candidate.
bool limits(const Tparams_for_arch_data_export& p)
{
    return p.fromChanged || p.toChanged;
}

// Both ends are inclusive, e.g. index_from 120 and index_to 340 select the rows with Id 120
// through 340.
QString idRange(const Tpair_search_time_index& index)
{
    return QStringLiteral("SELECT * FROM a1 WHERE Id >= ") + QString::number(index.index_from)
        + QStringLiteral(" AND Id <= ") + QString::number(index.index_to);
}

// The segments of a limited export: the Id range, narrowed by the interval's time
// filter, so that a channel without a segment in the interval forms no group.
QString limitedRange(const Tpair_search_time_index& index, const Tparams_for_arch_data_export& params)
{
    // revision_time_clause ends in the five characters " AND ", which is how init_group_export can
    // put the channel condition straight after it; they are cut so the clause can end this
    // statement or take the callers' own " AND ..." suffix.
    QString clause = revision_time_clause(params);
    clause.chop(5); // " AND "
    return idRange(index) + QStringLiteral(" AND") + clause;
}

// Prepares `sql` into `st`; false, with the database's message logged after `failure`,
// when it can't.
bool prepareLogged(sqlite3* db, const QString& sql, const QString& failure, sqlite3_stmt*& st)
{
    // The out-parameter starts empty, so a caller that gets false never holds a statement from an
    // earlier call.
    st = nullptr;
    const QByteArray text = sql.toUtf8();
    // A length of -1 makes SQLite read up to the terminating zero of the UTF-8 copy, which must
    // live until the call returns.
    if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) == SQLITE_OK)
        return true;
    LogError(kPrepUnit, kFormRoutine, failure + QString::fromUtf8(sqlite3_errmsg(db)));
    velomark::db::finalize(st);
    return false;
}

// Fills `groups` with one entry per distinct Period, in the order SQLite returns them, and clears
// each entry's channel list for readGroupChannels. Periods beyond kMaxPeriodGroups are dropped
// without a message. The limited form selects whole rows, so the period is read from column
// kArchPeriod; the unlimited form selects only Period, so it is column 0.
bool readPeriods(sqlite3* db, const Tparams_for_arch_data_export& params, const Tpair_search_time_index& index,
    TPeriodGroups& groups)
{
    const bool limited = limits(params);
    const QString sql = limited ? QString(limitedRange(index, params) + QStringLiteral(" GROUP BY Period;"))
                                : QStringLiteral("SELECT Period FROM a1 GROUP BY Period;");
    sqlite3_stmt* st = nullptr;
    if (!prepareLogged(db, sql, QStringLiteral("failed to prepare statement: "), st))
        return false;
    while (groups.group_count < velomark::kMaxPeriodGroups && velomark::db::stepRow(st)) {
        auto& g = groups.prGroup[static_cast<std::size_t>(groups.group_count++)];
        g.period = sqlite3_column_int(st, limited ? kArchPeriod : 0); // "SELECT *" or "SELECT Period"
        g.channels = Texp_channels {};
    }
    velomark::db::finalize(st);
    return true;
}

// Runs one statement per group, rebinding the period each time, and collects the distinct Chan_id
// values (column 1 in both query forms) as one-byte channel numbers, at most kMaxChannels per
// group.
bool readGroupChannels(sqlite3* db, const Tparams_for_arch_data_export& params, const Tpair_search_time_index& index,
    TPeriodGroups& groups)
{
    const QString sql = limits(params)
        ? QString(limitedRange(index, params) + QStringLiteral(" AND Period = ? GROUP BY Chan_id;"))
        : QStringLiteral("SELECT * FROM a1 WHERE Period = ? GROUP BY Chan_id;");
    sqlite3_stmt* st = nullptr;
    if (!prepareLogged(db, sql, QStringLiteral("failed to prepare statement2: "), st))
        return false;
    for (int i = 0; i < groups.group_count; ++i) {
        auto& g = groups.prGroup[static_cast<std::size_t>(i)];
        sqlite3_bind_int(st, 1, g.period);
        while (g.channels.channels_count < velomark::kMaxChannels && velomark::db::stepRow(st))
            g.channels.ch_id[static_cast<std::size_t>(g.channels.channels_count++)]
                = static_cast<std::uint8_t>(sqlite3_column_int(st, 1));
        // Reset lets the same prepared statement step again for the next group's period.
        sqlite3_reset(st);
    }
    velomark::db::finalize(st);
    return true;
}

// Linear search over at most kMaxChannels entries, even when the count claims more.
bool selected(const Texp_channels& selection, int channel)
{
    for (int i = 0; i < selection.channels_count && i < velomark::kMaxChannels; ++i)
        if (selection.ch_id[static_cast<std::size_t>(i)] == channel)
            return true;
    return false;
}

// Walks every reader slot, not just the first chan_count, so readers left over from an earlier
// group are released as well; failures are logged and the remaining slots are still released.
void releaseReaders(Texp_csv_group& work)
{
    for (Tgroup_chan_reader& r : work.ch_reader) {
        if (r.stmt != nullptr && sqlite3_finalize(r.stmt) != SQLITE_OK)
            LogError(kUnit, QStringLiteral("finalize_export_of_group"), QStringLiteral("Failed to finalise stmt"));
        r.stmt = nullptr;
        if (!r.blob.close())
            LogError(kUnit, QStringLiteral("finalize_export_of_group"), QStringLiteral("Failed to close blob"));
        r.blob_row_id = 0;
    }
}

// Closes every reader and the file; false when the file could not be written completely.
bool finalize_export_of_group(Texp_csv_group& work)
{
    releaseReaders(work);
    // The file's close result is the only thing that decides the return value; reader release
    // failures are only logged.
    const bool ok = work.file_csv.close();
    work.file_open = false;
    return ok;
}

// Resets the group's state to G_WORK/E_START and gives each of the group's channels its own
// statement over that channel's archive rows. The period is not part of the SQL;
// next_group_segment skips the other periods' rows. If any statement fails to prepare, the readers
// already prepared are released and false is returned.
bool init_group_export(sqlite3* db, Texp_csv_group& work, const Tparams_for_arch_data_export& params,
    const TPeriodGroup& group, const Tpair_search_time_index& index)
{
    work.common_state = G_WORK;
    work.state = E_START;
    work.period = group.period;
    work.chan_count = std::min(group.channels.channels_count, velomark::kMaxChannels);
    work.need_sett_row = false;
    work.stop_flag = false;
    work.cancel_flag = false;
    work.error_flag = false;
    for (int i = 0; i < work.chan_count; ++i) {
        Tgroup_chan_reader& r = work.ch_reader[static_cast<std::size_t>(i)];
        r.channel = group.channels.ch_id[static_cast<std::size_t>(i)];
        // -2 marks a reader that has not opened any segment yet; only its first segment gets the
        // skip of samples before time_from.
        r.index = -2;
        r.revision = 0;
        r.sett = Trev_ch_sett {};
        // Placeholder start until the first segment is opened; the largest 32-bit second.
        r.seg_start = Tarch_time { 2147483647, 0 };
        r.seg_count = 0;
        // at_line set means groupLines fetches a record from this reader on its first pass, so
        // every channel starts with one sample.
        r.at_line = true;
        r.at_end = false;
        const QString channel = QStringLiteral("Chan_id = ") + QString::number(r.channel) + QStringLiteral(";");
        const QString sql = limits(params)
            ? QString(idRange(index) + QStringLiteral(" AND ") + revision_time_clause(params) + channel)
            : QString(QStringLiteral("SELECT * FROM a1 WHERE ") + channel);
        r.stmt = velomark::db::prepare(db, sql);
        if (r.stmt == nullptr) {
            releaseReaders(work);
            return false;
        }
    }
    return true;
}

// The reader's next segment of the group's period with something left to read (end
// flag when there is none). False when the segment's revision settings can't be read.
bool next_group_segment(sqlite3* db, Texp_csv_group& work, Tgroup_chan_reader& r)
{
    // p_exp_param is set by main_export_group_to_csv, which must run before any reader is
    // advanced.
    const Tparams_for_arch_data_export& params = *work.p_exp_param;
    for (;;) {
        if (!velomark::db::stepRow(r.stmt)) {
            r.at_end = true;
            return true;
        }
        // A channel recorded with several periods sits in several groups; each group
        // file holds only its own period's segments.
        if (sqlite3_column_int(r.stmt, kArchPeriod) != work.period)
            continue;
        // A revision change reloads the channel's settings (name, unit, scale, decimal point) and
        // flags header rows, which groupLines writes before the next line inside the interval.
        const int revision = sqlite3_column_int(r.stmt, kArchRev);
        if (revision != r.revision) {
            r.revision = revision;
            if (!read_chan_revision(db, kChanRevTable, r.channel, r.sett, revision))
                return false;
            work.need_sett_row = true;
        }
        const std::int64_t rowId = sqlite3_column_int64(r.stmt, kArchId);
        // A segment whose sample data can't be opened ends this channel rather than failing the
        // export.
        if (!r.blob.open(db, rowId)) {
            r.at_end = true;
            return true;
        }
        r.blob_row_id = rowId;
        r.seg_start
            = Tarch_time { sqlite3_column_int(r.stmt, kArchCreateSec), sqlite3_column_int(r.stmt, kArchCreateMsec) };
        r.seg_count = sqlite3_column_int(r.stmt, kArchCount);
        // First segment only: start at the first sample not before time_from, e.g. seg_start
        // 1000.000, time_from 1002 and period 500 give 2000 / 500 = 4.
        if (r.index == -2) {
            r.index = 0;
            if (params.fromChanged && r.seg_start.sec_t < params.time_from)
                r.index = velomark::skipIndex(r.seg_start, params.time_from, work.period);
        }
        if (r.index == -1)
            r.index = 0;
        // If the skip passed the whole segment (index 4 but only 3 samples), the segment is closed
        // and the loop moves on; the -1 makes the next segment start at index 0.
        if (r.index < r.seg_count)
            return true;
        r.blob.close(); // nothing to read in this segment
        r.blob_row_id = 0;
        r.index = -1;
    }
}

// Advances the reader by one sample, except on its first call (-2), which goes straight to the
// first segment. When the index reaches seg_count the segment is closed and the next one is
// opened, e.g. seg_count 3: index 2 becomes 3, then -1, then 0 in the next segment. At the end of
// the data, at_end is set and the reader's last value and time stay as they were.
bool get_record_of_group_channel(sqlite3* db, Texp_csv_group& work, Tgroup_chan_reader& r, int position)
{
    if (r.index != -2) {
        r.index += 1;
        if (r.index >= r.seg_count) {
            r.blob.close();
            r.blob_row_id = 0;
            r.index = -1;
        }
    }
    if (r.index < 0 && !next_group_segment(db, work, r)) {
        LogError(kUnit, QStringLiteral("get_record_of_group_channel"),
            QStringLiteral("Failed to get row of group channel - ") + QString::number(position));
        return false;
    }
    if (r.at_end)
        return true;
    // A sample read failure is returned without a message here; groupLines logs it.
    if (!r.blob.sample(r.index, r.raw))
        return false;
    // The value is scaled by the current revision's decimal point, so a revision change within a
    // channel takes effect from its first sample.
    r.value = scaled_value(r.raw, r.sett.point_pos);
    r.sample_time = velomark::sampleTime(r.seg_start, r.index, work.period);
    return true;
}

bool openGroupFile(Texp_csv_group& work, const Tparams_for_arch_data_export& params)
{
    // Each device gets its own folder below the export folder; the file name carries the 1-based
    // group number and the interval.
    const QString folder = velomark::exportFolder() + QLatin1Char('/') + params.serial;
    if (!velomark::makeFolder(folder)) {
        LogError(kUnit, kOneRoutine, QStringLiteral("failed to create output dir for device"));
        return false;
    }
    const QString file = folder + QLatin1Char('/')
        + group_csv_name(params.serial, work.cur_group_id, params.time_from, params.time_to);
    if (!work.file_csv.open(file, params.encoding)) {
        LogError(kUnit, kOneRoutine, QStringLiteral("failed to create output file: ") + file);
        return false;
    }
    work.file_open = true;
    // The path is listed as soon as the file opens, even if the export later fails.
    if (work.written)
        work.written->append(file);
    return true;
}

bool earlier(const Tarch_time& a, const Tarch_time& b)
{
    return a.sec_t < b.sec_t || (a.sec_t == b.sec_t && a.msec_t < b.msec_t);
}

std::int64_t totalMs(const Tarch_time& t)
{
    // 64-bit, since seconds times 1000 overflows 32 bits for any second past about 2,147,483.
    return static_cast<std::int64_t>(t.sec_t) * 1000 + t.msec_t;
}

// A decimal point of 0 to 8 is written straight from the raw integer, e.g. raw 1234 with point 2
// gives 12 and 34 joined by the locale's decimal separator; other positions go through
// format_value on the scaled value.
void appendValue(velomark::CsvLineFormat& fmt, std::string& line, const Tgroup_chan_reader& r)
{
    const int p = r.sett.point_pos;
    if (p >= 0 && p <= 8)
        fmt.appendFixed(line, r.raw, p);
    else
        fmt.appendText(line, format_value(p, r.value));
}

// The lines of one group until every reader has reached its end.
void groupLines(sqlite3* db, Texp_csv_group& work, const Tparams_for_arch_data_export& params)
{
    velomark::CsvLineFormat fmt(static_cast<int>(params.date_format), params.encoding);
    std::string line;
    std::string out;
    for (;;) {
        for (int i = 0; i < work.chan_count; ++i) {
            Tgroup_chan_reader& r = work.ch_reader[static_cast<std::size_t>(i)];
            if (r.at_line && !r.at_end && !get_record_of_group_channel(db, work, r, i)) {
                LogError(kUnit, kOneRoutine, QStringLiteral("Failed to get record of group"));
                work.error_flag = true;
                return;
            }
        }
        bool any = false;
        Tarch_time lineTime { 0, 0 };
        for (int i = 0; i < work.chan_count; ++i) {
            const Tgroup_chan_reader& r = work.ch_reader[static_cast<std::size_t>(i)];
            if (!r.at_end && (!any || earlier(r.sample_time, lineTime))) {
                lineTime = r.sample_time;
                any = true;
            }
        }
        // No reader has a sample left: the group is complete, and the buffered lines are still
        // written below.
        if (!any) {
            LogInfo(kUnit, kOneRoutine, QStringLiteral("Complite reading data of channels"));
            work.state = E_FIN;
            break;
        }
        line.clear();
        fmt.appendDateTime(line, lineTime.sec_t, lineTime.msec_t);
        line.push_back(';');
        for (int i = 0; i < work.chan_count; ++i) {
            Tgroup_chan_reader& r = work.ch_reader[static_cast<std::size_t>(i)];
            // at_line is recomputed for every reader on every line, so a reader is advanced in the
            // next pass only if its sample was just written.
            r.at_line = !r.at_end && r.sample_time.sec_t == lineTime.sec_t && r.sample_time.msec_t == lineTime.msec_t;
            if (r.at_line)
                appendValue(fmt, line, r);
            line.push_back(';');
        }
        line.append("\r\n");
        // The interval test uses whole seconds, so a line at time_to.999 is still written. Lines
        // outside the interval are still read, to keep the readers in step, but are not written.
        if (lineTime.sec_t >= params.time_from && lineTime.sec_t <= params.time_to) {
            if (work.need_sett_row) {
                for (int kind = 0; kind < 3; ++kind) {
                    fmt.appendText(out, group_header_row(work, kind, params.date_format));
                    out.append("\r\n");
                }
                work.need_sett_row = false;
            } else if (totalMs(lineTime) - totalMs(work.cur_line_time) > work.period) {
                out.append(" \r\n");
            }
            out.append(line);
            // Flushes to the file once the buffer reaches 64 KiB, which bounds memory for long
            // exports.
            if (out.size() >= (1 << 16)) {
                if (!work.file_csv.writeBytes(out)) {
                    LogError(kUnit, kOneRoutine, QStringLiteral("Failed to write data to csv"));
                    work.error_flag = true;
                    return;
                }
                out.clear();
            }
        }
        work.cur_line_time = lineTime;
        // Cancellation is checked once per line; the lines gathered so far are still flushed
        // below.
        if (work.stop_request != nullptr && work.stop_request->load(std::memory_order_relaxed)) {
            work.cancel_flag = true;
            break;
        }
    }
    if (!work.file_csv.writeBytes(out)) {
        LogError(kUnit, kOneRoutine, QStringLiteral("Failed to write data to csv"));
        work.error_flag = true;
    }
}

// Runs one group: E_START opens the file, E_DATA writes all lines in one call, and the outcome
// chooses the next common state. After an error or cancel the file is closed and the export ends
// (G_OFF); the return is false only for an error, and the close result is then ignored. After
// E_FIN the next group is requested (G_NEED_GROUP), and the return is whether the file closed
// completely.
bool export_one_group_to_csv(sqlite3* db, Texp_csv_group& work, const Tparams_for_arch_data_export& params)
{
    LogInfo(kUnit, kOneRoutine, QStringLiteral("Call function"));
    if (work.state == E_START) {
        LogInfo(kUnit, kOneRoutine, QStringLiteral("work_exp_gr.state = E_START"));
        if (!openGroupFile(work, params)) {
            releaseReaders(work);
            work.state = E_OFF;
            work.common_state = G_OFF;
            return false;
        }
        work.state = E_DATA;
    }
    if (work.state == E_DATA) {
        LogInfo(kUnit, kOneRoutine, QStringLiteral("work_exp_gr.state = E_DATA"));
        groupLines(db, work, params);
    }
    if (work.error_flag || work.cancel_flag) {
        finalize_export_of_group(work);
        work.state = E_OFF;
        work.common_state = G_OFF;
        return !work.error_flag;
    }
    if (work.state == E_FIN) {
        LogInfo(kUnit, kOneRoutine, QStringLiteral("work_exp_gr.state = E_FIN"));
        const bool written = finalize_export_of_group(work);
        work.state = E_OFF;
        work.common_state = G_NEED_GROUP;
        return written;
    }
    return true;
}

// The single-channel phase: the channels left alone in their groups, per channel.
void exportSingles(sqlite3* db, Texp_csv_group& work, Texp_csv_params& workOne, Tparams_for_arch_data_export& paramsOne)
{
    reset_exp_csv_params(workOne);
    workOne.encoding = paramsOne.encoding;
    const int n = paramsOne.exp_ch.channels_count;
    LogInfo(kUnit, kMainRoutine, QStringLiteral("Single export: channels count = ") + QString::number(n));
    if (n <= 0)
        return;
    while (workOne.state != E_OFF) {
        if (work.stop_request != nullptr && work.stop_request->load(std::memory_order_relaxed)) {
            finalize_exp_csv_struct(workOne);
            work.cancel_flag = true;
            return;
        }
        if (!export_data_to_csv(db, paramsOne, workOne)) {
            LogError(kUnit, kMainRoutine, QStringLiteral("Failed to export data to csv (single channels)"));
            finalize_exp_csv_struct(workOne);
            work.error_flag = true;
            return;
        }
    }
}

} // namespace

bool form_exp_group_to_csv(
    sqlite3* db, const Tparams_for_arch_data_export& params, TPeriodGroups& groups, Tpair_search_time_index& index)
{
    // Both outputs are cleared first, so readPeriods can append from group 0 and an early return
    // leaves no stale groups.
    groups = TPeriodGroups {};
    index = Tpair_search_time_index {};
    if (limits(params)) {
        Tstart_search from, to;
        // from is the first segment that closes at or after time_from, to the last one created by
        // time_to; a failed first search is not logged here.
        if (!find_id_by_time(db, kArchiveTable, params.time_from, kArchCloseSec, from))
            return false;
        if (!find_id_by_time(db, kArchiveTable, params.time_to, kArchCreateSec, to)) {
            LogError(kPrepUnit, kFormRoutine, QStringLiteral("failed to get start id for export"));
            return false;
        }
        // Widened by exportFirstId to take in a long segment that began before the found position
        // but still covers time_from.
        index.index_from = velomark::exportFirstId(db, params, from.index);
        index.index_to = to.index;
        // An interval whose start lies after its end holds no sample: no group.
        if (params.fromChanged && params.toChanged && params.time_from > params.time_to)
            return true;
    }
    // readGroupChannels runs only if readPeriods succeeded.
    return readPeriods(db, params, index, groups) && readGroupChannels(db, params, index, groups);
}

// Sorts the found groups by the user's channel selection: a group with two or more selected
// channels is kept with only those channels, a group with one selected channel gives that channel
// to paramsOne's single-channel list, and a group with none is dropped. For example, with the
// selection {5, 9}, a group of 3, 5 and 7 gives channel 5 to the single list. Returns false only
// when no group was found.
bool prepare_export_groups(
    TPeriodGroups& groups, const Tparams_for_arch_data_export& params, Tparams_for_arch_data_export& paramsOne)
{
    if (groups.group_count <= 0)
        return false;
    // paramsOne copies every export setting and then gets its own channel list, filled below.
    paramsOne = params;
    paramsOne.exp_ch = Texp_channels {};
    TPeriodGroups kept {};
    for (int g = 0; g < groups.group_count && g < velomark::kMaxPeriodGroups; ++g) {
        const auto& group = groups.prGroup[static_cast<std::size_t>(g)];
        Texp_channels chosen {};
        for (int i = 0; i < group.channels.channels_count && i < velomark::kMaxChannels; ++i) {
            const auto ch = group.channels.ch_id[static_cast<std::size_t>(i)];
            if (selected(params.exp_ch, ch))
                chosen.ch_id[static_cast<std::size_t>(chosen.channels_count++)] = ch;
        }
        if (chosen.channels_count >= 2) {
            auto& k = kept.prGroup[static_cast<std::size_t>(kept.group_count++)];
            k.period = group.period;
            k.channels = chosen;
        } else if (chosen.channels_count == 1 && paramsOne.exp_ch.channels_count < velomark::kMaxChannels) {
            paramsOne.exp_ch.ch_id[static_cast<std::size_t>(paramsOne.exp_ch.channels_count++)] = chosen.ch_id[0];
        }
    }
    groups = kept;
    return true;
}

// The leading empty cells stand in for the date and time columns of each date format, so each
// channel's name, unit or scale range (kind 0, 1, other) sits above that channel's values.
QString group_header_row(const Texp_csv_group& work, int kind, TCsvDateFormat format)
{
    QString row;
    switch (format) {
    case DATE_TIME_MSEC:
        row = QStringLiteral(";;;");
        break;
    case DATETIME:
    case DATETIMEMSEC:
        row = QStringLiteral(";");
        break;
    default:
        row = QStringLiteral(";;");
        break;
    }
    for (int i = 0; i < work.chan_count; ++i) {
        const Trev_ch_sett& s = work.ch_reader[static_cast<std::size_t>(i)].sett;
        if (kind == 0)
            row += s.nameText();
        else if (kind == 1)
            row += s.unitText();
        else
            row += format_value(s.point_pos, s.scale_min) + QStringLiteral("..")
                + format_value(s.point_pos, s.scale_max);
        row += QLatin1Char(';');
    }
    return row;
}

// Drives the export as a state loop until G_OFF. Each G_NEED_GROUP moves to the next group
// (cur_group_id is 1-based and incremented before use) and sets up its readers; G_WORK exports it.
// After the last group, the single-channel phase runs. An error in any group ends the loop at
// once, so the single channels are then not exported.
bool main_export_group_to_csv(sqlite3* db, Tparams_for_arch_data_export& params, Texp_csv_params& workOne,
    Tparams_for_arch_data_export& paramsOne, Texp_csv_group& work, const TPeriodGroups& groups,
    const Tpair_search_time_index& index)
{
    LogInfo(kUnit, kMainRoutine, QStringLiteral("call export group to csv"));
    // Taken as a pointer for next_group_segment, so params must outlive this call.
    work.p_exp_param = &params;
    while (work.common_state != G_OFF) {
        switch (work.common_state) {
        case G_NEED_GROUP:
            LogInfo(kUnit, kMainRoutine, QStringLiteral("Common state = G_NEED_GROUP"));
            work.cur_group_id += 1;
            if (work.cur_group_id > groups.group_count) {
                work.common_state = G_NEED_CHANNELS;
            } else if (!init_group_export(
                           db, work, params, groups.prGroup[static_cast<std::size_t>(work.cur_group_id - 1)], index)) {
                LogError(kUnit, kMainRoutine,
                    QStringLiteral("Failed to inti group: group id = ") + QString::number(work.cur_group_id));
                work.error_flag = true;
                work.common_state = G_OFF;
            }
            break;
        case G_WORK:
            LogInfo(kUnit, kMainRoutine, QStringLiteral("Common state = G_WORK"));
            if (!export_one_group_to_csv(db, work, params)) {
                LogError(kUnit, kMainRoutine,
                    QStringLiteral("Failed to export one group to csv: group id = ")
                        + QString::number(work.cur_group_id));
                work.error_flag = true;
                work.common_state = G_OFF;
            }
            break;
        case G_NEED_CHANNELS:
            LogInfo(kUnit, kMainRoutine, QStringLiteral("Common state = G_NEED_CHANNELS"));
            exportSingles(db, work, workOne, paramsOne);
            // A failed single-channel phase still ends through G_FIN; the error flag
            // makes the whole export fail.
            work.common_state = work.cancel_flag ? G_OFF : G_FIN;
            break;
        case G_FIN:
            LogInfo(kUnit, kMainRoutine, QStringLiteral("Common state = G_FIN"));
            work.common_state = G_OFF;
            break;
        default:
            work.common_state = G_OFF;
            break;
        }
    }
    // True only if neither the groups nor the single-channel phase set the error flag; a cancel
    // alone still returns true.
    return !work.error_flag;
}
