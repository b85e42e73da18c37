// The data-file writer: the layout the reading code relies on, read back here with
// plain SQLite calls, and the envelope it applies.
#include "sim/data_file_writer.h"

#include "support/test_support.h"

#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using namespace velomark::sim;
using velomark::test::readFile;

// An envelope with both flags off and an empty string: files written with it stay plain SQLite
// databases, which Db below opens directly.
const Envelope kPlain { false, QString(), false };

// Owns one SQLite connection, opened by the constructor and closed by the destructor; a failed
// open is reported through EXPECT_EQ without stopping the test.
struct Db {
    explicit Db(const QString& path) { EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &h), SQLITE_OK); }
    ~Db() { sqlite3_close(h); }
    // Reads every column through sqlite3_column_text, so numbers come back in SQLite's text form,
    // such as "-1.5" or "1773539999", and the tests compare strings.
    std::vector<std::vector<QString>> rows(const char* sql) const
    {
        std::vector<std::vector<QString>> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(h, sql, -1, &st, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<QString> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }
    // Reads the whole Segment_data value of the a1 row whose rowid is id; it returns an empty
    // array both for a zero-length value and when the value cannot be opened.
    QByteArray blob(int id) const
    {
        sqlite3_blob* b = nullptr;
        if (sqlite3_blob_open(h, "main", "a1", "Segment_data", id, 0, &b) != SQLITE_OK)
            return {};
        QByteArray data(sqlite3_blob_bytes(b), '\0');
        sqlite3_blob_read(b, data.data(), static_cast<int>(data.size()), 0);
        sqlite3_blob_close(b);
        return data;
    }
    sqlite3* h = nullptr;
};

TEST(DataFileWriter, ArchiveColumnsAndSegmentBlobs)
{
    velomark::test::TempHome home;
    ArchiveContent content;
    content.revisions = { { 3, 2, true, QStringLiteral("Давление"), QStringLiteral("МПа"), -1.5, 2.5, 4, 2 } };
    Segment closed;
    closed.chan_id = 3;
    closed.rev_id = 2;
    closed.start_sec = 1000;
    closed.start_msec = 900;
    closed.period_ms = 250;
    // A positive value, a negative one, the failed marker and a value whose four bytes all differ,
    // so the byte order shows in the blob.
    closed.samples = { 1, -2, kFailedSample, 0x01020304 };
    Segment open = closed;
    open.start_sec = 2000;
    open.closed = false;
    Segment empty = closed;
    empty.start_sec = 3000;
    empty.samples.clear();
    Segment damaged = closed;
    damaged.start_sec = 4000;
    damaged.null_data = true;
    // The copies differ from the closed segment only in their start second and one property each,
    // and their Ids follow this order, 1 to 4.
    content.segments = { closed, open, empty, damaged };
    const QString path = home.file("a.rad");
    ASSERT_TRUE(writeArchive(path, content, kPlain));

    Db db(path);
    // Only the tables a1 and chan_rev exist; any index or further table in an archive would change
    // the count.
    const auto catalogue = db.rows("SELECT type, name FROM sqlite_master ORDER BY name;");
    ASSERT_EQ(catalogue.size(), 2u);
    EXPECT_EQ(catalogue[0][1], QStringLiteral("a1"));
    EXPECT_EQ(catalogue[1][1], QStringLiteral("chan_rev"));
    const auto byPos = db.rows("SELECT * FROM a1;");
    ASSERT_EQ(byPos.size(), 4u);
    // Positions 0..7: Id, channel, revision, create s, create ms, close s, period, count.
    // The close time of a closed segment is the second of its last sample: 1000.900 + 3·250 ms = 1001.650.
    const std::vector<QString> first = { "1", "3", "2", "1000", "900", "1001", "250", "4" };
    const std::vector<QString> second = { "2", "3", "2", "2000", "900", "0", "250", "4" };
    // An empty segment counts 0 samples and uses its create second, 3000, as its close second.
    const std::vector<QString> third = { "3", "3", "2", "3000", "900", "3000", "250", "0" };
    EXPECT_EQ(std::vector<QString>(byPos[0].begin(), byPos[0].begin() + 8), first);
    EXPECT_EQ(std::vector<QString>(byPos[1].begin(), byPos[1].begin() + 8), second);
    EXPECT_EQ(std::vector<QString>(byPos[2].begin(), byPos[2].begin() + 8), third);
    // Each sample is stored as four little-endian bytes: 1 is 01000000, -2 is feffffff and
    // 0x01020304 is 04030201.
    EXPECT_EQ(db.blob(1),
        QByteArray::fromHex("01000000"
                            "feffffff"
                            "003665c4"
                            "04030201"));
    EXPECT_TRUE(db.blob(3).isEmpty());
    // A damaged segment keeps its columns (4 samples counted) and has NULL sample data.
    const std::vector<QString> fourth = { "4", "3", "2", "4000", "900", "4001", "250", "4" };
    EXPECT_EQ(std::vector<QString>(byPos[3].begin(), byPos[3].begin() + 8), fourth);
    // Since blob() also returns an empty array for a NULL, the damaged row's missing data is
    // checked by its SQL type.
    EXPECT_EQ(db.rows("SELECT typeof(Segment_data) FROM a1 WHERE Id IN (1, 4) ORDER BY Id;"),
        (std::vector<std::vector<QString>> { { "blob" }, { "null" } }));

    const auto rev = db.rows("SELECT * FROM chan_rev;");
    ASSERT_EQ(rev.size(), 1u);
    // chan_rev starts with a row id of 1 before the revision's fields; the true flag reads back as
    // 1 and the scale as -1.5 and 2.5.
    const std::vector<QString> expected = { "1", "3", "2", "1", "Давление", "МПа", "-1.5", "2.5", "4", "2" };
    EXPECT_EQ(rev[0], expected);
}

TEST(DataFileWriter, JournalTablesAndIndex)
{
    velomark::test::TempHome home;
    JournalContent content = demoJournal(5000);
    // The last field gives the Id: 100 is kept as written, and the next record, with 0 there,
    // received 101.
    content.records.push_back({ 9000, 1, 9, 0, 0, 0, 0, 1, 100 });
    content.records.push_back({ 9001, 2, 9, 0, 0, 0, 0, 1, 0 });
    const QString path = home.file("j.rjd");
    ASSERT_TRUE(writeJournal(path, content, kPlain));
    {
        // The block closes this connection before the same path is written again.
        Db db(path);
        EXPECT_EQ(db.rows("SELECT * FROM sqlite_master;").size(), 4u);
        const auto last = db.rows("SELECT * FROM j1 ORDER BY Id DESC LIMIT 2;");
        ASSERT_EQ(last.size(), 2u);
        EXPECT_EQ(last[0][0], QStringLiteral("101")); // Ids continue after an explicit one
        EXPECT_EQ(last[1][0], QStringLiteral("100"));
        EXPECT_EQ(last[1][1], QStringLiteral("9000"));
        const auto sp = db.rows("SELECT * FROM rev_setpoints WHERE rev_id = 1 AND sp_id = 1;");
        ASSERT_EQ(sp.size(), 1u);
        EXPECT_EQ(sp[0][3], QStringLiteral("Перегрев"));
        EXPECT_EQ(sp[0][10], QStringLiteral("2"));
        EXPECT_EQ(sp[0][12], QStringLiteral("0"));
    }
    content.extraIndex = true;
    // Writing to the same path replaces the file rather than adding to it: the extra index raises
    // the catalogue from 4 entries to exactly 5.
    ASSERT_TRUE(writeJournal(path, content, kPlain));
    Db db(path);
    EXPECT_EQ(db.rows("SELECT * FROM sqlite_master;").size(), 5u);
}

TEST(DataFileWriter, EnvelopeTrailerAndScrambling)
{
    velomark::test::TempHome home;
    const QString plain = home.file("plain.rad");
    const QString wrapped = home.file("wrapped.rad");
    // Both files come from the same demo arguments, so the plain one is the reference for the
    // unwrapped bytes of the other.
    ASSERT_TRUE(writeDemoArchive(plain, kPlain, 2, 0.25, 1000, 100, nullptr));
    ASSERT_TRUE(writeDemoArchive(wrapped, { true, QStringLiteral("4837123"), true }, 2, 0.25, 1000, 100, nullptr));
    const QByteArray p = readFile(plain);
    QByteArray w = readFile(wrapped);
    // The envelope adds the trailer checked below, 12 + 16 + 38 = 66 bytes.
    ASSERT_EQ(w.size(), p.size() + 66);
    EXPECT_FALSE(w.startsWith("SQLite format 3"));
    // Applying the block XOR to the wrapped file restores the plain database bytes and leaves the
    // trailer as its tail.
    ASSERT_TRUE(xorEnvelopeBlocks(wrapped));
    w = readFile(wrapped);
    EXPECT_EQ(w.left(p.size()), p);
    EXPECT_EQ(w.mid(p.size()), makeTrailer(QStringLiteral("4837123")));
    const QByteArray t = makeTrailer(QStringLiteral("4837123"));
    // Trailer layout: a 12-byte zero-padded marker, a 16-byte zero-padded copy of the string given
    // to the envelope, then 38 zero bytes.
    EXPECT_EQ(t.left(12), QByteArray("Velomark\0\0\0\0", 12));
    EXPECT_EQ(t.mid(12, 16), QByteArray("4837123\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(t.mid(28), QByteArray(38, '\0'));

    // A database too small to scramble is reported, not written half-way.
    const QString tiny = home.file("tiny");
    ASSERT_TRUE(velomark::test::writeFile(tiny, QByteArray(100, 'x')));
    QString error;
    EXPECT_FALSE(applyEnvelope(tiny, { false, QString(), true }, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(DataFileWriter, DemoArchiveShape)
{
    velomark::test::TempHome home;
    const QString path = home.file("demo.rad");
    ASSERT_TRUE(writeDemoArchive(path, kPlain, 3, 2.0, 500, 1773532800, nullptr));
    Db db(path);
    const auto segs = db.rows("SELECT Chan_id, Create_Sec_time, Close_Sec_time, Period, Samples_count FROM a1;");
    ASSERT_EQ(segs.size(), 6u); // two hours of hourly segments for three channels, interleaved
    EXPECT_EQ(segs[0][0], QStringLiteral("1"));
    EXPECT_EQ(segs[1][0], QStringLiteral("2"));
    // Row 3 is channel 1's second hour: 1773532800 + 3600 = 1773536400.
    EXPECT_EQ(segs[3][1], QStringLiteral("1773536400"));
    // Channel 3's second segment holds 7200 samples at 500 ms, so its last sample falls at
    // 1773536400 + 7199 × 0.5 s = 1773539999.5, stored as second 1773539999.
    EXPECT_EQ(segs[5][2], QStringLiteral("1773539999"));
    EXPECT_EQ(segs[5][3], QStringLiteral("500"));
    EXPECT_EQ(segs[5][4], QStringLiteral("7200"));
    const auto names = db.rows("SELECT Name, Unit FROM chan_rev ORDER BY Chan_id;");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2][0], QStringLiteral("Темп. зоны 3"));
    EXPECT_EQ(names[2][1], QStringLiteral("°C"));
}

} // namespace

TEST(DataFileWriter, MixedArchiveShapeAndIdsFromAnyFirstId)
{
    velomark::test::TempHome home;
    const QString path = home.file("mixed.db");
    // 4294967295 − 5 = 4294967290, so with more than 100 segments the Ids run past 4294967295.
    const std::int64_t firstId = 4294967295LL - 5;
    ASSERT_TRUE(writeArchive(path, mixedArchive(1773532800, firstId, 40), kPlain));
    Db db(path);
    // Ids follow on from the first one, past 2^32, in the order of the segments' first samples.
    const auto ids = db.rows("SELECT MIN(Id), MAX(Id), COUNT(*) FROM a1");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0][0].toLongLong(), firstId);
    // Because rowids are unique, max = min + count − 1 means the Ids run without holes.
    EXPECT_EQ(ids[0][1].toLongLong(), firstId + ids[0][2].toLongLong() - 1);
    EXPECT_GT(ids[0][2].toInt(), 100);
    // Pairs each segment with the next Id and looks for one that starts earlier to the
    // millisecond; equal start times pass.
    EXPECT_TRUE(db.rows("SELECT a.Id FROM a1 a JOIN a1 b ON b.Id = a.Id + 1 WHERE b.Create_Sec_time * 1000 + "
                        "b.Create_Msec_time < a.Create_Sec_time * 1000 + a.Create_Msec_time")
                    .empty());
    // Periods from 50 ms to 300000 ms; channel 6 has only a segment still open since the start.
    EXPECT_EQ(db.rows("SELECT MIN(Period), MAX(Period) FROM a1")[0], (std::vector<QString> { "50", "300000" }));
    // Channel 6's only row holds firstId, so it is the first segment, and its close second 0 marks
    // it open.
    EXPECT_EQ(db.rows("SELECT Id, Close_Sec_time, Create_Sec_time FROM a1 WHERE Chan_id = 6"),
        (std::vector<std::vector<QString>> { { QString::number(firstId), "0", "1773532800" } }));
    // Open tails, a resume on another phase, and decimals changing with the revision.
    EXPECT_EQ(db.rows("SELECT COUNT(*) FROM a1 WHERE Close_Sec_time = 0")[0][0], QStringLiteral("4"));
    EXPECT_FALSE(db.rows("SELECT 1 FROM a1 WHERE Chan_id = 1 AND Create_Msec_time = 300").empty());
    EXPECT_EQ(db.rows("SELECT COUNT(DISTINCT Point_pos) FROM chan_rev WHERE Chan_id = 1")[0][0], QStringLiteral("3"));
    // Segments that begin more than one period into the second in which the channel's
    // previous segment took its last sample.
    const auto afterTail = db.rows("SELECT COUNT(*), COUNT(DISTINCT a.Create_Msec_time) FROM a1 a JOIN a1 b"
                                   " ON b.Chan_id = a.Chan_id AND b.Id = (SELECT MAX(c.Id) FROM a1 c"
                                   " WHERE c.Chan_id = a.Chan_id AND c.Id < a.Id)"
                                   " WHERE a.Create_Msec_time > a.Period AND b.Close_Sec_time = a.Create_Sec_time"
                                   " AND b.Close_Sec_time <> 0");
    ASSERT_EQ(afterTail.size(), 1u);
    EXPECT_GT(afterTail[0][0].toInt(), 50);
    EXPECT_GE(afterTail[0][1].toInt(), 3);
}
