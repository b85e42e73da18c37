#pragma once
// The archive view query engine: turns the per-channel segments of an archive into
// aligned lines (one time, one value per channel) on the time grid of one main
// channel, for the viewer's line cache (around a start time) and for printing (page
// by page through an interval). Runs on the thread that owns the connection.

#include "datafile/schema.h"
#include "foundation/arch_time.h"
#include "foundation/measurement.h"

#include <QString>

#include <array>
#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

inline constexpr int kViewMaxChannels = 8;
inline constexpr int kUnionCashLines = 10000;
// Periods a channel may have to lead the grid or to be interpolated.
inline constexpr std::int32_t kMinGridPeriod = 100;
inline constexpr std::int32_t kMaxGridPeriod = 300000;

enum TData_direction : std::uint8_t { DFORWARD = 0, BACKWARD = 1 };
enum TBorderArchState : std::uint8_t { F_BEGIN = 0, F_PREVIOUS = 1, F_CURRENT = 2 };

// Which channels to show, in which column order, and how many lines to build.
struct Texec_task {
    std::int32_t channels_count = 0;
    std::array<std::int32_t, kViewMaxChannels> ch_index {};
    std::int32_t rec_limit = 0;
};

// A time with its value: the previous, current and read-ahead samples of a channel.
struct Tarch_point {
    Tarch_time time;
    double value = 0.0;
};

// The reading state of one channel.
struct Tchan_cursor {
    std::int32_t chan_id = 0;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_blob* blob = nullptr;
    std::int64_t row_id = 0; // -1: the channel has no more segments (Ids are 64-bit)
    std::int32_t pos = -1; // next sample to read in the current segment
    std::int32_t rec_count = 0;
    Tarch_point prev;
    Tarch_point line; // time (0, 0): no value for the current line
    Tarch_point next; // sec_t 0: nothing read ahead
    std::int32_t period = 0;
    std::int32_t first_rev = -1;
    std::int32_t cur_rev = 0;
    std::int32_t point_pos = 0;
    Tarch_time seg_start; // first-sample time of the current segment (its creation)
    // Samples of the open blob read ahead in one piece (raw values, a fixed block):
    // sample buf_first + i is buf[i] for i < buf_count. Emptied whenever the blob changes.
    static constexpr std::int32_t kBufSamples = 256;
    std::array<std::int32_t, kBufSamples> buf {};
    std::int32_t buf_first = 0;
    std::int32_t buf_count = 0;
};

// The work data of one build.
struct Tcommon_arch_data {
    std::int32_t channels_count = 0;
    std::int32_t main_chan_id = 0;
    std::int32_t main_period = 0;
    Tarch_time line_time; // sec_t -1: end of the data
    std::array<Tchan_cursor, kViewMaxChannels> chan_data {};
};

// Channel k of a build, and whether a period may lead the grid or be interpolated.
inline Tchan_cursor& cursor_at(Tcommon_arch_data& work, int k)
{
    return work.chan_data[static_cast<std::size_t>(k)];
}
inline bool valid_grid_period(std::int32_t p)
{
    return p >= kMinGridPeriod && p <= kMaxGridPeriod;
}

struct Tmain_chan_info {
    std::int32_t chan_id = 0;
    std::int32_t period = 0;
};

struct Tarch_channels_cash {
    std::int32_t channels_count = 0;
    // chan[position][line]
    std::array<std::array<double, kUnionCashLines>, kViewMaxChannels> chan {};
};

// The line cache: a fixed block, never allocated per line.
struct Tarch_union_cash {
    std::int32_t rec_count = 0;
    std::int32_t cursor_id = 0;
    Tmain_chan_info main_chan_inf;
    std::array<Tarch_time, kUnionCashLines> ch_time {};
    Tarch_channels_cash data;
};

// Per-channel settings table (48 entries of 47 bytes, by channel number - 1); the
// engine reads only the sample count of a still-open segment at byte 31.
struct TArch_sett_array {
    static constexpr int kEntries = velomark::kMaxChannels;
    static constexpr int kEntryBytes = 47;
    static constexpr int kOpenRecCountOffset = 31;
    std::array<std::array<std::uint8_t, kEntryBytes>, kEntries> entry {};

    std::int32_t open_rec_count(std::int32_t chan_id) const;
    void set_open_rec_count(std::int32_t chan_id, std::int32_t count);
    static const TArch_sett_array& zero();
};

// ---- entry points ----

bool build_union_data_forward(sqlite3* db, const QString& table, const Texec_task& task, TBorderArchState& border_state,
    Tchannels_rev_id& group, const TArch_sett_array& ch_sett, Tarch_union_cash& cache, Tarch_time& start);
bool build_union_print_data_forward(sqlite3* db, const QString& table, const Texec_task& task, Tchannels_rev_id& group,
    const TArch_sett_array& ch_sett, Tarch_union_cash& cache, Tcommon_arch_data& work,
    const TTime_Interval& user_interval);

void init_work_data(const Texec_task& task, Tcommon_arch_data& work);
bool find_print_start_index(sqlite3* db, const QString& table, std::int32_t t, std::int64_t& id);
bool union_work_print_data_to_db(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty,
    std::int32_t from, std::int64_t search_id, const TArch_sett_array& ch_sett = TArch_sett_array::zero());
// The main channel: the backward form chooses among samples at or before target (the
// view), the forward form among samples at or after it (the print).
bool get_main_chan_index(Tcommon_arch_data& work, const Tarch_time& target, TData_direction direction);
void close_work_data(Tcommon_arch_data& work);
void release_work_data(Tcommon_arch_data& work);

// ---- steps of the builds ----

bool build_where_from_ex_task(const Texec_task& task, QString& text);
bool get_arch_data_finish(sqlite3* db, const QString& table, const Texec_task& task, const TArch_sett_array& ch_sett,
    std::int32_t& finish_chan, Tarch_time& finish);
bool find_start_index(sqlite3* db, const QString& table, std::int32_t t, Tstart_search& s);
void reset_work_data(Tcommon_arch_data& work);
bool open_field_to_read(
    sqlite3* db, const QString& table, bool& empty, const TArch_sett_array& ch_sett, int k, Tcommon_arch_data& work);
bool read_channel_data(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty, double& value,
    Tarch_time& time, const TArch_sett_array& ch_sett, TData_direction direction, int k);
bool set_cur_rec(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& end_flag, bool& empty,
    const TArch_sett_array& ch_sett, const Tarch_time& target, TData_direction direction, int k);
bool work_data_to_db(sqlite3* db, const QString& table, Tcommon_arch_data& work, std::int64_t id_bound, bool& empty,
    const TArch_sett_array& ch_sett, const Tarch_time& t, TData_direction direction);
bool work_data_to_start_db(sqlite3* db, const QString& table, Tcommon_arch_data& work, const Tstart_search& s,
    const TArch_sett_array& ch_sett = TArch_sett_array::zero());
bool union_work_data_to_db(
    sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty, const TArch_sett_array& ch_sett);
bool get_next_line_time(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty,
    const TArch_sett_array& ch_sett, Tarch_time& L, TData_direction direction);
bool get_next_line_value(sqlite3* db, const QString& table, Tcommon_arch_data& work, bool& empty,
    const TArch_sett_array& ch_sett, TData_direction direction);
bool put_line_to_cash(Tcommon_arch_data& work, Tarch_union_cash& cache, int i);
// t + n periods: m := n * period + msec_t, (sec_t + m div 1000, m mod 1000), truncating.
Tarch_time segment_time_at(const Tarch_time& t, std::int32_t n, std::int32_t period);

const char* border_state_name(TBorderArchState state);
