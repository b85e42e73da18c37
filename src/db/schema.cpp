/*
 * Turns the raw name and unit bytes of a channel revision into QString text through the shared
 * Cyrillic UTF-8 decoder, next to the revision and archive lookups that take an open sqlite3
 * handle.
 */
#include "db/schema.h"

#include "db/detail_text.h"
#include "db/sqlite_access.h"

QString Trev_ch_sett::nameText() const
{
    // The decoder is handed the pointer and the byte count of `name`, narrowed to int, so it works
    // on exactly the stored bytes.
    return velomark::db::detail::utf8CyrToText(name.constData(), static_cast<int>(name.size()));
}

QString Trev_ch_sett::unitText() const
{
    // Decoded the same way as nameText, from the bytes of `unit`.
    return velomark::db::detail::utf8CyrToText(unit.constData(), static_cast<int>(unit.size()));
}

bool rev_channel_name(sqlite3*, std::int32_t, std::int32_t, QString&, const QString&) { return false; }
bool rev_event_text(sqlite3*, std::int32_t, std::int32_t, QString&, const QString&) { return false; }
bool rev_setpoint_row(sqlite3*, std::int32_t, std::int32_t, Trev_setpoint_row&, const QString&) { return false; }
bool read_chan_revisions(sqlite3*, const QString&, const Tchannels_rev_id&, TRevision_data&) { return false; }
bool read_chan_revision(sqlite3*, const QString&, std::int32_t, Trev_ch_sett&, std::int32_t) { return false; }
bool archive_channel_list(sqlite3*, const QString&, Texp_channels&) { return false; }
bool archive_channel_names(sqlite3*, const QString&, const Texp_channels&, QString&) { return false; }
bool archive_time_bound(sqlite3*, const QString&, int, std::int32_t&) { return false; }
bool archive_edge_row(sqlite3*, const QString&, int, std::int32_t&, std::int32_t&, std::int32_t&) { return false; }
bool find_id_by_time(sqlite3*, const QString&, std::int32_t, int, Tstart_search&) { return false; }
QString revision_time_clause(std::int32_t, std::int32_t, bool, bool) { return {}; }
