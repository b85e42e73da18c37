// The SQLite access layer: recognising archives and journals by their catalogue,
// the generic Id and time aggregates, and the open/close contract.
#include "datafile/sqlite_access.h"

#include "sim/data_file_writer.h"
#include "support/test_support.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using velomark::sim::Envelope;

// One envelope value shared by both writer calls below, so the archive and the journal are written
// with the same settings.
const Envelope kPlain { false, QString(), false };

// A database made of the given SQL, for catalogue shapes the writer does not produce.
QString makeDb(const velomark::test::TempHome& home, const QString& name, const char* sql)
{
    // Each database file lives in the test's temporary home, so every case starts from a file of
    // its own.
    const QString path = home.file(name);
    sqlite3* h = nullptr;
    // sqlite3_open creates a file that does not exist yet, so the path needs no preparation.
    sqlite3_open(path.toUtf8().constData(), &h);
    // sqlite3_exec runs every statement in the string in turn; an empty string runs nothing and
    // still returns SQLITE_OK, which the "empty" case relies on. The SQL is added to the failure
    // message so a bad case names itself.
    EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    // The handle is closed before returning, so the code under test opens the file afresh through
    // db_open.
    sqlite3_close(h);
    return path;
}

// Opens the file through db_open on construction and releases it through db_close on destruction,
// so each loop pass closes its handle before the next file is made.
struct Opened {
    // The member initialiser runs before this body, so db is null when db_open sees it; the last
    // test shows that db_open refuses a handle that is already set.
    explicit Opened(const QString& path) { EXPECT_TRUE(db_open(path, db)); }
    ~Opened() { db_close(db); }
    sqlite3* db = nullptr;
};

// One catalogue shape with what each call should make of it: masterCount for db_count_master,
// detected and kind for db_detect_kind, and recognition for recogniseDataFile.
struct KindCase {
    const char* name;
    const char* sql;
    int masterCount;
    bool detected;
    TDBType kind;
    std::int32_t recognition;
};

TEST(SqliteAccess, RecognisesFilesByTheirCatalogue)
{
    // masterCount counts indexes as well as tables: the journal with an index has four tables plus
    // one index, giving 5, and is refused. The archive pair with an extra index is still accepted,
    // but a third table is not. The "master time layout" case is detected as an archive, yet
    // recogniseDataFile reports DB_ERR_MASTER_TIME.
    const KindCase cases[] = {
        { "archive", "CREATE TABLE a1(Id INTEGER PRIMARY KEY, x); CREATE TABLE chan_rev(Id INTEGER PRIMARY KEY, y);", 2,
            true, T_ARCHIVE_DB, DB_ERR_NONE },
        { "journal in another order",
            "CREATE TABLE rev_setpoints(a); CREATE TABLE rev_channels(a); CREATE TABLE j1(Id INTEGER PRIMARY KEY, b);"
            " CREATE TABLE rev_events(a);",
            4, true, T_JOURNAL_DB, DB_ERR_NONE },
        { "journal with an index",
            "CREATE TABLE j1(Id INTEGER PRIMARY KEY, s); CREATE TABLE rev_events(a); CREATE TABLE rev_channels(a);"
            " CREATE TABLE rev_setpoints(a); CREATE INDEX i ON j1(s);",
            5, false, T_NONE_DB, DB_ERR_NOT_RECOGNISED },
        { "archive with an index (three entries, still within four)",
            "CREATE TABLE a1(Id INTEGER PRIMARY KEY, x); CREATE TABLE chan_rev(y); CREATE INDEX i ON a1(x);", 3, true,
            T_ARCHIVE_DB, DB_ERR_NONE },
        { "archive with a third table",
            "CREATE TABLE a1(Id INTEGER PRIMARY KEY, x); CREATE TABLE chan_rev(y); CREATE TABLE other(z);", 3, false,
            T_NONE_DB, DB_ERR_NOT_RECOGNISED },
        { "one table", "CREATE TABLE a1(Id INTEGER PRIMARY KEY, x);", 1, false, T_NONE_DB, DB_ERR_NOT_RECOGNISED },
        { "empty", "", 0, false, T_NONE_DB, DB_ERR_NOT_RECOGNISED },
        { "master time layout",
            "CREATE TABLE a1(Id INTEGER PRIMARY KEY, Master_time INTEGER); CREATE TABLE chan_rev(y);", 2, true,
            T_ARCHIVE_DB, DB_ERR_MASTER_TIME },
    };
    velomark::test::TempHome home;
    int n = 0;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ++n gives every case its own file, k1.db, k2.db, and so on, within the one TempHome.
        Opened f(makeDb(home, QStringLiteral("k%1.db").arg(++n), c.sql));
        EXPECT_EQ(db_count_master(f.db), c.masterCount);
        // The seed is T_ARCHIVE_DB so that the expectation below proves db_detect_kind overwrites
        // it, with T_NONE_DB when detection fails.
        TDBType kind = T_ARCHIVE_DB;
        EXPECT_EQ(db_detect_kind(f.db, kind), c.detected);
        EXPECT_EQ(kind, c.kind);
        // The result kind is not checked here; recogniseDataFile is judged by its return code
        // alone.
        TDBType again = T_NONE_DB;
        EXPECT_EQ(velomark::db::recogniseDataFile(f.db, again), c.recognition);
    }
}

TEST(SqliteAccess, WriterFilesAreRecognised)
{
    velomark::test::TempHome home;
    const QString archive = home.file("a.rad");
    const QString journal = home.file("j.rjd");
    // Files come from the writer rather than from hand-written SQL, so recognition is checked
    // against the layout the program produces.
    ASSERT_TRUE(velomark::sim::writeDemoArchive(archive, kPlain, 2, 1.0, 1000, 1000, nullptr));
    ASSERT_TRUE(velomark::sim::writeJournal(journal, velomark::sim::demoJournal(1000), kPlain));
    {
        // The inner braces close the archive's handle before the journal is opened.
        Opened f(archive);
        QString tables;
        ASSERT_TRUE(db_table_list(f.db, tables));
        // Every table name is followed by ';', the last one included.
        EXPECT_EQ(tables, QStringLiteral("a1;chan_rev;"));
        TDBType kind = T_NONE_DB;
        EXPECT_EQ(velomark::db::recogniseDataFile(f.db, kind), DB_ERR_NONE);
        EXPECT_EQ(kind, T_ARCHIVE_DB);
    }
    Opened f(journal);
    TDBType kind = T_NONE_DB;
    EXPECT_EQ(velomark::db::recogniseDataFile(f.db, kind), DB_ERR_NONE);
    EXPECT_EQ(kind, T_JOURNAL_DB);
}

TEST(SqliteAccess, IdBoundsAndRecordCount)
{
    velomark::test::TempHome home;
    // t holds Ids 5, 6 and 9 with a hole at 7 and 8; e has the columns but no rows.
    Opened f(makeDb(home, "ids.db",
        "CREATE TABLE t(Id INTEGER PRIMARY KEY, Sec_time INTEGER); CREATE TABLE e(Id INTEGER, Sec_time);"
        " INSERT INTO t VALUES (5,50),(6,60),(9,90);"));
    // Both start at -7 so that a bound left unwritten would show.
    std::int32_t lo = -7;
    std::int32_t hi = -7;
    // The third argument picks the bound: 0 for the smallest Id, 1 for the largest.
    ASSERT_TRUE(db_min_max_id(f.db, QStringLiteral("t"), 0, lo));
    ASSERT_TRUE(db_min_max_id(f.db, QStringLiteral("t"), 1, hi));
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 9);
    std::int32_t count = -1;
    ASSERT_TRUE(db_record_count(f.db, QStringLiteral("t"), count));
    EXPECT_EQ(count, 5); // 9 - 5 + 1: holes in the Ids are counted
    ASSERT_TRUE(db_record_count(f.db, QStringLiteral("e"), count));
    // An empty table succeeds with a count of 0, while a missing table fails.
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(db_record_count(f.db, QStringLiteral("missing"), count));
    std::int32_t sec = 0;
    // With no rows there is no time to report, so both ends fail even though the table and its
    // Sec_time column exist.
    EXPECT_FALSE(db_min_max_time(f.db, QStringLiteral("e"), 0, sec, 1000));
    EXPECT_FALSE(db_min_max_time(f.db, QStringLiteral("e"), 1, sec, 1000));
}

// The journal's first and last times are looked for among the first and last
// `window` records only.
TEST(SqliteAccess, MinMaxTimeLooksOnlyInsideTheWindow)
{
    velomark::test::TempHome home;
    // Ids 1 to 3000 get Sec_time 100000 + Id, so the true ends are 100001 at Id 1 and 103000 at Id
    // 3000. Three planted values sit inside: 7 at Id 1000, 5 at Id 1500 and 999999 at Id 1600.
    Opened f(makeDb(home, "win.db",
        "CREATE TABLE j(Id INTEGER PRIMARY KEY, Sec_time INTEGER);"
        " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 3000)"
        " INSERT INTO j SELECT i, 100000 + i FROM n;"
        " UPDATE j SET Sec_time = 5 WHERE Id = 1500; UPDATE j SET Sec_time = 999999 WHERE Id = 1600;"
        " UPDATE j SET Sec_time = 7 WHERE Id = 1000;"));
    // which is 0 for the earliest time and 1 for the latest; window is how many Ids at that end
    // are searched. For example, {0, 2000} covers Ids below 2001, which include both 1000 and
    // 1500, so it finds 5.
    struct Case {
        int which;
        std::int32_t window;
        std::int32_t expected;
    } cases[] = {
        { 0, 1000, 7 }, // Id < 1 + 1000 holds the early time at Id 1000
        { 0, 999, 100001 }, // Id < 1000 does not
        { 1, 1000, 103000 },
        { 1, 1401, 999999 }, // Id > 3000 - 1401 = 1599
        { 0, 0, 100001 }, // a window below 1 is taken as 1
        { 1, -5, 103000 },
        { 0, 2000, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.which << " " << c.window);
        std::int32_t sec = 0;
        ASSERT_TRUE(db_min_max_time(f.db, QStringLiteral("j"), c.which, sec, c.window));
        EXPECT_EQ(sec, c.expected);
    }
}

TEST(SqliteAccess, NullHandlesEmptyNamesAndOpenContract)
{
    sqlite3* none = nullptr;
    std::int32_t v = 0;
    bool flag = false;
    QString text;
    // Seeded with T_ARCHIVE_DB so the reset to T_NONE_DB on a null handle is visible.
    TDBType kind = T_ARCHIVE_DB;
    EXPECT_EQ(db_count_master(none), -1);
    EXPECT_FALSE(db_table_list(none, text));
    EXPECT_FALSE(db_detect_kind(none, kind));
    EXPECT_EQ(kind, T_NONE_DB);
    EXPECT_FALSE(db_table_has_master_time(none, QStringLiteral("a1"), flag));
    EXPECT_FALSE(db_min_max_id(none, QStringLiteral("a1"), 0, v));
    EXPECT_FALSE(db_min_max_time(none, QStringLiteral("a1"), 0, v, 1));
    // Closing a null handle counts as success, so Opened's destructor can close without checking.
    EXPECT_TRUE(db_close(none));

    velomark::test::TempHome home;
    const QString path = makeDb(home, "x.db", "CREATE TABLE a1(Id INTEGER PRIMARY KEY);");
    sqlite3* db = nullptr;
    // An empty path is refused before anything is opened.
    EXPECT_FALSE(db_open(QString(), db));
    ASSERT_TRUE(db_open(path, db));
    sqlite3* const before = db;
    EXPECT_FALSE(db_open(path, db)); // already set: refused, untouched
    EXPECT_EQ(db, before);
    EXPECT_FALSE(db_min_max_id(db, QString(), 0, v));
    EXPECT_FALSE(db_table_has_master_time(db, QString(), flag));
    EXPECT_TRUE(db_close(db));
    // db_close also clears the caller's pointer, so a closed handle reads as null afterwards.
    EXPECT_EQ(db, nullptr);
}

TEST(SqliteAccess, ColumnTextIsCutAndDecoded)
{
    velomark::test::TempHome home;
    // The stored text is multibyte UTF-8: each Cyrillic letter and the degree sign take two bytes.
    Opened f(makeDb(home, "t.db", "CREATE TABLE t(s TEXT); INSERT INTO t VALUES ('Канал 1 °C');"));
    velomark::db::Statement st(f.db, QStringLiteral("SELECT s FROM t;"));
    ASSERT_TRUE(st);
    ASSERT_TRUE(velomark::db::stepRow(st.get()));
    EXPECT_EQ(velomark::db::columnText(st.get(), 0, 100), QStringLiteral("Канал 1 °C"));
    // The limit counts bytes, not characters: 4 bytes are exactly the two two-byte letters, giving
    // "Ка" rather than four characters.
    EXPECT_EQ(velomark::db::columnText(st.get(), 0, 4), QStringLiteral("Ка"));
    // A Statement whose SQL fails to prepare converts to false.
    EXPECT_FALSE(velomark::db::Statement(f.db, QStringLiteral("SELECT nonsense FROM nowhere;")));
}

} // namespace
