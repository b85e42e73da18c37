/*
 * Wraps the SQLite C API for the data files: statement preparation, stepping and finalizing, with
 * Statement finalizing in its destructor, and column readers that cut text at a byte width. It
 * opens and closes files and recognises them from the catalogue. recogniseDataFile runs
 * db_detect_kind, which counts the catalogue entries and matches the table names, then
 * db_table_has_master_time on the data table that dataTableOf gives for the detected kind. The
 * aggregate reads work on MIN/MAX of Id and take Sec_time within a window of Ids.
 */
#include "datafile/sqlite_access.h"

#include "foundation/text_format.h"

#include <sqlite3.h>

#include <cstring>

namespace velomark::db {

sqlite3_stmt* prepare(sqlite3* db, const QString& sql)
{
    // A null handle gives nullptr without calling SQLite.
    if (!db)
        return nullptr;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // Length -1 makes SQLite read the text up to its terminating zero byte.
    if (sqlite3_prepare_v2(db, text.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        (void)sqlite3_errmsg(db); // fetched and dropped: callers log their own message
        finalize(stmt);
        return nullptr;
    }
    return stmt; // may be null for a text without a statement
}

void finalize(sqlite3_stmt*& stmt)
{
    if (stmt)
        sqlite3_finalize(stmt);
    stmt = nullptr;
}

bool stepRow(sqlite3_stmt* stmt)
{
    return stmt && sqlite3_step(stmt) == SQLITE_ROW;
}

QByteArray columnBytes(sqlite3_stmt* stmt, int column, int maxBytes)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    // An SQL NULL column or a non-positive width gives an empty array.
    if (!text || maxBytes <= 0)
        return {};
    int n = 0;
    // Copies up to the first zero byte or maxBytes: "Temp" with width 25 gives 4 bytes.
    while (n < maxBytes && text[n] != 0)
        ++n;
    return QByteArray(text, n);
}

QString columnText(sqlite3_stmt* stmt, int column, int maxBytes)
{
    const QByteArray bytes = columnBytes(stmt, column, maxBytes);
    return utf8_cyr_to_text(bytes.constData(), static_cast<int>(bytes.size()));
}

QString dataTableOf(TDBType kind)
{
    switch (kind) {
    case T_JOURNAL_DB:
        return QStringLiteral("j1");
    case T_ARCHIVE_DB:
        return QStringLiteral("a1");
    default:
        return {};
    }
}

std::int32_t recogniseDataFile(sqlite3* db, TDBType& kind)
{
    if (!db_detect_kind(db, kind))
        return DB_ERR_NOT_RECOGNISED;
    bool masterTime = false;
    if (!db_table_has_master_time(db, dataTableOf(kind), masterTime))
        return DB_ERR_NOT_RECOGNISED;
    return masterTime ? DB_ERR_MASTER_TIME : DB_ERR_NONE;
}

// The path as UTF-8 in a buffer of at most 1025 bytes (1024 and the terminator),
// cut at a character boundary.
static QByteArray pathForOpen(const QString& path)
{
    QByteArray utf8 = path.toUtf8();
    constexpr int kMax = 1024;
    if (utf8.size() > kMax) {
        int cut = kMax;
        // Steps back over UTF-8 continuation bytes (10xxxxxx). If a two-byte letter sits at bytes
        // 1023 and 1024, cut falls to 1023 and the whole letter is dropped.
        while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    return utf8;
}

} // namespace velomark::db

using velomark::db::Statement;
using velomark::db::stepRow;

bool db_open(const QString& path, sqlite3*& db)
{
    // The handle must be null on entry, so an open one is never overwritten; an empty path is
    // refused.
    if (db || path.isEmpty())
        return false;
    const QByteArray file = velomark::db::pathForOpen(path);
    return sqlite3_open(file.constData(), &db) == SQLITE_OK;
}

bool db_open_read_only(const QString& path, sqlite3*& db, const char* vfs)
{
    if (db || path.isEmpty())
        return false;
    const QByteArray file = velomark::db::pathForOpen(path);
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, vfs) == SQLITE_OK)
        return true;
    sqlite3_close(db); // SQLite hands out a handle even when opening fails
    db = nullptr;
    return false;
}

bool db_close(sqlite3*& db)
{
    // Closing a null handle counts as success. When the close fails the handle is kept, so it is
    // still valid.
    if (!db)
        return true;
    if (sqlite3_close(db) != SQLITE_OK)
        return false;
    db = nullptr;
    return true;
}

int db_count_master(sqlite3* db)
{
    // Only the first statement of the text is compiled: every catalogue entry counts.
    Statement st(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master; WHERE type = 'table';"));
    // -1 means the count could not be read.
    if (!st || !stepRow(st.get()))
        return -1;
    return sqlite3_column_int(st.get(), 0);
}

bool db_table_list(sqlite3* db, QString& tables)
{
    Statement st(db, QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type = 'table';"));
    if (!st)
        return false;
    QString list;
    // Each name is followed by ';', the list form that list_contains_all takes in db_detect_kind.
    while (stepRow(st.get()))
        list += velomark::db::columnText(st.get(), 0, 1 << 20) + QLatin1Char(';');
    tables = list;
    return true;
}

bool db_detect_kind(sqlite3* db, TDBType& kind)
{
    kind = T_NONE_DB;
    if (!db)
        return false;
    const int count = db_count_master(db);
    // Only files with 2 to 4 catalogue entries are considered.
    if (!(1 < count && count <= 4))
        return false;
    QString tables;
    if (!db_table_list(db, tables))
        return false;
    // The journal set is checked first, so a file holding both sets of tables counts as a journal.
    if (list_contains_all(QStringLiteral("j1;rev_events;rev_channels;rev_setpoints;"), tables, QLatin1Char(';'))) {
        kind = T_JOURNAL_DB;
        return true;
    }
    if (list_contains_all(QStringLiteral("a1;chan_rev;"), tables, QLatin1Char(';'))) {
        kind = T_ARCHIVE_DB;
        return true;
    }
    return false;
}

bool db_table_has_master_time(sqlite3* db, const QString& table, bool& flag)
{
    if (!db || table.isEmpty())
        return false;
    // Column 4 of sqlite_master is the CREATE statement text.
    Statement st(db, QStringLiteral("SELECT * FROM sqlite_master WHERE name = '") + table + QStringLiteral("';"));
    if (!st)
        return false;
    QString definitions;
    while (stepRow(st.get()))
        definitions += velomark::db::columnText(st.get(), 4, 1 << 20) + QLatin1Char(';');
    // A plain substring match anywhere in the table's definition.
    flag = definitions.contains(QStringLiteral("Master_time"));
    return true;
}

bool db_min_max_id(sqlite3* db, const QString& table, int which, std::int32_t& value)
{
    if (!db || table.isEmpty())
        return false;
    const QString sql = (which == 0 ? QStringLiteral("SELECT MIN(Id) FROM ") : QStringLiteral("SELECT MAX(Id) FROM "))
        + table + QLatin1Char(';');
    Statement st(db, sql);
    if (!st)
        return false;
    // MIN/MAX on an empty table returns one NULL row, read as 0, and the function still returns
    // true.
    value = stepRow(st.get()) ? sqlite3_column_int(st.get(), 0) : 0;
    return true;
}

bool db_record_count(sqlite3* db, const QString& table, std::int32_t& count)
{
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    if (!db_min_max_id(db, table, 0, lo) || !db_min_max_id(db, table, 1, hi))
        return false;
    // Assumes contiguous Ids: Ids 5..14 give 14 - 5 + 1 = 10. The sum is done in 64 bits and then
    // narrowed. A maximum of 0 means an empty table.
    count = hi == 0 ? 0 : static_cast<std::int32_t>(static_cast<std::int64_t>(hi) - lo + 1);
    return true;
}

bool db_min_max_time(sqlite3* db, const QString& table, int which, std::int32_t& seconds, std::int32_t window)
{
    if (!db || table.isEmpty())
        return false;
    if (window < 1)
        window = 1;
    std::int32_t id = 0;
    if (!db_min_max_id(db, table, which == 0 ? 0 : 1, id))
        return false;
    QString sql;
    if (which == 0) {
        // The earliest Sec_time among the first `window` Ids: minimum Id 100 with window 3 keeps
        // Ids 100..102.
        const std::int64_t m = static_cast<std::int64_t>(id) + window;
        sql = QStringLiteral("SELECT MIN(Sec_time) FROM ") + table + QStringLiteral(" WHERE Id < ") + QString::number(m)
            + QLatin1Char(';');
    } else {
        const std::int64_t m = static_cast<std::int64_t>(id) - window;
        sql = QStringLiteral("SELECT MAX(Sec_time) FROM ") + table + QStringLiteral(" WHERE Id > ") + QString::number(m)
            + QLatin1Char(';');
    }
    Statement st(db, sql);
    if (!st)
        return false;
    seconds = stepRow(st.get()) ? sqlite3_column_int(st.get(), 0) : 0;
    // A time of 0, from an empty window or from a real zero value, is reported as failure.
    return seconds != 0;
}
