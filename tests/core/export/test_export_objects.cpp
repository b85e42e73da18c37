// The export objects: opening with recognition and error codes, the user interval,
// the worker's stop and completion, the envelope put back on release, and the stored
// form of the export parameters.
#include "datafile/envelope.h"
#include "datafile/envelope_journal.h"
#include "export/export_objects.h"

#include "support/test_support.h"
#include "test_csv_fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

using velomark::test::readFile;

namespace {

// Each test gets its own temporary home holding the small archive and a journal with one record at
// second 500, both written with the writer's default envelope settings, under the ru_RU locale.
struct Files {
    velomark::test::TempHome home;
    velomark::test::LocaleGuard locale { QStringLiteral("ru_RU") };
    QString archive = home.file("arch.rad");
    QString journal = home.file("j.Dev.rjd");

    Files()
    {
        // The empty braces take the writer's defaults; the release test checks that this leaves
        // the archive scrambled.
        EXPECT_TRUE(velomark::sim::writeArchive(archive, velomark::test::smallArchive(), {}));
        velomark::sim::JournalContent j;
        velomark::sim::JournalRecord r;
        r.sec = 500, r.code = 10;
        j.records = { r };
        EXPECT_TRUE(velomark::sim::writeJournal(journal, j, {}));
    }
};

} // namespace

TEST(ExportObjects, OpeningRecognisesTheKind)
{
    Files f;
    {
        // A journal object given an archive refuses it with error code 3, the same code an archive
        // object gives for a journal file, and the database stays closed.
        TDB_Journal_exp j(f.archive);
        EXPECT_FALSE(j.Open_db());
        EXPECT_EQ(j.errCode(), 3);
        EXPECT_FALSE(j.isDB_open());
    }
    {
        TDB_Archive_exp a(f.journal);
        EXPECT_FALSE(a.Open_db());
        EXPECT_EQ(a.errCode(), 3);
    }
    {
        const QString junk = f.home.file("junk.rad");
        // 20000 bytes of 'x' are not recognised as any kind and give error code 2 rather than 3.
        velomark::test::writeFile(junk, QByteArray(20000, 'x'));
        TDB_Archive_exp a(junk);
        EXPECT_FALSE(a.Open_db());
        EXPECT_EQ(a.errCode(), 2);
    }
    TDB_Archive_exp a(f.archive);
    ASSERT_TRUE(a.Open_db());
    EXPECT_EQ(a.errCode(), 0);
    EXPECT_EQ(a.DB_type(), T_ARCHIVE_DB);
    EXPECT_EQ(a.serial_num(), QStringLiteral("1234"));
    // The interval spans all segments, 1000..1009, and the names list the latest revision of each
    // channel, T1a rather than T1.
    EXPECT_EQ(a.Time_Interval(), (TTime_Interval { 1000, 1009 }));
    EXPECT_EQ(a.defChannels().channels_count, 2);
    EXPECT_EQ(a.Chan_names(), QStringLiteral("1: T1a;2: T2;"));
}

TEST(ExportObjects, UserIntervalIsClampedIntoTheFilesInterval)
{
    Files f;
    TDB_Archive_exp a(f.archive);
    ASSERT_TRUE(a.Open_db());
    // An end that falls inside the file's interval is kept and flagged as changed; an end at or
    // beyond the file's own is replaced by it and left unflagged, e.g. 999..1004 becomes
    // 1000..1004 with only the end flagged.
    struct Case {
        TTime_Interval in;
        TTime_Interval out;
        bool from, to;
    } cases[] = {
        { { 1002, 1005 }, { 1002, 1005 }, true, true }, { { 1000, 1009 }, { 1000, 1009 }, false, false },
        { { 0, 2000000000 }, { 1000, 1009 }, false, false }, // entirely outside: the file's own
        { { 999, 1004 }, { 1000, 1004 }, false, true }, { { 1003, 1010 }, { 1003, 1009 }, true, false },
        { { 1008, 1001 }, { 1008, 1001 }, true, true }, // reversed ends are taken as given
    };
    for (const Case& c : cases) {
        a.Set_User_Interval(c.in);
        EXPECT_EQ(a.User_Interval().time_interval, c.out) << c.in.time_from << ".." << c.in.time_to;
        EXPECT_EQ(a.User_Interval().change_from, c.from);
        EXPECT_EQ(a.User_Interval().change_to, c.to);
    }
    // Setting a whole user interval stores its times and flags as given, without clamping, even
    // though 5..6 lies outside the file.
    TUser_Time_Interval given { { 5, 6 }, true, false };
    a.Set_User_Interval(given);
    EXPECT_EQ(a.User_Interval(), given);
}

TEST(ExportObjects, ReleaseScramblesTheFileAsItWasFound)
{
    Files f;
    const QByteArray before = readFile(f.archive);
    // Files written with default settings are scrambled; the object must leave the bytes untouched
    // while it holds the file and return them identical once destroyed.
    ASSERT_TRUE(is_scrambled(f.archive));
    {
        TDB_Archive_exp a(f.archive);
        EXPECT_EQ(readFile(f.archive), before) << "changed while held";
        ASSERT_TRUE(a.Open_db());
        a.setgExportType(ET_CSV_CHANNEL);
        // The export is run to its end before the object is destroyed at the closing brace, so
        // release happens after a finished export.
        a.Start_exp_thread();
        a.WaitExport();
    }
    EXPECT_EQ(readFile(f.archive), before);
}

// A plain database (a download inflated into "temp_files_folder", named .tdb) is read
// as it is, exported, and given its envelope at release; read again, it gives the same.
TEST(ExportObjects, PlainDownloadedDatabaseIsGivenItsEnvelopeAtRelease)
{
    Files f;
    const QString tdb = f.home.file("temp_files_folder/a_1234.tdb");
    ASSERT_TRUE(QDir().mkpath(f.home.file("temp_files_folder")));
    // These envelope settings write a plain file, which the object must read as it stands without
    // changing it.
    ASSERT_TRUE(velomark::sim::writeArchive(tdb, velomark::test::smallArchive(), { false, QString(), false }));
    const QByteArray plain = readFile(tdb);
    TTime_Interval interval {};
    {
        TDB_Archive_exp a(tdb);
        ASSERT_TRUE(a.Open_db());
        EXPECT_EQ(readFile(tdb), plain);
        interval = a.Time_Interval();
        a.setgExportType(ET_CSV_CHANNEL);
        a.Start_exp_thread();
        a.WaitExport();
        EXPECT_FALSE(a.exportFailed());
    }
    // Release puts the envelope on, but writes no journal file next to the database.
    EXPECT_TRUE(is_scrambled(tdb));
    EXPECT_FALSE(QFile::exists(velomark::envelope::journalPathFor(tdb)));
    // Applied to the enveloped file, scramble_file gives back exactly the plain bytes; the second
    // call puts the envelope on again so the file can be reopened.
    ASSERT_TRUE(scramble_file(tdb));
    EXPECT_EQ(readFile(tdb), plain) << "the envelope put on is exactly the file's own";
    ASSERT_TRUE(scramble_file(tdb));
    TDB_Archive_exp again(tdb);
    ASSERT_TRUE(again.Open_db());
    EXPECT_EQ(again.Time_Interval(), interval);
}

TEST(ExportObjects, StopMidExportClosesTheFileAndStillNotifies)
{
    Files f;
    const velomark::test::ExportStepGuard step(0); // every segment is a step of its own
    const QByteArray before = readFile(f.archive);
    {
        TDB_Archive_exp a(f.archive);
        ASSERT_TRUE(a.Open_db());
        a.setgExportType(ET_CSV_CHANNEL);
        std::atomic<int> steps { 0 };
        std::atomic<bool> done { false };
        // Stopping from the first progress callback lets exactly one step run; the done callback
        // must still fire afterwards.
        a.setOnShowProgress([&](TDB_export* s) {
            if (++steps == 1)
                s->StopExport();
        });
        a.setOnThreadDone([&](TDB_export*) { done = true; });
        a.Start_exp_thread();
        a.WaitExport();
        EXPECT_TRUE(done);
        EXPECT_EQ(steps.load(), 1);
        EXPECT_FALSE(a.isExporting());
        EXPECT_FALSE(a.isDB_open()) << "a stopped export closes the database";
        // A CSV state of E_OFF and no open file show that the partial output was closed when the
        // export stopped.
        EXPECT_EQ(a.gWork_csv().state, E_OFF);
        EXPECT_FALSE(a.gWork_csv().file_open);
    }
    // Channel 1's file holds its first segment only; channel 2 was never started.
    const QStringList files = velomark::test::filesBelow(f.home.file("Export_to_csv/1234"));
    // Output goes under Export_to_csv/<serial>; only channel 1's file exists, and its six line
    // ends cover output up to its first five-sample segment.
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readFile(f.home.file("Export_to_csv/1234/") + files.at(0)).count('\n'), 6);
    EXPECT_EQ(readFile(f.archive), before);
}

TEST(ExportObjects, GroupExportWithoutSelectedChannelsEndsAtOnce)
{
    Files f;
    TDB_Archive_exp a(f.archive);
    ASSERT_TRUE(a.Open_db());
    a.setgExportType(ET_CSV_GROUP);
    // An empty channel selection leaves zero groups, so the worker ends at once and no output
    // folder is created.
    a.User_Channels() = Texp_channels {}; // every group is dropped
    std::atomic<bool> done { false };
    a.setOnThreadDone([&](TDB_export*) { done = true; });
    a.Start_exp_thread();
    a.WaitExport();
    EXPECT_TRUE(done);
    EXPECT_EQ(a.task_groups().group_count, 0);
    EXPECT_TRUE(velomark::test::filesBelow(f.home.file("Export_to_csv")).isEmpty());
}

TEST(ExportObjects, SerialInTheParametersIsCutToEightCharacters)
{
    velomark::test::TempHome home;
    const QString path = home.file("long.rad");
    velomark::sim::Envelope env;
    // A 12-character serial is kept whole by serial_num but cut to its first 8 characters in the
    // export parameters.
    env.serial = QStringLiteral("123456789012");
    ASSERT_TRUE(velomark::sim::writeArchive(path, velomark::test::smallArchive(), env));
    TDB_Archive_exp a(path);
    ASSERT_TRUE(a.Open_db());
    EXPECT_EQ(a.serial_num(), QStringLiteral("123456789012"));
    // ET_OFF still runs the worker, which fills exp_params with the serial read here.
    a.setgExportType(ET_OFF);
    a.Start_exp_thread();
    a.WaitExport();
    EXPECT_EQ(a.exp_params().serial, QStringLiteral("12345678"));
}

TEST(ExportParams, StoredFormHasItsOffsets)
{
    // The stored form is 332 bytes, little-endian: three 32-bit integers, a length-prefixed path
    // starting at byte 12, then flags, serial, date format and channels at fixed offsets.
    Tparams_for_arch_data_export p;
    p.arch_store_id = 7;
    p.time_from = 0x01020304;
    p.time_to = -2;
    p.path = QStringLiteral("temp_files_folder/temp_db_a_1");
    p.fromChanged = true;
    p.serial = QStringLiteral("Ж4837123456"); // cut to 8 characters
    p.date_format = DATETIMEMSEC;
    p.exp_ch.channels_count = 3;
    p.exp_ch.ch_id[0] = 1, p.exp_ch.ch_id[1] = 2, p.exp_ch.ch_id[2] = 48;
    const QByteArray b = encode_export_params(p);
    ASSERT_EQ(b.size(), 332);
    // 7, 0x01020304 and -2 each appear low byte first.
    EXPECT_EQ(b.mid(0, 12),
        QByteArray::fromHex("07000000"
                            "04030201"
                            "feffffff"));
    // Byte 12 holds the path length, followed by the path's own characters.
    EXPECT_EQ(static_cast<unsigned char>(b[12]), p.path.size());
    EXPECT_EQ(b.mid(13, 4), QByteArray("temp"));
    // Bytes 268 and 269 are the fromChanged and toChanged flags, one byte each.
    EXPECT_EQ(b[268], 1);
    EXPECT_EQ(b[269], 0);
    // The serial is a length byte of 8 followed by the eight kept characters, the first taking a
    // single code-page byte.
    EXPECT_EQ(b.mid(270, 9),
        QByteArray("\x08\xC6"
                   "4837123",
            9));
    // date_format DATETIMEMSEC is stored as the single byte 4.
    EXPECT_EQ(b[279], 4);
    // channels_count as a 32-bit integer, then one byte per channel id: 1, 2 and 48.
    EXPECT_EQ(b.mid(280, 7), QByteArray::fromHex("03000000010230"));
    Tparams_for_arch_data_export q;
    ASSERT_TRUE(decode_export_params(b, q));
    EXPECT_EQ(q.serial, QStringLiteral("Ж4837123"));
    EXPECT_EQ(q.path, p.path);
    EXPECT_EQ(q.time_to, -2);
    EXPECT_EQ(q.exp_ch, p.exp_ch);
    EXPECT_TRUE(q.fromChanged);
    EXPECT_FALSE(q.toChanged);
    // With one byte short of 332, decoding fails.
    EXPECT_FALSE(decode_export_params(b.left(331), q));
}
