#pragma once
// The thin layer through which every database part talks to SQLite: opening and
// closing a data file, the catalogue queries that recognise an archive or a journal,
// and the generic aggregate reads (Id bounds, record count, first/last time).
// Nothing is ever written to a data file through SQL.

#include <QString>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

enum TDBType : std::uint8_t {
    T_NONE_DB = 0,
    T_JOURNAL_DB = 1,
    T_ARCHIVE_DB = 2,
};

// Error codes a database object records when it gives up on a file (0 = no error).
enum DB_ERR_CODE : std::int32_t {
    DB_ERR_NONE = 0,
    DB_ERR_NOT_RECOGNISED = 2, // not a journal/archive, or the catalogue query failed
    DB_ERR_WRONG_KIND = 3, // a journal given to an archive object or the reverse
    DB_ERR_INTERVAL = 4, // the file's time interval could not be read
    DB_ERR_JOURNAL_EXPORT = 5, // the journal CSV export failed
    DB_ERR_MASTER_TIME = 8, // the data table uses the "Master_time" layout
};

bool db_open(const QString& path, sqlite3*& db);
// As db_open, but read-only (an existing file, never created) through the SQLite VFS
// named `vfs` (nullptr: the default one). On failure the handle is closed and null.
bool db_open_read_only(const QString& path, sqlite3*& db, const char* vfs);
bool db_close(sqlite3*& db);
int db_count_master(sqlite3* db);
bool db_table_list(sqlite3* db, QString& tables);
bool db_detect_kind(sqlite3* db, TDBType& kind);
bool db_table_has_master_time(sqlite3* db, const QString& table, bool& flag);
bool db_min_max_id(sqlite3* db, const QString& table, int which, std::int32_t& value);
bool db_record_count(sqlite3* db, const QString& table, std::int32_t& count);
bool db_min_max_time(sqlite3* db, const QString& table, int which, std::int32_t& seconds, std::int32_t window);

namespace velomark::db {

// The data table of a kind: "j1" for a journal, "a1" for an archive, "" otherwise.
QString dataTableOf(TDBType kind);

// Recognition after opening: detects the kind and rejects the "Master_time" layout.
// Returns DB_ERR_NONE, DB_ERR_NOT_RECOGNISED or DB_ERR_MASTER_TIME; kind is the
// detected kind (T_NONE_DB when not recognised). The caller closes on an error and
// compares the kind with the one it expects (DB_ERR_WRONG_KIND).
std::int32_t recogniseDataFile(sqlite3* db, TDBType& kind);

// Compiles `sql` (length -1). On failure the error text is fetched and dropped, any
// statement returned is finalized, and nullptr is returned.
sqlite3_stmt* prepare(sqlite3* db, const QString& sql);
// Finalizes and clears `stmt` (nothing when null).
void finalize(sqlite3_stmt*& stmt);
// True when the step gave a row (100); every other result ends a read loop.
bool stepRow(sqlite3_stmt* stmt);

// A text column copied as at most `maxBytes` bytes and decoded up to the first zero
// byte with the recorder's Cyrillic decoding.
QString columnText(sqlite3_stmt* stmt, int column, int maxBytes);
// The same bytes, raw (at most `maxBytes`, cut at the first zero byte).
QByteArray columnBytes(sqlite3_stmt* stmt, int column, int maxBytes);

// Finalizes a statement when it goes out of scope.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const QString& sql)
        : stmt_(prepare(db, sql))
    { }
    ~Statement() { finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace velomark::db
