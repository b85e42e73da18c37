// The two builds: the view build (half a cache backward from the start time, then
// forward up to the line limit, the cursor at the start line) and the print build
// (the next page of lines of an interval, continuing from prepared work data).

#include "view/view_engine.h"

#include "foundation/log.h"

#include <algorithm>
#include <optional>

namespace {

const QString kUnit = QStringLiteral("arch_db_query_exec");
const QString kViewRoutine = QStringLiteral("build_union_data_forward");

bool mainChannelValid(const Tcommon_arch_data& work)
{
    return work.main_chan_id >= 1 && work.main_chan_id <= velomark::kMaxChannels;
}

void storeGroup(const Texec_task& task, const Tcommon_arch_data& work, Tchannels_rev_id& group)
{
    group.channels_count = task.channels_count;
    const int n = std::clamp(task.channels_count, 0, kViewMaxChannels);
    for (int k = 0; k < n; ++k) {
        group.ch_id[static_cast<std::size_t>(k)] = task.ch_index[static_cast<std::size_t>(k)];
        group.ch_rev_id[static_cast<std::size_t>(k)] = work.chan_data[static_cast<std::size_t>(k)].first_rev;
    }
}

// The cache is a fixed block: no task may ask for more lines than it holds.
int lineLimit(const Texec_task& task)
{
    return std::min(task.rec_limit, kUnionCashLines);
}

struct ViewStart {
    Tarch_time first { -1, -1 };
    Tarch_time earliest { 0, 0 };
};

// No channel stands on a sample at the start because the newest samples of those that
// have any lie in segments whose data is lost: each such channel stands on its newest
// good sample before them instead, so that the lines lead up to where the data was lost
// and the lost time stays a gap. (While another channel has a sample at the start, the
// older samples are not taken as the start: the backward walk reads them at their own
// times.) The newest sample a channel now stands on, which the build starts from; none
// when no channel has one.
std::optional<Tarch_time> standOnOlderSamples(
    sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty, const TArch_sett_array& ch_sett)
{
    std::optional<Tarch_time> newest;
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = cursor_at(work, k);
        if (ch.row_id == -1 || ch.next.time.sec_t != 0)
            continue;
        if (!read_channel_data(db, table, work, empty, ch.next.value, ch.next.time, ch_sett, BACKWARD, k))
            continue;
        if (ch.row_id != -1 && ch.next.time.sec_t != 0 && (!newest || arch_time_diff_ms(*newest, ch.next.time) > 0))
            newest = ch.next.time;
    }
    return newest;
}

// Backward from the start: position every channel, choose the main channel and walk
// back up to half a cache of lines. False when the build must stop.
bool walkBackward(sqlite3* db, const QString& table, const Texec_task& task, const TArch_sett_array& ch_sett,
    Tarch_union_cash& cache, const Tarch_time& start, const Tstart_search& s, Tcommon_arch_data& work, ViewStart& vs)
{
    bool empty = true;
    if (!work_data_to_db(db, table, work, s.index, empty, ch_sett, start, BACKWARD)) {
        LogError(kUnit, kViewRoutine, QStringLiteral("failed to connect to db: direction = BACKWARD"));
        close_work_data(work);
        return false;
    }
    LogInfo(kUnit, kViewRoutine, QStringLiteral("Connection is ON"));
    bool chosen = get_main_chan_index(work, start, BACKWARD);
    if (!chosen) {
        if (const std::optional<Tarch_time> newest = standOnOlderSamples(db, table, work, empty, ch_sett))
            chosen = get_main_chan_index(work, *newest, BACKWARD);
    }
    cache.main_chan_inf = { work.main_chan_id, work.main_period };
    if (!chosen || !mainChannelValid(work)) {
        LogError(kUnit, kViewRoutine,
            QStringLiteral("wrong value for main channel: main channel = ") + QString::number(work.main_chan_id));
        close_work_data(work);
        return false;
    }
    vs.first = vs.earliest = work.line_time;
    int n = empty ? 0 : 1;
    const int half = (task.rec_limit - 1) / 2;
    while (n < half) {
        get_next_line_time(db, table, work, empty, ch_sett, work.line_time, BACKWARD);
        if (work.line_time.sec_t == -1) {
            for (Tchan_cursor& ch : work.chan_data)
                ch.pos = 0;
            break;
        }
        vs.earliest = work.line_time;
        get_next_line_value(db, table, work, empty, ch_sett, BACKWARD);
        ++n;
        empty = true;
    }
    close_work_data(work);
    return true;
}

// Forward from `earliest`: fills the cache and places the cursor at the first line
// not earlier than `first`.
bool fillForward(sqlite3* db, const QString& table, const Texec_task& task, const TArch_sett_array& ch_sett,
    Tarch_union_cash& cache, Tcommon_arch_data& work, const ViewStart& vs)
{
    reset_work_data(work);
    cache.data.channels_count = work.channels_count;
    work.line_time = vs.earliest;
    bool empty = true;
    if (!union_work_data_to_db(db, table, work, empty, ch_sett)) {
        LogError(kUnit, kViewRoutine, QStringLiteral("failed to connect to db"));
        return false;
    }
    const int limit = lineLimit(task);
    int i = 0;
    while (i < limit) {
        empty = true;
        get_next_line_time(db, table, work, empty, ch_sett, work.line_time, DFORWARD);
        // No line time (-1) is the end of the data even when a channel still holds a
        // sample it cannot place on the grid.
        if (empty || work.line_time.sec_t == -1) {
            LogInfo(kUnit, kViewRoutine, QStringLiteral("empty_record == true; record is empty - should exit"));
            break;
        }
        get_next_line_value(db, table, work, empty, ch_sett, DFORWARD);
        put_line_to_cash(work, cache, i);
        if (cache.cursor_id == -1 && arch_time_compare(vs.first, work.line_time) != 1)
            cache.cursor_id = i;
        ++i;
    }
    cache.rec_count = i;
    if (cache.cursor_id == -1) {
        cache.cursor_id = i - 1;
        LogInfo(kUnit, kViewRoutine, QStringLiteral("cursor id = last record"));
    }
    return true;
}

} // namespace

bool build_union_data_forward(sqlite3* db, const QString& table, const Texec_task& task, TBorderArchState& border_state,
    Tchannels_rev_id& group, const TArch_sett_array& ch_sett, Tarch_union_cash& cache, Tarch_time& start)
{
    cache.cursor_id = -1;
    cache.main_chan_inf = { -1, -1 };
    if (db == nullptr) {
        LogError(kUnit, kViewRoutine, QStringLiteral("error, db = nil"));
        return false;
    }
    if (table.isEmpty()) {
        LogError(kUnit, kViewRoutine, QStringLiteral("error, table name is empty"));
        return false;
    }
    if (task.channels_count < 1 || task.channels_count > kViewMaxChannels) {
        LogError(kUnit, kViewRoutine, QStringLiteral("wrong count of channels in current task"));
        return false;
    }
    if (start.sec_t == -1) {
        std::int32_t finishChan = 0;
        Tarch_time finish;
        if (!get_arch_data_finish(db, table, task, ch_sett, finishChan, finish)) {
            LogError(kUnit, kViewRoutine, QStringLiteral("failed to get archive finish date"));
            return false;
        }
        start = finish;
    }

    Tcommon_arch_data work;
    init_work_data(task, work);
    Tstart_search s;
    if (!find_start_index(db, table, start.sec_t, s))
        LogWarning(kUnit, kViewRoutine, QStringLiteral("failed to find start_index to search archive data"));

    ViewStart vs;
    if (s.at_start) {
        if (border_state == F_BEGIN) {
            border_state = F_PREVIOUS;
            return true;
        }
        border_state = F_BEGIN;
        if (!work_data_to_start_db(db, table, work, s, ch_sett)) {
            LogError(kUnit, kViewRoutine, QStringLiteral("failed to set start of arch data"));
            return false;
        }
        const bool anyRow = std::any_of(work.chan_data.begin(), work.chan_data.begin() + work.channels_count,
            [](const Tchan_cursor& ch) { return ch.row_id > 0; });
        if (work.main_chan_id == 0 && anyRow) {
            // Segments exist but none can lead the grid (no sample, or a period outside
            // the range): the build fails as it does away from the start.
            LogError(kUnit, kViewRoutine, QStringLiteral("wrong value for main channel: main channel = 0"));
            close_work_data(work);
            return false;
        }
        if (work.main_chan_id == 0) {
            LogWarning(kUnit, kViewRoutine, QStringLiteral("data for current group do not find"));
        } else {
            cache.main_chan_inf = { work.main_chan_id, work.main_period };
            vs.first = vs.earliest = work.line_time;
        }
    } else {
        border_state = F_CURRENT;
        if (!walkBackward(db, table, task, ch_sett, cache, start, s, work, vs))
            return false;
    }

    const bool result = fillForward(db, table, task, ch_sett, cache, work, vs);
    if (result)
        storeGroup(task, work, group);
    close_work_data(work);
    return result;
}

bool build_union_print_data_forward(sqlite3* db, const QString& table, const Texec_task& task, Tchannels_rev_id& group,
    const TArch_sett_array& ch_sett, Tarch_union_cash& cache, Tcommon_arch_data& work,
    const TTime_Interval& user_interval)
{
    const QString routine = QStringLiteral("build_union_print_data_forward");
    if (db == nullptr) {
        LogError(kUnit, routine, QStringLiteral("pointer to db is nil"));
        return false;
    }
    if (work.main_chan_id == 0) {
        LogError(kUnit, routine, QStringLiteral("main channel is not define"));
        return false;
    }
    if (task.channels_count < 1 || task.channels_count > kViewMaxChannels) {
        LogError(
            kUnit, routine, QStringLiteral("wrong count of channels in task: ") + QString::number(task.channels_count));
        return false;
    }
    const int limit = lineLimit(task);
    int i = 0;
    while (i < limit) {
        bool empty = true;
        get_next_line_time(db, table, work, empty, ch_sett, work.line_time, DFORWARD);
        if (work.line_time.sec_t > user_interval.time_to) {
            LogInfo(kUnit, routine, QStringLiteral("it is end of user interval - should exit"));
            break;
        }
        if (empty || work.line_time.sec_t == -1) {
            LogInfo(kUnit, routine, QStringLiteral("empty_record == true; record is empty - should exit"));
            break;
        }
        get_next_line_value(db, table, work, empty, ch_sett, DFORWARD);
        if (work.line_time.sec_t < user_interval.time_from)
            continue;
        put_line_to_cash(work, cache, i);
        ++i;
    }
    cache.rec_count = i;
    storeGroup(task, work, group);
    return true;
}
