// Positioning the channels of a build: backward at the view's start time, at the
// archive's start, forward from where the backward walk stopped, at the start of a
// print interval; and the choice of the main channel whose grid the lines follow.

#include "view/view_engine.h"

#include "datafile/sqlite_access.h"
#include "foundation/log.h"

#include <sqlite3.h>

#include <cstring>
#include <limits>

namespace {

const QString kUnit = QStringLiteral("arch_db_query_exec");

// A segment row with at least one sample to read (a still-open segment counts the
// settings table's samples, none for the viewer; a damaged one, whose sample data is
// missing, has none to read whatever it counts).
bool rowHasSamples(sqlite3_stmt* row, const TArch_sett_array& ch_sett)
{
    const std::int32_t count = sqlite3_column_int(row, kArchCloseSec) != 0
        ? sqlite3_column_int(row, kArchCount)
        : ch_sett.open_rec_count(sqlite3_column_int(row, kArchChan));
    if (count <= 0)
        return false;
    for (int c = sqlite3_column_count(row) - 1; c >= 0; --c) {
        if (std::strcmp(sqlite3_column_name(row, c), "Segment_data") == 0)
            return sqlite3_column_type(row, c) != SQLITE_NULL;
    }
    return true;
}

} // namespace

bool work_data_to_db(sqlite3* db, const QString& table, Tcommon_arch_data& work, std::int64_t id_bound, bool& empty,
    const TArch_sett_array& ch_sett, const Tarch_time& t, TData_direction direction)
{
    const QString routine = QStringLiteral("work_data_to_db");
    if (direction != BACKWARD) {
        LogError(kUnit, routine, QStringLiteral("Wrong direction - should be BACKWARD"));
        return false;
    }
    bool end_flag = true;
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = cursor_at(work, k);
        velomark::db::finalize(ch.stmt);
        ch.stmt = velomark::db::prepare(db,
            QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE Id <= ") + QString::number(id_bound)
                + QStringLiteral(" AND Chan_id = ") + QString::number(ch.chan_id)
                + QStringLiteral(" AND Create_Sec_time <= ") + QString::number(t.sec_t)
                + QStringLiteral(" ORDER BY Id DESC;"));
        if (ch.stmt == nullptr)
            return false;
        // A segment without samples (a still-open one, or one whose sample data cannot be
        // opened) holds nothing to stand on: positioning moves on to the older segments.
        if (!open_field_to_read(db, table, empty, ch_sett, k, work))
            LogWarning(kUnit, routine, QStringLiteral("failed to open field to read"));
        if (ch.row_id != -1 && !set_cur_rec(db, table, work, end_flag, empty, ch_sett, t, BACKWARD, k)) {
            LogWarning(
                kUnit, routine, QStringLiteral("failed to set current record for channel ") + QString::number(k));
            return false;
        }
    }
    if (end_flag)
        empty = true;
    return true;
}

bool work_data_to_start_db(
    sqlite3* db, const QString& table, Tcommon_arch_data& work, const Tstart_search& s, const TArch_sett_array& ch_sett)
{
    velomark::db::Statement q(db,
        QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE Id < ") + QString::number(s.index + 1000)
            + QStringLiteral(" AND Chan_id = ? ORDER BY Id;"));
    if (!q)
        return false;
    std::int64_t min = std::numeric_limits<std::int64_t>::max();
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = cursor_at(work, k);
        sqlite3_bind_int(q.get(), 1, ch.chan_id);
        if (velomark::db::stepRow(q.get())) {
            ch.row_id = sqlite3_column_int64(q.get(), kArchId);
            ch.pos = 0;
            ch.period = sqlite3_column_int(q.get(), kArchPeriod);
            ch.first_rev = sqlite3_column_int(q.get(), kArchRev);
            ch.next.time
                = { sqlite3_column_int(q.get(), kArchCreateSec), sqlite3_column_int(q.get(), kArchCreateMsec) };
            // The main channel leads with its first sample: a segment without samples
            // (one still being recorded) gives none, and a channel whose period cannot
            // lead the grid never leads.
            bool hasSample = rowHasSamples(q.get(), ch_sett);
            while (!hasSample && velomark::db::stepRow(q.get()))
                hasSample = rowHasSamples(q.get(), ch_sett);
            const std::int64_t id = hasSample ? sqlite3_column_int64(q.get(), kArchId) : 0;
            const std::int32_t period = hasSample ? sqlite3_column_int(q.get(), kArchPeriod) : 0;
            if (hasSample && valid_grid_period(period) && id < min) {
                min = id;
                work.main_chan_id = ch.chan_id;
                work.main_period = period;
                work.line_time
                    = { sqlite3_column_int(q.get(), kArchCreateSec), sqlite3_column_int(q.get(), kArchCreateMsec) };
            }
        } else {
            LogWarning(kUnit, QStringLiteral("work_data_to_start_db"),
                QStringLiteral("failed to get row for Chan ") + QString::number(ch.chan_id));
        }
        sqlite3_reset(q.get());
    }
    return true;
}

bool union_work_data_to_db(
    sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty, const TArch_sett_array& ch_sett)
{
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = cursor_at(work, k);
        ch.stmt = velomark::db::prepare(db,
            QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE (Id >= ") + QString::number(ch.row_id)
                + QStringLiteral(" AND Chan_id = ") + QString::number(ch.chan_id) + QStringLiteral(") ORDER BY Id;"));
        if (ch.stmt == nullptr) {
            close_work_data(work);
            return false;
        }
        if (!open_field_to_read(db, table, empty, ch_sett, k, work))
            LogWarning(kUnit, QStringLiteral("union_work_data_to_db"), QStringLiteral("failed to open field to read"));
    }
    empty = true;
    return true;
}

bool union_work_print_data_to_db(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty,
    std::int32_t from, std::int64_t search_id, const TArch_sett_array& ch_sett)
{
    bool end_flag = true;
    const Tarch_time target { from, 0 };
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = cursor_at(work, k);
        ch.stmt = velomark::db::prepare(db,
            QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE (Id >= ") + QString::number(search_id)
                + QStringLiteral(" AND Chan_id = ") + QString::number(ch.chan_id)
                + QStringLiteral(" AND Close_Sec_time >= ") + QString::number(from) + QStringLiteral(") ORDER BY Id;"));
        if (ch.stmt == nullptr) {
            close_work_data(work);
            return false;
        }
        if (!open_field_to_read(db, table, empty, ch_sett, k, work)) {
            LogWarning(
                kUnit, QStringLiteral("union_work_print_data_to_db"), QStringLiteral("failed to open field to read"));
            continue;
        }
        if (ch.row_id != -1 && !set_cur_rec(db, table, work, end_flag, empty, ch_sett, target, DFORWARD, k)) {
            LogWarning(kUnit, QStringLiteral("work_data_to_db"),
                QStringLiteral("failed to set current record for channel ") + QString::number(k));
            return false;
        }
    }
    if (end_flag)
        empty = true;
    return true;
}

bool get_main_chan_index(Tcommon_arch_data& work, const Tarch_time& target, TData_direction direction)
{
    std::int32_t min = kMaxGridPeriod;
    int chosen = -1;
    for (int k = 0; k < work.channels_count; ++k) {
        const Tchan_cursor& ch = cursor_at(work, k);
        // Only a channel standing on a sample can lead: one without (its only segment
        // still open, or no data on this side of the target) has no time to give.
        if (!valid_grid_period(ch.period) || ch.row_id == -1 || ch.next.time.sec_t == 0)
            continue;
        const std::int32_t d
            = direction == BACKWARD ? arch_time_diff_ms(ch.next.time, target) : arch_time_diff_ms(target, ch.next.time);
        if (d <= ch.period && ch.period < min) {
            chosen = k;
            min = ch.period;
        }
        if (chosen == -1)
            chosen = k;
    }
    if (chosen == -1)
        return false; // no channel with a period that can lead the grid
    const Tchan_cursor& main = cursor_at(work, chosen);
    work.main_chan_id = main.chan_id;
    work.main_period = main.period;
    work.line_time = main.next.time;
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = cursor_at(work, k);
        if (direction == BACKWARD) {
            // The view's backward walk starts from this line: its samples are taken here.
            if (ch.next.time == work.line_time) {
                ch.line = ch.next;
                ch.prev = ch.next;
                ch.next.time = { 0, 0 };
            }
        } else if (ch.next.time.sec_t != 0) {
            // The print's first line is still to be built: the samples read ahead are
            // given back (a forward read always advanced by exactly one sample) so that
            // the first page starts with them.
            ch.next = Tarch_point {};
            --ch.pos;
        }
    }
    LogInfo(kUnit, QStringLiteral("get_main_chan_index"),
        QStringLiteral("main channel is set to Chan ") + QString::number(work.main_chan_id)
            + QStringLiteral(" with period = ") + QString::number(work.main_period));
    return true;
}
