// The viewer's data object: opening with its error codes, the clamping start-time
// setter, the time format, revision settings and re-scrambling at release.

#include "test_view_support.h"

#include <sqlite3.h>

using namespace velomark::test;
using namespace velomark::test::view;

namespace {

QString smallArchive(const TempHome& home)
{
    return writeArchive(home, QStringLiteral("small.rad"),
        { seg(1, 1000, 0, 1000, ramp(5, 100, 100)), seg(3, 1000, 0, 1000, ramp(5, 10, 10)) }, 2);
}

} // namespace

TEST(ViewCache, OpensWithIntervalChannelsAndSerial)
{
    TempHome home;
    auto view = openView(smallArchive(home), { 3 });
    EXPECT_EQ(view->gTime_Interval(), (TTime_Interval { 1000, 1004 }));
    EXPECT_EQ(view->channels().channels_count, 2);
    EXPECT_EQ(view->gChannelsStr(), QStringLiteral("1: Канал 1;2: Канал 3;"));
    EXPECT_EQ(view->gSerialNum(), QStringLiteral("1234"));
    EXPECT_EQ(view->gStart_time(), (Tarch_time { -1, -1 }));
    EXPECT_EQ(view->gTimeFormat(), tf_SHORT);
}

TEST(ViewCache, StartTimeSetterClampsIntoTheArchive)
{
    TempHome home;
    auto view = openView(smallArchive(home), { 1 });
    struct Case {
        Tarch_time in;
        Tarch_time out;
    };
    for (const Case& c : { Case { { 500, 300 }, { 1000, 0 } }, Case { { 2000, 300 }, { 1004, 0 } },
             Case { { 1002, 300 }, { 1002, 300 } }, Case { { 1000, 999 }, { 1000, 999 } },
             Case { { 1004, 1 }, { 1004, 1 } } }) {
        view->set_gStart_time(c.in);
        EXPECT_EQ(view->gStart_time(), c.out) << c.in.sec_t << '.' << c.in.msec_t;
    }
}

TEST(ViewCache, ViewBuildLoadsTheRevisionsOfItsChannels)
{
    TempHome home;
    auto view = openView(smallArchive(home), { 3, 1 });
    const Built b = build(*view);
    EXPECT_EQ(b.rec_count, 5);
    EXPECT_EQ(b.lines.back(), L(1004, 0, { 0.5, 5.0 })); // two decimals stored
    const TRevision_data& rev = view->revisionArr();
    ASSERT_EQ(rev.channels_count, 2);
    EXPECT_EQ(rev.rev_ch_sett[0].channel, 3);
    EXPECT_EQ(rev.rev_ch_sett[1].channel, 1);
    EXPECT_EQ(rev.rev_ch_sett[0].point_pos, 2);
    EXPECT_EQ(rev.rev_ch_sett[0].nameText(), QStringLiteral("Канал 3"));
}

TEST(ViewCache, OperationsOnAFileThatDidNotOpenFail)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("j.rjd"));
    ASSERT_TRUE(velomark::sim::writeJournal(path, velomark::sim::demoJournal(1000), velomark::sim::Envelope {}));
    TDB_View view(path);
    EXPECT_FALSE(view.Open_db());
    EXPECT_EQ(view.errCode(), DB_ERR_INTERVAL); // a journal passes the type check, then has no archive interval
    EXPECT_FALSE(view.isDB_open());
    view.executeTask().channels_count = 1;
    view.executeTask().ch_index[0] = 1;
    view.executeTask().rec_limit = 10000;
    EXPECT_FALSE(view.UpdateViewCash());
    EXPECT_FALSE(view.RequestNewCash());
    EXPECT_EQ(view.unionData().rec_count, 0);
}

TEST(ViewCache, ReleaseScramblesTheFileAgain)
{
    TempHome home;
    const QString path = smallArchive(home);
    const QByteArray before = readFile(path);
    {
        auto view = openView(path, { 1 });
        EXPECT_EQ(readFile(path), before) << "changed while held";
        build(*view);
        view->userInterval() = { 1000, 1002 };
        EXPECT_TRUE(view->RequestNewCash()); // print work data still open at release
    }
    EXPECT_EQ(readFile(path), before);
}

TEST(ViewCache, EmptyTaskIsRefused)
{
    TempHome home;
    auto view = openView(smallArchive(home), {});
    EXPECT_FALSE(view->UpdateViewCash());
    EXPECT_FALSE(view->UpdatePrintCash());
}

TEST(ViewCache, UnusableFilesGiveTheirErrorCodes)
{
    TempHome home;
    // A data table in the "Master_time" layout.
    const QString master = home.file(QStringLiteral("master.rad"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(master.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                      "CREATE TABLE a1 (Id INTEGER PRIMARY KEY, Chan_id INTEGER, Master_time INTEGER);"
                      "CREATE TABLE chan_rev (Id INTEGER PRIMARY KEY, Chan_id INTEGER);",
                      nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    // Not a database at all (and too short to carry an envelope).
    const QString junk = home.file(QStringLiteral("junk.rad"));
    ASSERT_TRUE(writeFile(junk, QByteArray(20000, 'x')));
    struct Case {
        QString path;
        int code;
    };
    // A file the connection cannot open at all fails at the interval.
    const QString missing = home.file(QStringLiteral("missing.rad"));
    for (const Case& c : { Case { master, DB_ERR_MASTER_TIME }, Case { junk, DB_ERR_NOT_RECOGNISED },
             Case { missing, DB_ERR_INTERVAL } }) {
        TDB_View view(c.path);
        EXPECT_FALSE(view.Open_db()) << c.path.toStdString();
        EXPECT_EQ(view.errCode(), c.code) << c.path.toStdString();
        EXPECT_FALSE(view.isDB_open());
    }
}

// Two views of one file (two windows, or a window and another program) read it side
// by side; neither disturbs the other and the file never changes.
TEST(ViewCache, TwoViewsOfTheSameFileAtOnce)
{
    TempHome home;
    const QString path = smallArchive(home);
    const QByteArray before = readFile(path);
    {
        auto first = openView(path, { 1 });
        auto second = openView(path, { 1 });
        EXPECT_EQ(build(*second).rec_count, 5);
        EXPECT_EQ(build(*first).rec_count, 5);
        EXPECT_EQ(readFile(path), before);
    }
    EXPECT_EQ(readFile(path), before);
}
