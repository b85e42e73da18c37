/*
 * Reads the recorder's archive and journal databases through prepared SQLite statements that
 * address columns by position. The revision lookups bind a revision id and an item id, step once
 * and copy the row's columns, with text cut to fixed byte widths before decoding. The archive
 * reads give the channel list, a name per channel, the first and last recorded seconds, and an Id
 * found by time. Loops over channels reuse one statement and reset it before the next key is
 * bound. revision_time_clause builds a SQL fragment that the caller completes with its channel
 * condition.
 */
#include "datafile/schema.h"

#include "datafile/sqlite_access.h"
#include "foundation/log.h"
#include "foundation/records.h"
#include "foundation/text_format.h"

#include <sqlite3.h>

#include <algorithm>

using velomark::db::columnBytes;
using velomark::db::columnText;
using velomark::db::Statement;
using velomark::db::stepRow;

namespace {

QString num(std::int64_t v)
{
    return QString::number(v);
}

// Runs a two-key lookup ("... WHERE k1 = ? AND k2 = ?;") and leaves the statement on its row.
bool lookupRow(Statement& st, std::int32_t key1, std::int32_t key2)
{
    // A statement that failed to compile is null: false is returned before anything is bound or
    // stepped.
    if (!st)
        return false;
    // SQLite parameters are 1-based, so key1 fills the first "?" of the query and key2 the second.
    sqlite3_bind_int(st.get(), 1, key1);
    sqlite3_bind_int(st.get(), 2, key2);
    return stepRow(st.get());
}

// Column 2 is skipped. Name and unit stay as raw bytes, at most kChanRevTextBytes each, and are
// decoded only by nameText/unitText.
void fillChannelSettings(sqlite3_stmt* st, Trev_ch_sett& s)
{
    s.channel = sqlite3_column_int(st, 1);
    s.name = columnBytes(st, 4, kChanRevTextBytes);
    s.unit = columnBytes(st, 5, kChanRevTextBytes);
    s.on = static_cast<std::uint8_t>(sqlite3_column_int(st, 3));
    s.scale_min = sqlite3_column_double(st, 6);
    s.scale_max = sqlite3_column_double(st, 7);
    s.digits = sqlite3_column_int(st, 8);
    s.point_pos = sqlite3_column_int(st, 9);
}

} // namespace

// Decodes the stored bytes with the recorder's Cyrillic decoding; unitText does the same for the
// unit.
QString Trev_ch_sett::nameText() const
{
    return utf8_cyr_to_text(name.constData(), static_cast<int>(name.size()));
}

QString Trev_ch_sett::unitText() const
{
    return utf8_cyr_to_text(unit.constData(), static_cast<int>(unit.size()));
}

bool rev_channel_name(sqlite3* db, std::int32_t rev_id, std::int32_t chan_id, QString& text, const QString& table)
{
    // Only the table name is spliced into the SQL text; both keys are bound. Column 3 of the row
    // holds the name.
    Statement st(db, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE rev_id = ? AND chan_id = ?;"));
    if (!lookupRow(st, rev_id, chan_id))
        return false;
    text = columnText(st.get(), 3, kRevChannelNameBytes);
    return true;
}

bool rev_event_text(sqlite3* db, std::int32_t rev_id, std::int32_t event_id, QString& text, const QString& table)
{
    Statement st(db, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE rev_id = ? AND event_id = ?;"));
    if (!lookupRow(st, rev_id, event_id))
        return false;
    text = columnText(st.get(), 3, kRevEventTextBytes);
    return true;
}

bool rev_setpoint_row(
    sqlite3* db, std::int32_t rev_id, std::int32_t sp_id, Trev_setpoint_row& row, const QString& table)
{
    Statement st(db, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE rev_id = ? AND sp_id = ?;"));
    if (!lookupRow(st, rev_id, sp_id))
        return false;
    sqlite3_stmt* s = st.get();
    // Columns 0, 1 and 5 are not read; column 9 is copied into col9.
    row.number = sqlite3_column_int(s, 2);
    row.name = columnText(s, 3, kSetpointNameBytes);
    row.source2 = columnText(s, 4, kSetpointTextBytes);
    row.level = sqlite3_column_int(s, 6);
    row.direction = sqlite3_column_int(s, 7);
    row.source_kind = sqlite3_column_int(s, 8);
    row.col9 = sqlite3_column_int(s, 9);
    row.source = columnText(s, 10, kSetpointTextBytes);
    row.hysteresis = columnText(s, 11, kSetpointTextBytes);
    row.colour = sqlite3_column_int(s, 12);
    return true;
}

bool read_chan_revisions(sqlite3* db, const QString& table, const Tchannels_rev_id& channels, TRevision_data& data)
{
    // Through lookupRow, ch_id fills Chan_id and ch_rev_id fills Rev_id, in that order.
    Statement st(db, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE Chan_id = ? AND Rev_id = ?"));
    if (!st)
        return false;
    // The count is copied as given, but at most the 8 array slots are visited, and a negative
    // count visits none. Slots past the count keep whatever they held before.
    data.channels_count = channels.channels_count;
    const int count = std::clamp(channels.channels_count, 0, 8);
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        Trev_ch_sett& entry = data.rev_ch_sett[at];
        // A revision id of -1 marks a channel with no revision: the slot is switched off and the
        // statement is neither bound nor stepped.
        if (channels.ch_rev_id[at] == -1) {
            entry.on = 0;
            continue;
        }
        if (lookupRow(st, channels.ch_id[at], channels.ch_rev_id[at]))
            fillChannelSettings(st.get(), entry);
        else
            entry.on = 0;
        // The reset is needed before the next step; the old bindings stay but are overwritten at
        // the next bind. The function returns true even when no channel had a row.
        sqlite3_reset(st.get());
    }
    return true;
}

bool read_chan_revision(
    sqlite3* db, const QString& table, std::int32_t channel, Trev_ch_sett& sett, std::int32_t revision)
{
    // Both numbers are written into the SQL text instead of being bound.
    Statement st(db,
        QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE Chan_id = ") + num(channel)
            + QStringLiteral(" AND Rev_id = ") + num(revision) + QLatin1Char(';'));
    // stepRow is false on a null statement, so a failed compile and a missing row end the same
    // way: on = 0 and false.
    if (!stepRow(st.get())) {
        sett.on = 0;
        return false;
    }
    fillChannelSettings(st.get(), sett);
    return true;
}

bool archive_channel_list(sqlite3* db, const QString& table, Texp_channels& channels)
{
    // GROUP BY Chan_id gives one row per channel, in ascending channel order. Column 1 is the
    // channel id, narrowed to 8 bits.
    Statement st(db,
        QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" GROUP BY ") + QStringLiteral("Chan_id")
            + QStringLiteral(" ORDER BY ") + QStringLiteral("Chan_id") + QLatin1Char(';'));
    if (!st)
        return false;
    Texp_channels list;
    while (stepRow(st.get())) {
        // Rows past kMaxChannels are still stepped but dropped.
        if (list.channels_count < Texp_channels::kMaxChannels)
            list.ch_id[static_cast<std::size_t>(list.channels_count++)]
                = static_cast<std::uint8_t>(sqlite3_column_int(st.get(), 1));
    }
    // The caller's list is replaced only here, so a failed compile leaves it untouched.
    channels = list;
    return true;
}

bool archive_channel_names(sqlite3* db, const QString& table, const Texp_channels& channels, QString& text)
{
    // With Rev_id descending, the first row for a channel is its newest revision.
    Statement st(db,
        QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + QStringLiteral("Chan_id")
            + QStringLiteral(" = ?") + QStringLiteral(" ORDER BY ") + QStringLiteral("Rev_id")
            + QStringLiteral(" DESC;"));
    if (!st)
        return false;
    QString out;
    const int count = std::clamp(channels.channels_count, 0, Texp_channels::kMaxChannels);
    // k numbers the channels from 1 in the output, e.g. "1: Давление;2: Канал 2;" when channel 2
    // has no usable name.
    for (int k = 1; k <= count; ++k) {
        sqlite3_bind_int(st.get(), 1, channels.ch_id[static_cast<std::size_t>(k - 1)]);
        QString name;
        if (stepRow(st.get()))
            name = columnText(st.get(), 4, kChanRevTextBytes);
        // A channel with no row, or with an empty name in its newest row, falls back to "Канал k".
        if (name.isEmpty())
            name = QStringLiteral("Канал ") + num(k);
        out += num(k) + QStringLiteral(": ") + name + QLatin1Char(';');
        sqlite3_reset(st.get());
    }
    text = out;
    return true;
}

bool archive_time_bound(sqlite3* db, const QString& table, int which, std::int32_t& seconds)
{
    std::int32_t found = -1;
    // which 0 reads the creation second of the lowest-Id row; any other value takes the closing
    // branch.
    if (which == 0) {
        Statement st(db, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY Id;"));
        if (stepRow(st.get()))
            found = sqlite3_column_int(st.get(), kArchCreateSec);
    } else {
        // The newest closed segment: a segment still being recorded has no closing time.
        Statement st(db, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY Id DESC;"));
        while (stepRow(st.get())) {
            const std::int32_t close = sqlite3_column_int(st.get(), kArchCloseSec);
            if (close != 0) {
                found = close;
                break;
            }
        }
    }
    // The result starts at -1 and stays there when no row gave a time.
    seconds = found;
    return found != -1;
}

bool read_archive_interval(sqlite3* db, const QString& unit, const QString& routine, TTime_Interval& interval)
{
    std::int32_t first = 0, last = 0;
    // The archive table is always kArchiveTable. The maximum is read only after the minimum
    // succeeds, and interval is written only when both succeed.
    if (!archive_time_bound(db, kArchiveTable, 0, first)) {
        LogError(unit, routine, QStringLiteral("Failed to get archive MIN date for export"));
        return false;
    }
    if (!archive_time_bound(db, kArchiveTable, 1, last)) {
        LogError(unit, routine, QStringLiteral("Failed to get archive MAX date for export"));
        return false;
    }
    interval = TTime_Interval { first, last };
    return true;
}

bool archive_edge_row(
    sqlite3* db, const QString& table, int which, std::int64_t& id, std::int32_t& create, std::int32_t& close)
{
    // which 0 takes the lowest Id and any other value the highest. A failed compile or an empty
    // table gives false and leaves the outputs unchanged.
    const QString sql = which == 0
        ? QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY Id LIMIT 1;")
        : QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY Id  DESC LIMIT 1");
    Statement st(db, sql);
    if (!stepRow(st.get()))
        return false;
    id = sqlite3_column_int64(st.get(), kArchId);
    create = sqlite3_column_int(st.get(), kArchCreateSec);
    close = sqlite3_column_int(st.get(), kArchCloseSec);
    return true;
}

bool find_id_by_time(sqlite3* db, const QString& table, std::int32_t t, TArchColumn column, Tstart_search& result)
{
    // The result is reset before any read, so every failure leaves index at 2147483647.
    result.index = 2147483647;
    result.at_start = false;
    std::int32_t close = 0;
    // The closing second of the edge rows is read but not used here.
    if (!archive_edge_row(db, table, 0, result.first_id, result.first_sec, close))
        return false;
    // Both edge checks compare t with the creation seconds, whichever column the search itself
    // uses.
    if (t <= result.first_sec) {
        result.at_start = true;
        result.index = result.first_id;
        return true;
    }
    if (!archive_edge_row(db, table, 1, result.last_id, result.last_sec, close))
        return false;
    if (t >= result.last_sec) {
        result.index = result.last_id;
        return true;
    }

    Statement st(db, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE Id = ?;"));
    if (!st)
        return false;
    // Bisection over the Id range. The first comparison fixes the direction, and the first
    // comparison that goes the other way ends the search with a margin. Example for creation
    // times, Ids 100..200: t above row 150 sets Up and lo = 151; t at or below row 175 then gives
    // index = 175 + kMaxChannels.
    enum class Direction { Undecided, Up, Down } direction = Direction::Undecided;
    std::int64_t lo = result.first_id;
    std::int64_t hi = result.last_id;
    const bool byCreate = column == kArchCreateSec;
    while (lo <= hi) {
        // lo and hi are 64-bit, so the sum of two large Ids does not overflow.
        const std::int64_t mid = (lo + hi) / 2;
        sqlite3_bind_int64(st.get(), 1, mid);
        // A missing Id reads as 0, so any positive t moves the search up past it.
        const std::int32_t v = stepRow(st.get()) ? sqlite3_column_int(st.get(), column) : 0;
        sqlite3_reset(st.get());
        if (t > v) {
            if (direction == Direction::Undecided)
                direction = Direction::Up;
            if (direction == Direction::Up) {
                lo = mid + 1;
                continue;
            }
            // The search turned: 48 rows of margin cover the interleaved channels.
            result.index = byCreate ? hi + velomark::kMaxChannels : mid - velomark::kMaxChannels;
            return true;
        }
        if (direction == Direction::Undecided)
            direction = Direction::Down;
        if (direction == Direction::Down) {
            hi = mid - 1;
            continue;
        }
        result.index = byCreate ? mid + velomark::kMaxChannels : lo;
        return true;
    }
    // The loop ends here only if the direction never turned: creation searches give the last Id,
    // closing searches the first Id.
    result.index = byCreate ? result.last_id : result.first_id;
    return true;
}

QString revision_time_clause(std::int32_t time_from, std::int32_t time_to, bool fromChanged, bool toChanged)
{
    // Neither bound changed: no time condition at all.
    if (!fromChanged && !toChanged)
        return {};
    // Only the end changed: segments created at or before time_to.
    if (!fromChanged)
        return QStringLiteral(" (Create_Sec_time <= ") + num(time_to) + QStringLiteral(") AND ");
    // Only the start changed: segments closing at or after time_from, or still open (closing time
    // 0).
    if (!toChanged)
        return QStringLiteral(" (Close_Sec_time >= ") + num(time_from) + QStringLiteral(" OR ")
            + QStringLiteral("Close_Sec_time") + QStringLiteral(" = 0) AND ");
    // Both changed, e.g. 1000 and 2000 give " (Close_Sec_time >= 1000 AND Create_Sec_time <= 2000)
    // AND ". A still-open segment passes only when time_from is 0 or less.
    return QStringLiteral(" (Close_Sec_time >= ") + num(time_from) + QStringLiteral(" AND ")
        + QStringLiteral("Create_Sec_time") + QStringLiteral(" <= ") + num(time_to) + QStringLiteral(") AND ");
}
