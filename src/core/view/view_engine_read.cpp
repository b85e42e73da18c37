// The engine's reading layer: the archive's finish, the Id bounds of the start
// search, the work data, and reading one channel's samples segment by segment
// through the incremental blob interface.

#include "view/view_engine.h"

#include "datafile/sqlite_access.h"
#include "foundation/le_bytes.h"
#include "foundation/log.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace {

const QString kUnit = QStringLiteral("arch_db_query_exec");

Tarch_time rowCreateTime(sqlite3_stmt* stmt)
{
    return { sqlite3_column_int(stmt, kArchCreateSec), sqlite3_column_int(stmt, kArchCreateMsec) };
}

// "Create_Sec_time" of the row with Id `id`, 0 when there is none.
std::int32_t createSecOf(sqlite3_stmt* stmt, std::int64_t id)
{
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, id);
    const std::int32_t c = velomark::db::stepRow(stmt) ? sqlite3_column_int(stmt, kArchCreateSec) : 0;
    sqlite3_reset(stmt);
    return c;
}

// Sample count of the statement's current row: the stored count of a closed
// segment, the settings table's count of a still-open one.
std::int32_t rowSampleCount(sqlite3_stmt* stmt, const TArch_sett_array& ch_sett)
{
    if (sqlite3_column_int(stmt, kArchCloseSec) != 0)
        return sqlite3_column_int(stmt, kArchCount);
    return ch_sett.open_rec_count(sqlite3_column_int(stmt, kArchChan));
}

void closeBlob(Tchan_cursor& ch)
{
    if (ch.blob != nullptr) {
        sqlite3_blob_close(ch.blob);
        ch.blob = nullptr;
    }
    ch.buf_count = 0;
}

// Reads sample ch.pos of the open blob. Samples come from the blob in pieces of up to
// kBufSamples in the reading direction; a piece the blob cannot give (shorter than its
// row says) falls back to the single sample. False when the sample cannot be read.
bool readSample(Tchan_cursor& ch, bool forward, std::int32_t& raw)
{
    const std::int32_t pos = ch.pos;
    if (pos >= ch.buf_first && pos < ch.buf_first + ch.buf_count) {
        raw = ch.buf[static_cast<std::size_t>(pos - ch.buf_first)];
        return true;
    }
    ch.buf_count = 0;
    const std::int32_t first = forward ? pos : std::max(0, pos - Tchan_cursor::kBufSamples + 1);
    const std::int32_t end = forward ? std::min(ch.rec_count, pos + Tchan_cursor::kBufSamples) : pos + 1;
    std::array<std::uint8_t, Tchan_cursor::kBufSamples * 4> bytes;
    if (end - first > 1 && sqlite3_blob_read(ch.blob, bytes.data(), (end - first) * 4, first * 4) == SQLITE_OK) {
        for (std::int32_t i = 0; i < end - first; ++i)
            ch.buf[static_cast<std::size_t>(i)] = velomark::le::get_i32(bytes.data() + 4 * i);
        ch.buf_first = first;
        ch.buf_count = end - first;
        raw = ch.buf[static_cast<std::size_t>(pos - first)];
        return true;
    }
    if (sqlite3_blob_read(ch.blob, bytes.data(), 4, pos * 4) != SQLITE_OK)
        return false;
    raw = velomark::le::get_i32(bytes.data());
    return true;
}

// b - a in milliseconds, without wrapping however far apart they lie.
std::int64_t msSince(const Tarch_time& a, const Tarch_time& b)
{
    return (static_cast<std::int64_t>(b.sec_t) - a.sec_t) * 1000 + (b.msec_t - a.msec_t);
}

enum class Dir { Up, Down, None };

// The Ids and creation seconds of the archive's first and last rows.
bool readEdges(sqlite3* db, const QString& table, std::int64_t& firstId, std::int32_t& firstCreate,
    std::int64_t& lastId, std::int32_t& lastCreate)
{
    std::int32_t close = 0;
    return archive_edge_row(db, table, 0, firstId, firstCreate, close)
        && archive_edge_row(db, table, 1, lastId, lastCreate, close);
}

// Where a directed bisection turned: the direction it had been going (None: it ran
// out without turning) and the Id at which it saw the other side.
struct Turn {
    Dir from = Dir::None;
    std::int64_t mid = 0;
};

// Bisects between lo and hi for the segments created at time t, keeping one direction
// (the first step's) until a row lies on the other side of t.
Turn bisectUntilTurn(sqlite3_stmt* q, std::int32_t t, std::int64_t& lo, std::int64_t& hi, Dir& dir)
{
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        const std::int32_t c = createSecOf(q, mid);
        if (t > c) {
            if (dir == Dir::None)
                dir = Dir::Up;
            if (dir == Dir::Down)
                return { Dir::Down, mid };
            lo = mid + 1;
        } else {
            if (dir == Dir::None)
                dir = Dir::Down;
            if (dir == Dir::Up)
                return { Dir::Up, mid };
            hi = mid - 1;
        }
    }
    return {};
}

// The directed bisection both starting searches walk: ten passes between lo and hi,
// each running until the search turns; `narrow(turn, lo, hi)` then sets the bounds the
// next pass starts from.
template <typename Narrow>
bool directedSearch(sqlite3* db, const QString& table, std::int32_t t, std::int64_t lo, std::int64_t hi, Narrow narrow)
{
    velomark::db::Statement q(db, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE Id = ?;"));
    if (!q)
        return false;
    Dir dir = Dir::None;
    for (int passes = 0; passes < 10; ++passes)
        narrow(bisectUntilTurn(q.get(), t, lo, hi, dir), lo, hi);
    return true;
}

} // namespace

std::int32_t TArch_sett_array::open_rec_count(std::int32_t chan_id) const
{
    if (chan_id < 1 || chan_id > kEntries)
        return 0;
    const auto& e = entry[static_cast<std::size_t>(chan_id - 1)];
    return velomark::le::get_i32(e.data() + kOpenRecCountOffset);
}

void TArch_sett_array::set_open_rec_count(std::int32_t chan_id, std::int32_t count)
{
    if (chan_id < 1 || chan_id > kEntries)
        return;
    auto& e = entry[static_cast<std::size_t>(chan_id - 1)];
    velomark::le::put_i32(e.data() + kOpenRecCountOffset, count);
}

const TArch_sett_array& TArch_sett_array::zero()
{
    static const TArch_sett_array table {};
    return table;
}

Tarch_time segment_time_at(const Tarch_time& t, std::int32_t n, std::int32_t period)
{
    const std::int64_t m = static_cast<std::int64_t>(n) * period + t.msec_t;
    return { static_cast<std::int32_t>(t.sec_t + m / 1000), static_cast<std::int32_t>(m % 1000) };
}

const char* border_state_name(TBorderArchState state)
{
    switch (state) {
    case F_BEGIN:
        return "F_BEGIN";
    case F_PREVIOUS:
        return "F_PREVIOUS";
    case F_CURRENT:
        return "F_CURRENT";
    }
    return "?";
}

bool build_where_from_ex_task(const Texec_task& task, QString& text)
{
    LogInfo(kUnit, QStringLiteral("build_where_from_ex_task"), QStringLiteral("test"));
    text = QStringLiteral(" ");
    if (task.channels_count <= 0) {
        LogWarning(kUnit, QStringLiteral("build_where_from_ex_task"),
            QStringLiteral("failed to build where cluase task is empty"));
        return false;
    }
    if (task.channels_count == velomark::kMaxChannels)
        return true;
    text = QStringLiteral(" WHERE ");
    const int n = std::min(task.channels_count, kViewMaxChannels);
    for (int k = 0; k < n; ++k) {
        if (k > 0)
            text += QStringLiteral("OR ");
        text += QStringLiteral("Chan_id = ") + QString::number(task.ch_index[static_cast<std::size_t>(k)])
            + QLatin1Char(' ');
    }
    return true;
}

bool get_arch_data_finish(sqlite3* db, const QString& table, const Texec_task& task, const TArch_sett_array& ch_sett,
    std::int32_t& finish_chan, Tarch_time& finish)
{
    QString where;
    if (!build_where_from_ex_task(task, where)) {
        LogError(kUnit, QStringLiteral("get_arch_data_finish"),
            QStringLiteral("failed to build where clause for channels of task"));
        return false;
    }
    velomark::db::Statement q(
        db, QStringLiteral("SELECT * FROM ") + table + where + QStringLiteral(" ORDER BY Id DESC;"));
    if (!q)
        return false;
    finish = { 0, 0 };
    int rows = 0;
    while (rows < velomark::kMaxChannels && velomark::db::stepRow(q.get())) {
        ++rows;
        const std::int32_t n = rowSampleCount(q.get(), ch_sett) - 1;
        const Tarch_time e = segment_time_at(rowCreateTime(q.get()), n, sqlite3_column_int(q.get(), kArchPeriod));
        if (arch_time_compare(e, finish) == 1) {
            finish = e;
            finish_chan = sqlite3_column_int(q.get(), kArchChan);
        }
    }
    if (rows == 0) {
        LogError(kUnit, QStringLiteral("get_arch_data_finish"), QStringLiteral("failed to get row for max data"));
        return false;
    }
    return true;
}

bool find_start_index(sqlite3* db, const QString& table, std::int32_t t, Tstart_search& s)
{
    s.at_start = false;
    s.index = std::numeric_limits<std::int32_t>::max(); // no bound found yet
    s.low = 0;
    std::int64_t firstId = 0, lastId = 0;
    std::int32_t firstCreate = 0, lastCreate = 0;
    if (!readEdges(db, table, firstId, firstCreate, lastId, lastCreate))
        return false;
    if (t <= firstCreate) {
        s.at_start = true;
        s.first_id = firstId;
        s.first_sec = firstCreate;
        s.index = firstId;
        return true;
    }
    if (t >= lastCreate) {
        s.last_id = lastId;
        s.last_sec = lastCreate;
        s.index = lastId;
        return true;
    }
    // The 48-row margin covers one segment per channel.
    return directedSearch(db, table, t, firstId, lastId, [&s](const Turn& turn, std::int64_t& lo, std::int64_t& hi) {
        if (turn.from == Dir::Down) {
            s.index = hi + velomark::kMaxChannels;
            s.low = turn.mid;
        } else if (turn.from == Dir::Up) {
            s.index = turn.mid + velomark::kMaxChannels;
            s.low = lo;
        }
        lo = s.low;
        hi = s.index;
    });
}

namespace {

bool searchPrintStart(sqlite3* db, const QString& table, std::int32_t t, std::int64_t& id)
{
    std::int64_t firstId = 0, lastId = 0;
    std::int32_t firstCreate = 0, lastCreate = 0;
    if (!readEdges(db, table, firstId, firstCreate, lastId, lastCreate))
        return false;
    if (t <= firstCreate) {
        id = firstId;
        return true;
    }
    if (t >= lastCreate) {
        // Older segments of other channels may still reach t: keep the same one-segment-
        // per-channel margin below the newest segment as the bisection does.
        id = std::max(firstId, lastId - velomark::kMaxChannels);
        return true;
    }
    return directedSearch(db, table, t, firstId, lastId, [&id](const Turn& turn, std::int64_t& lo, std::int64_t& hi) {
        if (turn.from == Dir::Down) {
            id = turn.mid - velomark::kMaxChannels;
            lo = id;
        } else if (turn.from == Dir::Up) {
            id = lo - velomark::kMaxChannels;
            lo = id;
            hi = turn.mid;
        }
    });
}

} // namespace

bool find_print_start_index(sqlite3* db, const QString& table, std::int32_t t, std::int64_t& id)
{
    if (!searchPrintStart(db, table, t, id))
        return false;
    // A long segment that began well before the segments around the found position (a
    // slow channel's) still reaches t: the bound goes down to the first segment closed
    // at or after t.
    velomark::db::Statement q(db,
        QStringLiteral("SELECT MIN(Id) FROM ") + table + QStringLiteral(" WHERE Close_Sec_time >= ")
            + QString::number(t) + QLatin1Char(';'));
    if (q && velomark::db::stepRow(q.get()) && sqlite3_column_type(q.get(), 0) != SQLITE_NULL)
        id = std::min(id, static_cast<std::int64_t>(sqlite3_column_int64(q.get(), 0)));
    return true;
}

void init_work_data(const Texec_task& task, Tcommon_arch_data& work)
{
    work = Tcommon_arch_data {};
    const int n = std::clamp(task.channels_count, 0, kViewMaxChannels);
    for (int k = 0; k < n; ++k) {
        Tchan_cursor& ch = work.chan_data[static_cast<std::size_t>(k)];
        ch = Tchan_cursor {};
        ch.chan_id = task.ch_index[static_cast<std::size_t>(k)];
        ch.pos = -1;
        ch.first_rev = -1;
        ++work.channels_count;
    }
}

void reset_work_data(Tcommon_arch_data& work)
{
    for (Tchan_cursor& ch : work.chan_data) {
        ch.stmt = nullptr;
        ch.blob = nullptr;
        ch.buf_count = 0;
        ch.rec_count = 0;
        ch.prev = ch.line = ch.next = Tarch_point {};
    }
}

void close_work_data(Tcommon_arch_data& work)
{
    // Handles are cleared as they are closed so that a later release cannot close them twice.
    for (int k = 0; k < work.channels_count; ++k) {
        Tchan_cursor& ch = work.chan_data[static_cast<std::size_t>(k)];
        if (ch.row_id > 0)
            closeBlob(ch);
        if (ch.stmt != nullptr)
            velomark::db::finalize(ch.stmt);
    }
}

void release_work_data(Tcommon_arch_data& work)
{
    for (Tchan_cursor& ch : work.chan_data) {
        closeBlob(ch);
        velomark::db::finalize(ch.stmt);
    }
}

bool open_field_to_read(
    sqlite3* db, const QString& table, bool& empty, const TArch_sett_array& ch_sett, int k, Tcommon_arch_data& work)
{
    const QString routine = QStringLiteral("open_field_to_read");
    Tchan_cursor& ch = work.chan_data[static_cast<std::size_t>(k)];
    if (ch.row_id > 0)
        closeBlob(ch);
    if (ch.stmt == nullptr || !velomark::db::stepRow(ch.stmt)) {
        LogWarning(kUnit, routine, QStringLiteral("can not get row for index ") + QString::number(k));
        ch.row_id = -1;
        return true;
    }
    sqlite3_stmt* row = ch.stmt;
    empty = false;
    ch.row_id = sqlite3_column_int64(row, kArchId);
    ch.seg_start = rowCreateTime(row);
    const std::int32_t chanId = sqlite3_column_int(row, kArchChan);
    const std::int32_t revId = sqlite3_column_int(row, kArchRev);
    if (ch.first_rev == -1)
        ch.first_rev = revId;
    if (revId != ch.cur_rev) {
        ch.cur_rev = revId;
        Trev_ch_sett sett;
        if (read_chan_revision(db, kChanRevTable, chanId, sett, revId)) {
            ch.point_pos = sett.point_pos;
        } else {
            LogError(kUnit, routine,
                QStringLiteral("failed to get revision data for channel = ") + QString::number(chanId)
                    + QStringLiteral(" rev_id = ") + QString::number(revId));
            ch.point_pos = 0;
        }
    }
    ch.rec_count = rowSampleCount(row, ch_sett);
    ch.period = sqlite3_column_int(row, kArchPeriod);
    const QByteArray tableName = table.toUtf8();
    ch.buf_count = 0;
    if (sqlite3_blob_open(db, "main", tableName.constData(), "Segment_data", ch.row_id, 0, &ch.blob) != SQLITE_OK) {
        closeBlob(ch); // SQLite may hand back a handle even on failure
        LogWarning(kUnit, routine, QStringLiteral("failed to open blob field for channel ") + QString::number(k));
        // A damaged segment (no sample data) is this channel's trouble only: it holds no
        // samples, and the channel stays on it so that reading moves on to its neighbours.
        ch.rec_count = 0;
        return false;
    }
    return true;
}

bool read_channel_data(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty, double& value,
    Tarch_time& time, const TArch_sett_array& ch_sett, TData_direction direction, int k)
{
    const auto routine = [] { return QStringLiteral("read_channel_data"); };
    Tchan_cursor& ch = work.chan_data[static_cast<std::size_t>(k)];
    if (ch.row_id == -1)
        return true;
    const bool forward = direction == DFORWARD;
    // Reading resumes inside the segment; it never starts before its first sample.
    if (forward && ch.pos < 0)
        ch.pos = 0;
    // A segment without samples (a still-open one counts none, a damaged one whose
    // sample data cannot be opened holds none) contributes nothing: move on until a
    // segment with the wanted sample or the end of the channel.
    while ((forward && ch.pos >= ch.rec_count) || (!forward && ch.pos < 0)) {
        bool segmentEmpty = empty;
        if (!open_field_to_read(db, table, segmentEmpty, ch_sett, k, work))
            LogWarning(kUnit, routine(),
                QStringLiteral("failed to get new segment for channel = ") + QString::number(ch.chan_id));
        if (ch.row_id == -1)
            break;
        ch.pos = forward ? 0 : ch.rec_count - 1;
        // A segment without samples needs no blob and leaves the channel as empty as before.
        if (ch.rec_count > 0)
            empty = segmentEmpty;
    }
    if (ch.row_id == -1) {
        LogWarning(kUnit, routine(), QStringLiteral("no data for chan ") + QString::number(ch.chan_id));
        return true;
    }
    empty = false;
    time = segment_time_at(ch.seg_start, ch.pos, ch.period);
    std::int32_t raw = 0;
    if (ch.blob != nullptr && !readSample(ch, forward, raw))
        raw = 0;
    value = raw == velomark::kFailedMeasurementRaw ? velomark::kFailedMeasurement
                                                   : velomark::scaled_value(raw, ch.point_pos);
    ch.pos += forward ? 1 : -1;
    return true;
}

bool set_cur_rec(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& end_flag, bool& empty,
    const TArch_sett_array& ch_sett, const Tarch_time& target, TData_direction direction, int k)
{
    Tchan_cursor& ch = work.chan_data[static_cast<std::size_t>(k)];
    if (direction == DFORWARD) {
        const std::int32_t d = arch_time_diff_ms(ch.seg_start, target);
        const std::int32_t period = ch.period != 0 ? ch.period : 1;
        // The first sample at or after target: a print shows every sample of its interval.
        ch.pos = d > 0 ? d / period + (d % period != 0 ? 1 : 0) : 0;
        if (end_flag && ch.pos >= ch.rec_count)
            return true;
    } else {
        // The newest sample at or before target. A segment that began after target (later
        // in the same second) or holds no samples has none: positioning steps back to
        // the older segments and stands at target in the first one that began at or
        // before it, as it would in this one.
        std::int64_t ms = msSince(ch.seg_start, target);
        bool damaged = ch.row_id > 0 && ch.blob == nullptr; // its sample data cannot be opened
        while (ch.row_id != -1 && (ms < 0 || (ch.rec_count <= 0 && !damaged))) {
            bool segmentEmpty = empty;
            damaged = !open_field_to_read(db, table, segmentEmpty, ch_sett, k, work);
            ms = msSince(ch.seg_start, target);
        }
        if (ch.row_id != -1 && damaged) {
            // The newest samples at or before target were in a segment whose data is
            // lost: the channel has no value at target, and a sample from before that
            // segment must not stand in for one. It neither leads nor fills the start
            // line; walking back reads its older samples at their own times.
            ch.pos = -1;
            return true;
        }
        if (ch.row_id != -1) {
            const std::int64_t p = ch.period > 0 ? ch.period : 1;
            ch.pos = static_cast<std::int32_t>(std::min<std::int64_t>(ms / p, ch.rec_count - 1));
        }
    }
    end_flag = false;
    if (!read_channel_data(db, table, work, empty, ch.next.value, ch.next.time, ch_sett, direction, k)) {
        LogError(kUnit, QStringLiteral("set_cur_rec"),
            QStringLiteral("failed to read channel data for chan = ") + QString::number(k));
        return false;
    }
    return true;
}
