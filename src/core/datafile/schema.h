#pragma once
// What the program relies on in the recorder's archive and journal databases: the
// records read from their tables, the revision lookups that give names, units and
// scales as they were when the data were recorded, and the shared archive reads
// (channel list and names, time bounds, the Id search by time).

#include "foundation/arch_time.h"
#include "foundation/records.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

struct sqlite3;

// Table and column names the queries use.
inline const QString kJournalTable = QStringLiteral("j1");
inline const QString kArchiveTable = QStringLiteral("a1");
inline const QString kChanRevTable = QStringLiteral("chan_rev");
inline const QString kRevChannelsTable = QStringLiteral("rev_channels");
inline const QString kRevEventsTable = QStringLiteral("rev_events");
inline const QString kRevSetpointsTable = QStringLiteral("rev_setpoints");

// The columns of the archive table "a1" by position, as "SELECT *" returns them: one
// row per recorded segment of one channel, its samples in the "Segment_data" blob.
enum TArchColumn : int {
    kArchId = 0,
    kArchChan = 1,
    kArchRev = 2,
    kArchCreateSec = 3,
    kArchCreateMsec = 4,
    kArchCloseSec = 5, // 0 while the segment is still being recorded
    kArchPeriod = 6,
    kArchCount = 7, // samples in a closed segment
};

// Text column widths (bytes copied before decoding).
inline constexpr int kRevChannelNameBytes = 25;
inline constexpr int kRevEventTextBytes = 63;
inline constexpr int kSetpointNameBytes = 25;
inline constexpr int kSetpointTextBytes = 20;
inline constexpr int kChanRevTextBytes = 25;

// One row of "j1", the nine integer columns in their order.
struct journal_record {
    std::int32_t id = 0;
    std::int32_t sec = 0;
    std::int32_t msec = 0;
    std::int32_t code = 0;
    std::int32_t p1 = 0;
    std::int32_t p2 = 0;
    std::int32_t p3 = 0;
    std::int32_t p4 = 0;
    std::int32_t rev = 0;
};

// One row of "rev_setpoints" (the columns the event texts use).
struct Trev_setpoint_row {
    std::int32_t number = 0; // column 2
    QString name; // column 3
    QString source2; // column 4
    std::int32_t level = 0; // column 6
    std::int32_t direction = 0; // column 7
    std::int32_t source_kind = 0; // column 8
    std::int32_t col9 = 0; // column 9, read but not used
    QString source; // column 10
    QString hysteresis; // column 11
    std::int32_t colour = 0; // column 12
};

// The settings of one channel in one revision. Name and unit are the bytes as stored
// (at most 25); nameText()/unitText() decode them.
struct Trev_ch_sett {
    std::int32_t channel = 0;
    QByteArray name;
    QByteArray unit;
    std::uint8_t on = 0; // 0 also when no revision row exists
    double scale_min = 0.0;
    double scale_max = 0.0;
    std::int32_t digits = 0;
    std::int32_t point_pos = 0;

    QString nameText() const;
    QString unitText() const;
};

struct TRevision_data {
    std::int32_t state = 0;
    std::int32_t channels_count = 0;
    std::array<Trev_ch_sett, 8> rev_ch_sett {};
};

struct Tchannels_rev_id {
    std::int32_t channels_count = 0;
    std::array<std::int32_t, 8> ch_id {};
    std::array<std::int32_t, 8> ch_rev_id { -1, -1, -1, -1, -1, -1, -1, -1 };
    std::uint8_t need_reset = 0;
};

// The result of find_id_by_time. Segment Ids are 64-bit: a recorder's counter passes
// 2^31 and may pass 2^32.
struct Tstart_search {
    std::int64_t first_id = 0;
    std::int32_t first_sec = 0;
    std::int64_t last_id = 0;
    std::int32_t last_sec = 0;
    std::int64_t index = 2147483647;
    std::int64_t low = 0;
    bool at_start = false;
};

// Journal revision lookups (false when the statement cannot be compiled or no row is found).
bool rev_channel_name(
    sqlite3* db, std::int32_t rev_id, std::int32_t chan_id, QString& text, const QString& table = kRevChannelsTable);
bool rev_event_text(
    sqlite3* db, std::int32_t rev_id, std::int32_t event_id, QString& text, const QString& table = kRevEventsTable);
bool rev_setpoint_row(sqlite3* db, std::int32_t rev_id, std::int32_t sp_id, Trev_setpoint_row& row,
    const QString& table = kRevSetpointsTable);

// Archive reads.
bool read_chan_revisions(sqlite3* db, const QString& table, const Tchannels_rev_id& channels, TRevision_data& data);
bool read_chan_revision(
    sqlite3* db, const QString& table, std::int32_t channel, Trev_ch_sett& sett, std::int32_t revision);
bool archive_channel_list(sqlite3* db, const QString& table, Texp_channels& channels);
bool archive_channel_names(sqlite3* db, const QString& table, const Texp_channels& channels, QString& text);
bool archive_time_bound(sqlite3* db, const QString& table, int which, std::int32_t& seconds);
// The archive's first and last second ("a1"), as the objects holding an archive read
// it: which bound failed is logged under `unit` and `routine`.
bool read_archive_interval(sqlite3* db, const QString& unit, const QString& routine, TTime_Interval& interval);
bool archive_edge_row(
    sqlite3* db, const QString& table, int which, std::int64_t& id, std::int32_t& create, std::int32_t& close);
// Searches by the segments' creation (kArchCreateSec) or closing (kArchCloseSec) times.
bool find_id_by_time(sqlite3* db, const QString& table, std::int32_t t, TArchColumn column, Tstart_search& result);

// The condition that keeps segments overlapping the user interval; always ends in
// " AND " (or is empty) so the caller appends the channel condition.
QString revision_time_clause(std::int32_t time_from, std::int32_t time_to, bool fromChanged, bool toChanged);
// The same from export parameters (anything with time_from, time_to, fromChanged, toChanged).
template <class Params> QString revision_time_clause(const Params& params)
{
    return revision_time_clause(params.time_from, params.time_to, params.fromChanged != 0, params.toChanged != 0);
}
