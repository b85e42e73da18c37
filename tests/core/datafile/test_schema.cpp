// The archive reads shared by the exports and the viewer: channel list and names,
// revision settings, time bounds, the Id search by time and the interval clause.
#include "datafile/schema.h"

#include "datafile/sqlite_access.h"
#include "sim/data_file_writer.h"
#include "support/test_support.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using namespace velomark::sim;

const Envelope kPlain { false, QString(), false };

Segment seg(std::int32_t chan, std::int32_t rev, std::int32_t start, std::int32_t closeSec, int samples = 3)
{
    Segment s;
    s.chan_id = chan;
    s.rev_id = rev;
    s.start_sec = start;
    s.samples.assign(static_cast<std::size_t>(samples), 10);
    s.closed = closeSec != 0;
    s.close_sec = closeSec;
    return s;
}

class ArchiveReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArchiveContent content;
        content.revisions = {
            { 5, 1, true, QStringLiteral("Старое"), QStringLiteral("°C"), 0, 100, 4, 1 },
            { 1, 1, true, QStringLiteral("Темп. 1"), QStringLiteral("°C"), -50, 150, 5, 2 },
            { 2, 1, false, QString(), QStringLiteral("кПа"), 0, 10, 3, 0 },
            { 5, 2, true, QStringLiteral("Новое"), QStringLiteral("°C"), 0, 200, 6, 3 },
        };
        // Ids 1..20: created at 1000 + 100·(Id−1), closed 99 s later; the newest is still open.
        for (int i = 1; i <= 20; ++i) {
            const std::int32_t create = 1000 + 100 * (i - 1);
            content.segments.push_back(seg(i % 2 ? 1 : 5, 1, create, i == 20 ? 0 : create + 99));
        }
        path = home.file("a.rad");
        ASSERT_TRUE(writeArchive(path, content, kPlain));
        ASSERT_TRUE(db_open(path, db));
    }
    void TearDown() override { db_close(db); }

    velomark::test::TempHome home;
    QString path;
    sqlite3* db = nullptr;
};

TEST_F(ArchiveReads, ChannelListAndNames)
{
    Texp_channels channels;
    ASSERT_TRUE(archive_channel_list(db, kChanRevTable, channels));
    ASSERT_EQ(channels.channels_count, 3);
    EXPECT_EQ(channels.ch_id[0], 1);
    EXPECT_EQ(channels.ch_id[1], 2);
    EXPECT_EQ(channels.ch_id[2], 5);

    // The newest revision's name; positions, not channel numbers; a channel without a
    // name or without any row gets "Канал " and its position.
    channels.ch_id[3] = 9;
    channels.channels_count = 4;
    QString names;
    ASSERT_TRUE(archive_channel_names(db, kChanRevTable, channels, names));
    EXPECT_EQ(names, QStringLiteral("1: Темп. 1;2: Канал 2;3: Новое;4: Канал 4;"));

    EXPECT_FALSE(archive_channel_list(db, QStringLiteral("nope"), channels));
    EXPECT_FALSE(archive_channel_names(db, QStringLiteral("nope"), channels, names));
}

TEST_F(ArchiveReads, RevisionSettings)
{
    Tchannels_rev_id group;
    group.channels_count = 3;
    group.ch_id = { 5, 2, 1, 0, 0, 0, 0, 0 };
    group.ch_rev_id = { 2, -1, 9, -1, -1, -1, -1, -1 };
    TRevision_data data;
    data.rev_ch_sett[1].on = 1;
    data.rev_ch_sett[2].on = 1;
    ASSERT_TRUE(read_chan_revisions(db, kChanRevTable, group, data));
    EXPECT_EQ(data.channels_count, 3);
    const Trev_ch_sett& s = data.rev_ch_sett[0];
    EXPECT_EQ(s.channel, 5);
    EXPECT_EQ(s.nameText(), QStringLiteral("Новое"));
    EXPECT_EQ(s.unitText(), QStringLiteral("°C"));
    EXPECT_EQ(s.on, 1);
    EXPECT_EQ(s.scale_min, 0.0);
    EXPECT_EQ(s.scale_max, 200.0);
    EXPECT_EQ(s.digits, 6);
    EXPECT_EQ(s.point_pos, 3);
    EXPECT_EQ(data.rev_ch_sett[1].on, 0); // no revision asked for
    EXPECT_EQ(data.rev_ch_sett[2].on, 0); // no such row

    Trev_ch_sett one;
    ASSERT_TRUE(read_chan_revision(db, kChanRevTable, 5, one, 1));
    EXPECT_EQ(one.nameText(), QStringLiteral("Старое"));
    EXPECT_EQ(one.point_pos, 1);
    ASSERT_TRUE(read_chan_revision(db, kChanRevTable, 2, one, 1));
    EXPECT_EQ(one.on, 0); // switched off in the recorder
    EXPECT_EQ(one.unitText(), QStringLiteral("кПа"));
    one.on = 1;
    EXPECT_FALSE(read_chan_revision(db, kChanRevTable, 5, one, 3));
    EXPECT_EQ(one.on, 0);
}

TEST_F(ArchiveReads, TimeBoundsAndEdgeRows)
{
    std::int32_t from = 0;
    std::int32_t to = 0;
    ASSERT_TRUE(archive_time_bound(db, kArchiveTable, 0, from));
    ASSERT_TRUE(archive_time_bound(db, kArchiveTable, 1, to));
    EXPECT_EQ(from, 1000);
    EXPECT_EQ(to, 1000 + 100 * 18 + 99); // the newest closed segment (Id 19); Id 20 is open

    std::int64_t id = 0;
    std::int32_t create = 0, close = 0;
    ASSERT_TRUE(archive_edge_row(db, kArchiveTable, 0, id, create, close));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(create, 1000);
    EXPECT_EQ(close, 1099);
    ASSERT_TRUE(archive_edge_row(db, kArchiveTable, 1, id, create, close));
    EXPECT_EQ(id, 20);
    EXPECT_EQ(create, 2900);
    EXPECT_EQ(close, 0);
}

TEST_F(ArchiveReads, FindIdByTime)
{
    struct Case {
        std::int32_t t;
        TArchColumn column;
        std::int32_t index;
        bool atStart;
    } cases[] = {
        { 500, kArchCloseSec, 1, true }, // before the first segment
        { 1000, kArchCreateSec, 1, true }, // at its creation
        { 2900, kArchCreateSec, 20, false }, // at the last segment's creation
        { 9999, kArchCloseSec, 20, false }, // after it
        { 2500, kArchCloseSec, 16, false }, // upward, turns at Id 18: lo = 16 holds 2500
        { 2500, kArchCreateSec, 66, false }, // the same turn: mid 18 + 48
        { 1550, kArchCloseSec, -43, false }, // downward, turns at Id 5: mid − 48
        { 1550, kArchCreateSec, 57, false }, // hi 9 + 48
        { 1001, kArchCloseSec, 1, false }, // downward to the end without a turn: the first Id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " column " << c.column);
        Tstart_search r;
        ASSERT_TRUE(find_id_by_time(db, kArchiveTable, c.t, c.column, r));
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.at_start, c.atStart);
        EXPECT_EQ(r.first_id, 1);
        EXPECT_EQ(r.first_sec, 1000);
    }
    Tstart_search r;
    EXPECT_FALSE(find_id_by_time(db, QStringLiteral("nope"), 1500, kArchCloseSec, r));
}

// An Id the bisection lands on that has no row reads as time 0, which sends the search up.
TEST_F(ArchiveReads, FindIdByTimeOverAMissingId)
{
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM a1 WHERE Id = 10;", nullptr, nullptr, nullptr), SQLITE_OK);
    struct Case {
        std::int32_t t;
        TArchColumn column;
        std::int32_t index;
    } cases[] = {
        { 1550, kArchCloseSec, 11 }, // Id 10 reads 0: up to lo 11; Id 15 closes at 2499: the turn gives lo
        { 1550, kArchCreateSec, 63 }, // the same turn at mid 15: 15 + 48
        { 2500, kArchCloseSec, 16 }, // the missing Id goes the way the search was going anyway
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " column " << c.column);
        Tstart_search r;
        ASSERT_TRUE(find_id_by_time(db, kArchiveTable, c.t, c.column, r));
        EXPECT_EQ(r.index, c.index);
        EXPECT_FALSE(r.at_start);
    }
}

TEST(SchemaEmptyArchive, BoundsFailWithoutRows)
{
    velomark::test::TempHome home;
    const QString path = home.file("e.rad");
    ArchiveContent content;
    content.revisions = { { 1, 1, true, QStringLiteral("x"), QStringLiteral("y"), 0, 1, 1, 0 } };
    content.segments = { seg(1, 1, 500, 0) }; // the only segment is still open
    ASSERT_TRUE(writeArchive(path, content, kPlain));
    sqlite3* db = nullptr;
    ASSERT_TRUE(db_open(path, db));
    std::int32_t sec = 0;
    EXPECT_TRUE(archive_time_bound(db, kArchiveTable, 0, sec));
    EXPECT_EQ(sec, 500);
    EXPECT_FALSE(archive_time_bound(db, kArchiveTable, 1, sec));
    EXPECT_EQ(sec, -1); // the bound starts at -1 and no closed segment changed it
    sec = 0;
    EXPECT_FALSE(archive_time_bound(db, QStringLiteral("nope"), 0, sec));
    EXPECT_EQ(sec, -1);
    db_close(db);
}

// Channel names and units are read as at most 25 bytes of their columns.
TEST(SchemaTextWidths, NamesAndUnitsAreCutAt25Bytes)
{
    velomark::test::TempHome home;
    const QString path = home.file("w.rad");
    ArchiveContent content;
    content.revisions = { { 4, 1, true, QString(30, QLatin1Char('A')), QString(30, QLatin1Char('U')), 0, 1, 1, 0 } };
    content.segments = { seg(4, 1, 500, 600) };
    ASSERT_TRUE(writeArchive(path, content, kPlain));
    sqlite3* db = nullptr;
    ASSERT_TRUE(db_open(path, db));
    Texp_channels channels;
    ASSERT_TRUE(archive_channel_list(db, kChanRevTable, channels));
    QString names;
    ASSERT_TRUE(archive_channel_names(db, kChanRevTable, channels, names));
    EXPECT_EQ(names, QStringLiteral("1: ") + QString(25, QLatin1Char('A')) + QLatin1Char(';'));
    Trev_ch_sett sett;
    ASSERT_TRUE(read_chan_revision(db, kChanRevTable, 4, sett, 1));
    EXPECT_EQ(sett.nameText(), QString(25, QLatin1Char('A')));
    EXPECT_EQ(sett.unitText(), QString(25, QLatin1Char('U')));
    db_close(db);
}

TEST(RevisionTimeClause, FourCombinations)
{
    struct Params {
        std::int32_t time_from = 100;
        std::int32_t time_to = 200;
        std::uint8_t fromChanged = 0;
        std::uint8_t toChanged = 0;
    };
    struct Case {
        bool from;
        bool to;
        const char* text;
    } cases[] = {
        { false, false, "" },
        { false, true, " (Create_Sec_time <= 200) AND " },
        { true, false, " (Close_Sec_time >= 100 OR Close_Sec_time = 0) AND " },
        { true, true, " (Close_Sec_time >= 100 AND Create_Sec_time <= 200) AND " },
    };
    for (const Case& c : cases) {
        Params p;
        p.fromChanged = c.from;
        p.toChanged = c.to;
        EXPECT_EQ(revision_time_clause(p), QString::fromLatin1(c.text));
        EXPECT_EQ(revision_time_clause(100, 200, c.from, c.to), QString::fromLatin1(c.text));
    }
}

} // namespace
