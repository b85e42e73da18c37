// Building lines: the next line time on the main channel's grid, each channel's value
// at that time (its own sample or an interpolation between two neighbouring samples),
// storing lines into the cache, and the view and print builds themselves.

#include "view/view_engine.h"

#include "foundation/log.h"

namespace {

const QString kUnit = QStringLiteral("arch_db_query_exec");

// The line loop runs these for every channel and line: they are inline here so that
// it makes no call for them.
// The first grid time of the main channel at or after (forward) or at or before
// (backward) the sample time s, counting the grid from the line time L.
inline bool snapToGrid(Tarch_time s, Tarch_time L, TData_direction direction, Tarch_time& c, std::int32_t main_period)
{
    if (!valid_grid_period(main_period) || s.sec_t == -1)
        return false;
    std::int32_t a = 0;
    if (direction == BACKWARD) {
        a = arch_time_diff_ms(s, L);
    } else {
        if (L == Tarch_time { 0, 0 })
            L = s;
        a = arch_time_diff_ms(L, s);
    }
    const std::int32_t r = a % main_period;
    if (r != 0)
        arch_time_shift(direction == BACKWARD, static_cast<std::int64_t>(main_period) - r, s);
    c = s;
    return true;
}

// Why an interpolation was refused, logged off the line loop's path.
[[gnu::noinline, gnu::cold]] void logRefusedInterpolation(
    int why, bool forward, std::int32_t value, std::int32_t old_period)
{
    const QString routine = QStringLiteral("get_interpolation_value");
    if (why == 0)
        LogError(kUnit, routine, QStringLiteral("wrong value for old_period: ") + QString::number(value));
    else if (why == 1)
        LogError(kUnit, routine, QStringLiteral("wrong value for new_period: ") + QString::number(value));
    else
        LogWarning(kUnit, routine,
            QString::fromLatin1(forward ? "F" : "B") + QStringLiteral(":old period is not equal delta rec_time: ")
                + QString::number(value) + QStringLiteral(" <> ") + QString::number(old_period));
}

inline bool interpolate(const Tarch_point& prev, const Tarch_point& next, Tarch_point& out, TData_direction direction,
    std::int32_t new_period, std::int32_t old_period)
{
    const bool forward = direction == DFORWARD;
    if (!valid_grid_period(old_period)) {
        logRefusedInterpolation(0, forward, old_period, old_period);
        return false;
    }
    if (!valid_grid_period(new_period)) {
        logRefusedInterpolation(1, forward, new_period, old_period);
        return false;
    }
    const std::int32_t delta
        = forward ? arch_time_diff_ms(prev.time, next.time) : arch_time_diff_ms(next.time, prev.time);
    if (delta != old_period) {
        logRefusedInterpolation(2, forward, delta, old_period);
        return false;
    }
    const std::int32_t d = forward ? arch_time_diff_ms(prev.time, out.time) : arch_time_diff_ms(out.time, prev.time);
    out.value = (next.value - prev.value) / old_period * d + prev.value;
    return true;
}

} // namespace

bool get_next_line_time(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty,
    const TArch_sett_array& ch_sett, Tarch_time& L, TData_direction direction)
{
    const bool forward = direction == DFORWARD;
    Tarch_time best = forward ? Tarch_time { 2000000000, 2000000000 } : Tarch_time { 0, 0 };
    Tarch_time c { 0, 0 };
    bool none = true;
    int mainK = -1;
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = cursor_at(work, k);
        if (ch.next.time.sec_t == 0
            && !read_channel_data(db, table, work, empty, ch.next.value, ch.next.time, ch_sett, direction, k)) {
            LogWarning(kUnit, QStringLiteral("get_next_line_time"),
                QStringLiteral("failed to read channel data for chan ") + QString::number(k));
            continue;
        }
        // A sample read ahead in an earlier round is data too: the line is not empty.
        if (ch.row_id != -1)
            empty = false;
        if (ch.row_id == -1)
            continue;
        if (ch.chan_id == work.main_chan_id) {
            c = ch.next.time;
            mainK = k;
        } else if (!snapToGrid(ch.next.time, L, direction, c, work.main_period)) {
            LogError(kUnit, QStringLiteral("get_next_line_time"), QStringLiteral("failed to synchronize record time"));
            continue;
        }
        if (c.sec_t != -1)
            none = false;
        arch_time_keep_extreme(c, best, !forward);
    }
    if (none) {
        LogInfo(kUnit, QStringLiteral("get_next_line_time"), QStringLiteral("end of data for current group"));
        L = { -1, 0 };
        return true;
    }
    if (best.sec_t == -1) {
        LogError(kUnit, QStringLiteral("get_next_line_time"), QStringLiteral("something wrong: l_time is empty"));
        L = { -1, 0 };
        return true;
    }
    // A gap in the samples: when the main channel resumes within one period of the
    // candidate, the line follows the main channel's own sample.
    if (mainK >= 0) {
        const Tarch_time m = cursor_at(work, mainK).next.time;
        if (forward) {
            if (arch_time_diff_ms(L, best) > work.main_period && arch_time_diff_ms(best, m) <= work.main_period)
                best = m;
        } else {
            if (arch_time_diff_ms(best, L) > work.main_period && arch_time_diff_ms(m, best) <= work.main_period)
                best = m;
        }
    }
    L = best;
    return true;
}

bool get_next_line_value(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty,
    const TArch_sett_array& ch_sett, TData_direction direction)
{
    const Tarch_time L = work.line_time;
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = cursor_at(work, k);
        while (ch.row_id != -1) {
            const int f = arch_time_compare(L, ch.next.time);
            if (f == 2) {
                ch.line = ch.next;
                if (ch.period != work.main_period)
                    ch.prev = ch.next;
                ch.next.time = { 0, 0 };
                break;
            }
            const bool behind = (direction == DFORWARD && f == 1) || (direction == BACKWARD && f == 0);
            if (!behind) {
                ch.line.time = L;
                if (!interpolate(ch.prev, ch.next, ch.line, direction, work.main_period, ch.period))
                    ch.line.time = { 0, 0 };
                break;
            }
            ch.prev = ch.next;
            if (!read_channel_data(db, table, work, empty, ch.next.value, ch.next.time, ch_sett, direction, k)) {
                LogWarning(kUnit, QStringLiteral("get_next_line_value"),
                    QStringLiteral("failed to get next value for channel ") + QString::number(ch.chan_id));
                break;
            }
        }
    }
    return true;
}

bool put_line_to_cash(Tcommon_arch_data& work, Tarch_union_cash& cache, int i)
{
    const auto line = static_cast<std::size_t>(i);
    cache.ch_time[line] = work.line_time;
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = cursor_at(work, k);
        double& cell = cache.data.chan[static_cast<std::size_t>(k)][line];
        if (ch.line.time == work.line_time) {
            cell = ch.line.value;
            ch.line.time = { 0, 0 };
        } else {
            cell = velomark::kGapValue;
        }
    }
    return true;
}
