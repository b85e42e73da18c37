// Archive CSV exports through the export object: per channel and per group, over
// intervals, date formats and channel selections. Expected files are written out by
// hand from the fixture (test_csv_fixtures.h).
#include "export/export_objects.h"
#include "foundation/app_locale.h"
#include "foundation/log.h"

#include "support/test_support.h"
#include "test_csv_fixtures.h"

#include <QFileInfo>
#include <QMap>

#include <sqlite3.h>

#include <atomic>

#include <gtest/gtest.h>

using velomark::test::crlfLines;
using velomark::test::readFile;

namespace {

// Runs one export of an opened object to its end; no channels: the object's own selection.
void runToEnd(TDB_Archive_exp& obj, TExpType type, TTime_Interval interval, TCsvDateFormat format,
    const std::vector<int>& channels)
{
    // The interval is set on every run; a range as wide as 0..2000000000 yields files named after
    // the data's own span, 00_16_40 to 00_16_49 for the fixture archive.
    obj.Set_User_Interval(interval);
    if (!channels.empty()) {
        // Value-initialised, so channels_count starts at zero; the post-increment fills ch_id[0],
        // ch_id[1], … in order, e.g. {1, 2} gives a count of 2 with ch_id[0] = 1 and ch_id[1] = 2.
        Texp_channels sel {};
        for (int c : channels)
            sel.ch_id[static_cast<std::size_t>(sel.channels_count++)] = static_cast<std::uint8_t>(c);
        // Replaces the whole selection; with no channels given, the object keeps the selection it
        // had after Open_db, which in the whole-archive tests writes both channels.
        obj.User_Channels() = sel;
    }
    // The format and the type must be set before the export thread is started, since the run reads
    // them.
    obj.setgCsvTimeFormat(format);
    obj.setgExportType(type);
    // The export runs on its own thread; WaitExport blocks until it has ended, so the files and
    // exportFailed() can be read right after this function returns.
    obj.Start_exp_thread();
    obj.WaitExport();
}

// Fixture for one archive export: members are built in declaration order, so home exists before
// data and dir are derived from it, and ru_RU gives the comma decimals and dd.MM.yyyy dates of the
// expected lines.
struct ArchiveExport {
    velomark::test::TempHome home;
    velomark::test::LocaleGuard locale { QStringLiteral("ru_RU") };
    QString data = home.file("arch.rad");
    // Channel and group files are written below Export_to_csv in a folder named after the
    // archive's serial number, 1234 for the fixture archives.
    QString dir = home.file("Export_to_csv/1234");

    explicit ArchiveExport(const velomark::sim::ArchiveContent& content = velomark::test::smallArchive())
    {
        QString error;
        // A non-fatal check, because a fatal assertion cannot stop a test from inside a
        // constructor; writeArchive's error text is appended to the failure.
        EXPECT_TRUE(velomark::sim::writeArchive(data, content, {}, &error)) << error.toStdString();
    }

    // Runs one export to its end; false when the object could not be opened.
    bool run(TExpType type, std::int32_t from, std::int32_t to, TCsvDateFormat format,
        const std::vector<int>& channels = {}, bool* failed = nullptr)
    {
        // A new object per run, so no state is carried from one export to the next.
        TDB_Archive_exp obj(data);
        // Returns before anything is exported, so callers can tell a failed open from a failed
        // export.
        if (!obj.Open_db())
            return false;
        runToEnd(obj, type, TTime_Interval { from, to }, format, channels);
        // Safe to read here because runToEnd has waited for the thread; the pointer is optional.
        if (failed)
            *failed = obj.exportFailed();
        return true;
    }

    // Raw bytes, so the CRLF line ends and UTF-8 units are compared exactly.
    QByteArray file(const QString& name) const { return readFile(dir + QLatin1Char('/') + name); }
};

// Names carry the serial, the channel or group name, and the start and end as MM_dd-hh_mm_ss: the
// fixture spans 1000..1009 s after the epoch, and 1000 s is 00:16:40.
const QString kCh1Whole = QStringLiteral("Dev1234_A_Channel1_01_01-00_16_40-01_01-00_16_49.csv");
const QString kCh2Whole = QStringLiteral("Dev1234_A_Channel2_01_01-00_16_40-01_01-00_16_49.csv");
const QString kG1Whole = QStringLiteral("Dev1234_A_G1_01_01-00_16_40-01_01-00_16_49.csv");

} // namespace

// Channel 1 changes revision at 1005, so a second header line with T1a and [4 | 2] appears before
// that second; channel 2's failed sample at 1002 is written as -1000000000, and its missing
// seconds 1005..1007 are simply absent.
TEST(CsvExportChannels, WholeArchiveWithRevisionLinesAndFailedValue)
{
    ArchiveExport x;
    // Starts as true, so the check below only passes if run() actually wrote false.
    bool failed = true;
    ASSERT_TRUE(x.run(ET_CSV_CHANNEL, 0, 2000000000, DATE_TIME, {}, &failed));
    EXPECT_FALSE(failed);
    // Exactly the two channel files: a channel export writes no group file.
    EXPECT_EQ(velomark::test::filesBelow(x.dir), QStringList({ kCh1Whole, kCh2Whole }));
    EXPECT_EQ(x.file(kCh1Whole),
        crlfLines({
            QStringLiteral("1|T1/°C: 0 - 100 [4 | 1];"),
            QStringLiteral("01.01.1970;00:16:40;12,5"),
            QStringLiteral("01.01.1970;00:16:41;13"),
            QStringLiteral("01.01.1970;00:16:42;13,5"),
            QStringLiteral("01.01.1970;00:16:43;14"),
            QStringLiteral("01.01.1970;00:16:44;14,5"),
            QStringLiteral("1|T1a/°C: 0 - 100 [4 | 2];"),
            QStringLiteral("01.01.1970;00:16:45;1,5"),
            QStringLiteral("01.01.1970;00:16:46;1,55"),
        }));
    EXPECT_EQ(x.file(kCh2Whole),
        crlfLines({
            QStringLiteral("2|T2/%: 0 - 50 [3 | 0];"),
            QStringLiteral("01.01.1970;00:16:40;33"),
            QStringLiteral("01.01.1970;00:16:41;34"),
            QStringLiteral("01.01.1970;00:16:42;-1000000000"),
            QStringLiteral("01.01.1970;00:16:43;36"),
            QStringLiteral("01.01.1970;00:16:44;37"),
            QStringLiteral("01.01.1970;00:16:48;40"),
            QStringLiteral("01.01.1970;00:16:49;41"),
        }));
}

TEST(CsvExportChannels, IntervalsCutByWholeSeconds)
{
    // Each case gives the requested interval and the single file channel 1 should produce for it.
    struct Case {
        std::int32_t from, to;
        const char* name1;
        QStringList ch1;
    } cases[] = {
        // Both ends inside the data: samples before the start skipped, the end second kept.
        { 1002, 1005, "Dev1234_A_Channel1_01_01-00_16_42-01_01-00_16_45.csv",
            { QStringLiteral("1|T1/°C: 0 - 100 [4 | 1];"), QStringLiteral("01.01.1970;00:16:42;13,5"),
                QStringLiteral("01.01.1970;00:16:43;14"), QStringLiteral("01.01.1970;00:16:44;14,5"),
                QStringLiteral("1|T1a/°C: 0 - 100 [4 | 2];"), QStringLiteral("01.01.1970;00:16:45;1,5") } },
        // Only the start changed (the end is the file's own).
        { 1006, 1009, "Dev1234_A_Channel1_01_01-00_16_46-01_01-00_16_49.csv",
            { QStringLiteral("1|T1a/°C: 0 - 100 [4 | 2];"), QStringLiteral("01.01.1970;00:16:46;1,55") } },
        // Only the end changed: the second revision lies beyond it.
        { 1000, 1001, "Dev1234_A_Channel1_01_01-00_16_40-01_01-00_16_41.csv",
            { QStringLiteral("1|T1/°C: 0 - 100 [4 | 1];"), QStringLiteral("01.01.1970;00:16:40;12,5"),
                QStringLiteral("01.01.1970;00:16:41;13") } },
    };
    // A fresh fixture per case, so files from one interval never show up in the listing of the
    // next.
    for (const Case& c : cases) {
        ArchiveExport x;
        ASSERT_TRUE(x.run(ET_CSV_CHANNEL, c.from, c.to, DATE_TIME, { 1 }));
        // The file name shows the requested ends as cut to whole seconds, e.g. 1002..1005 gives
        // 00_16_42-00_16_45.
        EXPECT_EQ(velomark::test::filesBelow(x.dir), QStringList({ QString::fromLatin1(c.name1) })) << c.from;
        EXPECT_EQ(x.file(QString::fromLatin1(c.name1)), crlfLines(c.ch1)) << c.from << ".." << c.to;
    }
}

// Only the first data line is compared; the five formats differ in the separator between date and
// time, and in whether milliseconds form their own field or follow a dot.
TEST(CsvExportChannels, DateFormatsOfTheLines)
{
    struct Case {
        TCsvDateFormat format;
        const char* second; // the line of 12,5 at 1000 s
    } cases[] = {
        { DATE_TIME_MSEC, "01.01.1970;00:16:40;000;12,5" },
        { DATE_TIME, "01.01.1970;00:16:40;12,5" },
        { DATETIME, "01.01.1970 00:16:40;12,5" },
        { DATETIME_MSEC, "01.01.1970 00:16:40;000;12,5" },
        { DATETIMEMSEC, "01.01.1970 00:16:40.000;12,5" },
    };
    for (const Case& c : cases) {
        ArchiveExport x;
        ASSERT_TRUE(x.run(ET_CSV_CHANNEL, 0, 2000000000, c.format, { 1 }));
        // Splitting on '\n' leaves the '\r' on each line, hence the '\r' appended in the
        // comparison.
        const QList<QByteArray> lines = x.file(kCh1Whole).split('\n');
        ASSERT_GT(lines.size(), 2);
        EXPECT_EQ(lines.at(1), QByteArray(c.second) + '\r') << int(c.format);
    }
}

TEST(CsvExportChannels, LinesAtMidnightKeepTheirTime)
{
    // Two channels every second from 23:59:58 of 15.03.2024 over midnight: every line of
    // a channel file and of a group file writes its time, 00:00:00 included.
    velomark::sim::ArchiveContent a;
    // Both revisions share their last two numbers, so the raw samples 761..764 are written as
    // 76,1..76,4 in every case below.
    a.revisions = {
        { 1, 1, true, QStringLiteral("T1"), QStringLiteral("°C"), 0.0, 100.0, 4, 1 },
        { 2, 1, true, QStringLiteral("T2"), QStringLiteral("%"), 0.0, 100.0, 4, 1 },
    };
    const std::int32_t t0 = 1710547198; // 15.03.2024 23:59:58
    velomark::sim::Segment s1;
    // The comma operator chains the assignments; s2 below copies s1, so both channels have the
    // same start and the same samples.
    s1.chan_id = 1, s1.rev_id = 1, s1.start_sec = t0, s1.samples = { 761, 762, 763, 764 };
    velomark::sim::Segment s2 = s1;
    s2.chan_id = 2;
    a.segments = { s1, s2 };
    struct Case {
        TExpType type;
        TCsvDateFormat format;
        QStringList lines; // the data lines
    } cases[] = {
        { ET_CSV_CHANNEL, DATETIME_MSEC,
            { QStringLiteral("15.03.2024 23:59:58;000;76,1"), QStringLiteral("15.03.2024 23:59:59;000;76,2"),
                QStringLiteral("16.03.2024 00:00:00;000;76,3"), QStringLiteral("16.03.2024 00:00:01;000;76,4") } },
        { ET_CSV_CHANNEL, DATETIME,
            { QStringLiteral("15.03.2024 23:59:58;76,1"), QStringLiteral("15.03.2024 23:59:59;76,2"),
                QStringLiteral("16.03.2024 00:00:00;76,3"), QStringLiteral("16.03.2024 00:00:01;76,4") } },
        { ET_CSV_GROUP, DATETIMEMSEC,
            { QStringLiteral("15.03.2024 23:59:58.000;76,1;76,1;"),
                QStringLiteral("15.03.2024 23:59:59.000;76,2;76,2;"),
                QStringLiteral("16.03.2024 00:00:00.000;76,3;76,3;"),
                QStringLiteral("16.03.2024 00:00:01.000;76,4;76,4;") } },
    };
    // One loop covers all the cases, so the trace names the type and format of a failing one.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << int(c.format));
        ArchiveExport x(a);
        // Both channels are selected; for the channel type only the first file listed is checked.
        ASSERT_TRUE(x.run(c.type, 0, 2000000000, c.format, { 1, 2 }));
        const QStringList files = velomark::test::filesBelow(x.dir);
        ASSERT_FALSE(files.isEmpty());
        const QList<QByteArray> lines = x.file(files.front()).split('\n');
        QByteArray data;
        // Keeps only lines starting with one of the two dates, re-adding the '\n' removed by
        // split; each line still ends in '\r', so the result matches crlfLines.
        for (const QByteArray& line : lines)
            if (line.startsWith("15.03.2024") || line.startsWith("16.03.2024"))
                data += line + '\n';
        EXPECT_EQ(data, crlfLines(c.lines));
    }
}

TEST(CsvExportChannels, CLocaleUsesIsoDatesAndPoint)
{
    ArchiveExport x;
    // Set after the fixture's ru_RU guard has taken effect, so this run writes ISO dates and a
    // decimal point.
    velomark::setAppLocale(QStringLiteral("C"));
    ASSERT_TRUE(x.run(ET_CSV_CHANNEL, 0, 2000000000, DATE_TIME, { 1 }));
    const QList<QByteArray> lines = x.file(kCh1Whole).split('\n');
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines.at(1), QByteArray("1970-01-01;00:16:40;12.5\r"));
}

// An empty selection still ends the thread and reports done, but fails and creates not even the
// serial number's folder.
TEST(CsvExportChannels, NoChannelSelectedWritesNothingAndFails)
{
    ArchiveExport x;
    bool failed = false;
    TDB_Archive_exp obj(x.data);
    ASSERT_TRUE(obj.Open_db());
    // A zero channel count with no Ids.
    obj.User_Channels() = Texp_channels {};
    obj.setgExportType(ET_CSV_CHANNEL);
    bool done = false;
    // The callback runs when the export thread ends; done is read only after WaitExport.
    obj.setOnThreadDone([&](TDB_export*) { done = true; });
    obj.Start_exp_thread();
    obj.WaitExport();
    failed = obj.exportFailed();
    EXPECT_TRUE(done);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(velomark::test::filesBelow(x.home.file("Export_to_csv")).isEmpty());
}

// A group file opens with three header rows (names, units, ranges) behind one empty field per date
// and time column and repeats them when a revision changes at 1005; values take the revision's
// decimals (13,0 and 1,50), a failed value is nan, and the single-space line marks the gap from
// 00:16:46 to 00:16:48.
TEST(CsvExportGroups, HeaderRowsRevisionRepeatAndGapMarker)
{
    ArchiveExport x;
    // Starts as true so the check proves the run wrote false.
    bool failed = true;
    ASSERT_TRUE(x.run(ET_CSV_GROUP, 0, 2000000000, DATE_TIME, {}, &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(velomark::test::filesBelow(x.dir), QStringList({ kG1Whole }));
    EXPECT_EQ(x.file(kG1Whole),
        crlfLines({
            QStringLiteral(";;T1;T2;"),
            QStringLiteral(";;°C;%;"),
            QStringLiteral(";;0,0..100,0;0..50;"),
            QStringLiteral("01.01.1970;00:16:40;12,5;33;"),
            QStringLiteral("01.01.1970;00:16:41;13,0;34;"),
            QStringLiteral("01.01.1970;00:16:42;13,5;nan;"),
            QStringLiteral("01.01.1970;00:16:43;14,0;36;"),
            QStringLiteral("01.01.1970;00:16:44;14,5;37;"),
            QStringLiteral(";;T1a;T2;"),
            QStringLiteral(";;°C;%;"),
            QStringLiteral(";;0,00..100,00;0..50;"),
            QStringLiteral("01.01.1970;00:16:45;1,50;;"),
            QStringLiteral("01.01.1970;00:16:46;1,55;;"),
            QStringLiteral(" "),
            QStringLiteral("01.01.1970;00:16:48;;40;"),
            QStringLiteral("01.01.1970;00:16:49;;41;"),
        }));
}

TEST(CsvExportGroups, LimitedIntervalAndHeaderPrefixes)
{
    ArchiveExport x;
    // DATE_TIME_MSEC adds a milliseconds column, so the header rows get three empty prefix fields;
    // the end 1008 is kept.
    ASSERT_TRUE(x.run(ET_CSV_GROUP, 1002, 1008, DATE_TIME_MSEC));
    const QString name = QStringLiteral("Dev1234_A_G1_01_01-00_16_42-01_01-00_16_48.csv");
    EXPECT_EQ(velomark::test::filesBelow(x.dir), QStringList({ name }));
    EXPECT_EQ(x.file(name),
        crlfLines({
            QStringLiteral(";;;T1;T2;"),
            QStringLiteral(";;;°C;%;"),
            QStringLiteral(";;;0,0..100,0;0..50;"),
            QStringLiteral("01.01.1970;00:16:42;000;13,5;nan;"),
            QStringLiteral("01.01.1970;00:16:43;000;14,0;36;"),
            QStringLiteral("01.01.1970;00:16:44;000;14,5;37;"),
            QStringLiteral(";;;T1a;T2;"),
            QStringLiteral(";;;°C;%;"),
            QStringLiteral(";;;0,00..100,00;0..50;"),
            QStringLiteral("01.01.1970;00:16:45;000;1,50;;"),
            QStringLiteral("01.01.1970;00:16:46;000;1,55;;"),
            QStringLiteral(" "),
            QStringLiteral("01.01.1970;00:16:48;000;;40;"),
        }));
    // A second export into a new home, with one combined date-time field, so the header rows need
    // a single prefix field.
    ArchiveExport y;
    ASSERT_TRUE(y.run(ET_CSV_GROUP, 0, 2000000000, DATETIMEMSEC));
    const QList<QByteArray> lines = y.file(kG1Whole).split('\n');
    ASSERT_GT(lines.size(), 4);
    EXPECT_EQ(lines.at(0), QByteArray(";T1;T2;\r"));
    EXPECT_EQ(lines.at(3), QByteArray("01.01.1970 00:16:40.000;12,5;33;\r"));
}

// With only channel 2 selected the group has one channel and is written in the channel format,
// under the channel's file name.
TEST(CsvExportGroups, GroupReducedToOneChannelBecomesAChannelFile)
{
    ArchiveExport x;
    bool failed = true;
    ASSERT_TRUE(x.run(ET_CSV_GROUP, 0, 2000000000, DATE_TIME, { 2 }, &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(velomark::test::filesBelow(x.dir), QStringList({ kCh2Whole }));
    // The first 26 bytes are the 23-byte revision line, its CRLF, and the first character of the
    // date.
    EXPECT_EQ(x.file(kCh2Whole).left(26), QByteArray("2|T2/%: 0 - 50 [3 | 0];\r\n0"));
}

TEST(CsvExportChannels, FolderThatCannotBeMadeLeavesNoFileAndFails)
{
    // Both export types must fail the same way when the serial number's folder is blocked.
    for (TExpType type : { ET_CSV_CHANNEL, ET_CSV_GROUP }) {
        ArchiveExport x;
        // A file where the serial number's folder should be.
        ASSERT_TRUE(velomark::test::writeFile(x.home.file("Export_to_csv/1234"), "x"));
        bool failed = false;
        // run() still returns true here because the archive opened; only the export failed.
        ASSERT_TRUE(x.run(type, 0, 2000000000, DATE_TIME, {}, &failed));
        EXPECT_TRUE(failed) << int(type);
        // The only entry is the blocking file itself, so no CSV was written anywhere below
        // Export_to_csv.
        EXPECT_EQ(velomark::test::filesBelow(x.home.file("Export_to_csv")), QStringList({ QStringLiteral("1234") }));
    }
}

// Calls the group functions directly, without the export object, to check how a stop request is
// handled between lines.
TEST(CsvExportGroups, StopRequestEndsTheGroupAfterTheCurrentLine)
{
    velomark::test::TempHome home;
    const velomark::test::LocaleGuard localeGuard(QStringLiteral("ru_RU"));
    const QString path = home.file("plain.rad");
    velomark::sim::Envelope env;
    env.scrambled = false;
    // The archive is written with scrambled off, so sqlite3 below opens it directly.
    ASSERT_TRUE(velomark::sim::writeArchive(path, velomark::test::smallArchive(), env));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // Parameters the export object would otherwise fill: the interval 1000..1009, the serial used
    // as the folder name, the date format and channels 1 and 2.
    Tparams_for_arch_data_export params;
    params.time_from = 1000, params.time_to = 1009;
    params.serial = QStringLiteral("1234");
    params.date_format = DATE_TIME;
    params.exp_ch.channels_count = 2, params.exp_ch.ch_id[0] = 1, params.exp_ch.ch_id[1] = 2;
    TPeriodGroups groups;
    Tpair_search_time_index index;
    Tparams_for_arch_data_export one;
    // Order matters: form_exp_group_to_csv builds the groups and the time index from the database,
    // prepare_export_groups then derives the per-group parameters in one, and only then can the
    // main step run.
    ASSERT_TRUE(form_exp_group_to_csv(db, params, groups, index));
    ASSERT_TRUE(prepare_export_groups(groups, params, one));
    ASSERT_EQ(groups.group_count, 1);
    Texp_csv_group work;
    Texp_csv_params workOne;
    // The stop is already requested when the call starts, and the state starts at G_NEED_GROUP as
    // at the start of a group export.
    std::atomic<bool> stop { true };
    work.common_state = G_NEED_GROUP;
    work.stop_request = &stop;
    // A stop is not a failure: the call returns true, moves to G_OFF, sets cancel_flag and closes
    // the file after the headers and one data line.
    EXPECT_TRUE(main_export_group_to_csv(db, params, workOne, one, work, groups, index));
    EXPECT_EQ(work.common_state, G_OFF);
    EXPECT_TRUE(work.cancel_flag);
    EXPECT_FALSE(work.file_csv.isOpen());
    EXPECT_EQ(velomark::test::readFile(home.file("Export_to_csv/1234/") + kG1Whole),
        crlfLines({ QStringLiteral(";;T1;T2;"), QStringLiteral(";;°C;%;"), QStringLiteral(";;0,0..100,0;0..50;"),
            QStringLiteral("01.01.1970;00:16:40;12,5;33;") }));
    sqlite3_close(db);
}

// Channel 1 changes its period from 1 s to 0.5 s; channel 2 ends with an empty segment.
TEST(CsvExportGroups, EachGroupHoldsOnlyItsOwnPeriodAndSkipsEmptySegments)
{
    velomark::test::TempHome home;
    const velomark::test::LocaleGuard localeGuard(QStringLiteral("C"));
    // The segment's revision is left at its default; only channel, start, period and samples are
    // set.
    auto seg = [](int ch, int sec, int period, std::vector<std::int32_t> v) {
        velomark::sim::Segment s;
        s.chan_id = ch, s.start_sec = sec, s.period_ms = period, s.samples = std::move(v);
        return s;
    };
    velomark::sim::ArchiveContent a;
    a.revisions = { { 1, 1, true, QStringLiteral("A1"), QStringLiteral("u"), 0, 100, 3, 0 },
        { 2, 1, true, QStringLiteral("B2"), QStringLiteral("u"), 0, 100, 3, 0 },
        { 3, 1, true, QStringLiteral("C3"), QStringLiteral("u"), 0, 100, 3, 0 } };
    // Channel 1 has samples 1000..1002 every second, then 1003, 1003.5 and 1004 every 0.5 s;
    // channel 2 has 1000..1004 and then an empty segment at 1004; channel 3 runs every 0.5 s from
    // 1003.
    a.segments = { seg(1, 1000, 1000, { 1, 2, 3 }), seg(2, 1000, 1000, { 10, 20, 30, 40, 50 }), seg(2, 1004, 1000, {}),
        seg(1, 1003, 500, { 4, 5, 6 }), seg(3, 1003, 500, { 7, 8, 9 }) };
    const QString data = home.file("periods.rad");
    ASSERT_TRUE(velomark::sim::writeArchive(data, a, {}));
    {
        TDB_Archive_exp obj(data);
        ASSERT_TRUE(obj.Open_db());
        // The archive's interval is 1000..1004.
        ASSERT_EQ(obj.Time_Interval(), (TTime_Interval { 1000, 1004 }));
        obj.setgCsvTimeFormat(DATE_TIME);
        obj.setgExportType(ET_CSV_GROUP);
        obj.Start_exp_thread();
        obj.WaitExport();
        EXPECT_FALSE(obj.exportFailed());
    }
    const QString dir = home.file("Export_to_csv/1234/");
    // The 0.5 s group holds only A1 and C3; the two lines at 00:16:43 are 1003 and 1003.5, since
    // DATE_TIME shows no milliseconds.
    EXPECT_EQ(readFile(dir + QStringLiteral("Dev1234_A_G1_01_01-00_16_40-01_01-00_16_44.csv")),
        crlfLines({ QStringLiteral(";;A1;C3;"), QStringLiteral(";;u;u;"), QStringLiteral(";;0..100;0..100;"),
            QStringLiteral("1970-01-01;00:16:43;4;7;"), QStringLiteral("1970-01-01;00:16:43;5;8;"),
            QStringLiteral("1970-01-01;00:16:44;6;9;") }));
    // The 1 s group leaves A1 empty at 1003 and 1004, where channel 1 is recorded only at 0.5 s,
    // and the empty segment adds no line.
    EXPECT_EQ(readFile(dir + QStringLiteral("Dev1234_A_G2_01_01-00_16_40-01_01-00_16_44.csv")),
        crlfLines({ QStringLiteral(";;A1;B2;"), QStringLiteral(";;u;u;"), QStringLiteral(";;0..100;0..100;"),
            QStringLiteral("1970-01-01;00:16:40;1;10;"), QStringLiteral("1970-01-01;00:16:41;2;20;"),
            QStringLiteral("1970-01-01;00:16:42;3;30;"), QStringLiteral("1970-01-01;00:16:43;;40;"),
            QStringLiteral("1970-01-01;00:16:44;;50;") }));
}

// The messages of the archive exports, in the order written: the state of each step,
// the group export's states, and how a failure of the single-channel phase ends.
TEST(CsvExportLog, StatesAndMessagesInOrder)
{
    // Expected log prefixes: level letter, module and function; the group functions log under the
    // module spelled with a hyphen, and every text must match the written log line exactly.
    const QString ch = QStringLiteral("I|arch_db_function|export_data_to_csv|");
    const QString chE = QStringLiteral("E|arch_db_function|export_data_to_csv|");
    const QString gm = QStringLiteral("I|arch_db-function|main_export_group_to_csv|");
    const QString gmE = QStringLiteral("E|arch_db-function|main_export_group_to_csv|");
    const QString g1 = QStringLiteral("I|arch_db-function|export_one_group_to_csv|");
    struct Case {
        const char* what;
        TExpType type;
        std::vector<int> channels;
        bool blockFolder;
        bool failed;
        QStringList lines;
    } cases[] = {
        { "channels", ET_CSV_CHANNEL, { 1, 2 }, false, false,
            { ch + "CHANNELS: 2|1;2;", ch + "work_csv.state = E_START", ch + "work_csv.state = E_DATA",
                ch + "output file open", ch + "close file", ch + "output file open", ch + "close file",
                ch + "work_csv.state = E_FIN" } },
        { "channel folder cannot be made", ET_CSV_CHANNEL, { 1 }, true, true,
            { ch + "CHANNELS: 1|1;", ch + "work_csv.state = E_START", ch + "work_csv.state = E_DATA",
                chE + "failed to create output dir for device" } },
        { "no channel", ET_CSV_CHANNEL, {}, false, true, {} }, // replaced below: an empty selection
        { "group", ET_CSV_GROUP, { 1, 2 }, false, false,
            { gm + "call export group to csv", gm + "Common state = G_NEED_GROUP", gm + "Common state = G_WORK",
                g1 + "Call function", g1 + "work_exp_gr.state = E_START", g1 + "work_exp_gr.state = E_DATA",
                g1 + "Complite reading data of channels", g1 + "work_exp_gr.state = E_FIN",
                gm + "Common state = G_NEED_GROUP", gm + "Common state = G_NEED_CHANNELS",
                gm + "Single export: channels count = 0", gm + "Common state = G_FIN" } },
        { "single channel phase fails", ET_CSV_GROUP, { 2 }, true, true,
            { gm + "call export group to csv", gm + "Common state = G_NEED_GROUP",
                gm + "Common state = G_NEED_CHANNELS", gm + "Single export: channels count = 1", ch + "CHANNELS: 1|2;",
                ch + "work_csv.state = E_START", ch + "work_csv.state = E_DATA",
                chE + "failed to create output dir for device", gmE + "Failed to export data to csv (single channels)",
                gm + "Common state = G_FIN" } },
    };
    // Not const, because the no-channel case fills in its expected lines inside the loop.
    for (Case& c : cases) {
        ArchiveExport x;
        // A log configuration at level 3 in the test's home, so the informational lines are
        // written.
        ASSERT_TRUE(
            velomark::test::writeFile(x.home.file("s_log.ini"), "level = 3\r\nrotate = 3\r\nmax_size = 4mb\r\n"));
        // Called before and after the run, so that the lines checked are those written with this
        // home's configuration during this run.
        velomark::resetLogForTests();
        if (c.blockFolder) {
            ASSERT_TRUE(velomark::test::writeFile(x.home.file("Export_to_csv/1234"), "x"));
        }
        // Starts as the opposite of the expected value, so the comparison proves the run wrote it.
        bool failed = !c.failed;
        // run() cannot clear the selection, since runToEnd keeps the object's own when given no
        // channels, so an empty one is set here by hand.
        if (c.channels.empty()) {
            TDB_Archive_exp obj(x.data);
            ASSERT_TRUE(obj.Open_db());
            obj.User_Channels() = Texp_channels {};
            obj.setgExportType(c.type);
            obj.Start_exp_thread();
            obj.WaitExport();
            failed = obj.exportFailed();
            c.lines = QStringList { ch + "CHANNELS: 0|",
                QStringLiteral("W|arch_db_function|export_data_to_csv|") + "exp_params.exp_ch.channels_count = 0" };
        } else {
            ASSERT_TRUE(x.run(c.type, 0, 2000000000, DATE_TIME, c.channels, &failed));
        }
        velomark::resetLogForTests();
        EXPECT_EQ(failed, c.failed) << c.what;
        // Both spellings of the module are collected, so channel-export and group-export lines
        // appear in one list in the order written.
        EXPECT_EQ(velomark::test::logLinesOf(
                      x.home.path(), { QStringLiteral("arch_db_function"), QStringLiteral("arch_db-function") }),
            c.lines)
            << c.what;
    }
}

// A step per segment writes the same files as one long step; each step reports the
// percentage of the channel it works on (chan_index + 1 of 2 channels).
TEST(CsvExportChannels, StepPerSegmentWritesTheSameFilesAndReportsChannelPercent)
{
    // The reference export, written as one long step.
    ArchiveExport whole;
    ASSERT_TRUE(whole.run(ET_CSV_CHANNEL, 0, 2000000000, DATE_TIME_MSEC));
    ArchiveExport sliced;
    // Step size 0 for the scope of this test, so each step covers one segment.
    const velomark::test::ExportStepGuard step(0);
    std::vector<int> progress;
    {
        TDB_Archive_exp obj(sliced.data);
        ASSERT_TRUE(obj.Open_db());
        obj.setgCsvTimeFormat(DATE_TIME_MSEC);
        obj.setgExportType(ET_CSV_CHANNEL);
        obj.setOnShowProgress([&](TDB_export* s) { progress.push_back(s->Exp_progress()); });
        obj.Start_exp_thread();
        obj.WaitExport();
        EXPECT_FALSE(obj.exportFailed());
    }
    // Two channels: steps on channel 1 report 50, steps on channel 2 report 100.
    EXPECT_EQ(progress, (std::vector<int> { 50, 50, 100, 100, 100 }));
    for (const QString& name : { kCh1Whole, kCh2Whole })
        EXPECT_EQ(sliced.file(name), whole.file(name)) << name.toStdString();
    // Eight lines: the revision line and seven data lines.
    EXPECT_EQ(whole.file(kCh2Whole).count('\n'), 8);
}

// Segments of revision 0 raise no header rows, so the gap marker is judged against the
// time of the previous line written, which for a second group is the first group's last
// line: 00:16:41 is not more than a period (1 s) after 00:16:40.500, so G2 has no marker.
TEST(CsvExportGroups, GapMarkerWithoutHeaderRowsFollowsThePreviousLine)
{
    velomark::test::TempHome home;
    const velomark::test::LocaleGuard localeGuard(QStringLiteral("C"));
    auto seg = [](int ch, int sec, int period, std::vector<std::int32_t> v) {
        velomark::sim::Segment s;
        // Every segment is of revision 0.
        s.chan_id = ch, s.rev_id = 0, s.start_sec = sec, s.period_ms = period, s.samples = std::move(v);
        return s;
    };
    velomark::sim::ArchiveContent a;
    for (int ch = 1; ch <= 4; ++ch)
        a.revisions.push_back({ ch, 0, true, QStringLiteral("K%1").arg(ch), QStringLiteral("u"), 0, 100, 3, 0 });
    // Channels 3 and 4 record at 1000 and 1000.5 s; channels 1 and 2 at 1001 and 1002 s.
    a.segments = { seg(3, 1000, 500, { 30, 31 }), seg(4, 1000, 500, { 40, 41 }), seg(1, 1001, 1000, { 10, 11 }),
        seg(2, 1001, 1000, { 20, 21 }) };
    const QString data = home.file("rev0.rad");
    ASSERT_TRUE(velomark::sim::writeArchive(data, a, {}));
    {
        TDB_Archive_exp obj(data);
        ASSERT_TRUE(obj.Open_db());
        obj.setgCsvTimeFormat(DATE_TIME);
        obj.setgExportType(ET_CSV_GROUP);
        obj.Start_exp_thread();
        obj.WaitExport();
        EXPECT_FALSE(obj.exportFailed());
    }
    const QString dir = home.file("Export_to_csv/1234");
    const QStringList files = velomark::test::filesBelow(dir);
    // Two groups, one per period.
    ASSERT_EQ(files.size(), 2);
    // The first group's file opens with the single-space marker before its first data line.
    EXPECT_EQ(readFile(dir + QLatin1Char('/') + files.at(0)),
        crlfLines({ QStringLiteral(" "), QStringLiteral("1970-01-01;00:16:40;30;40;"),
            QStringLiteral("1970-01-01;00:16:40;31;41;") }));
    EXPECT_EQ(readFile(dir + QLatin1Char('/') + files.at(1)),
        crlfLines({ QStringLiteral("1970-01-01;00:16:41;10;20;"), QStringLiteral("1970-01-01;00:16:42;11;21;") }));
}

namespace {

// Channel 6's only segment has been recording since the archive's first second;
// channel 1 records every second through 1000..1059 in segments of 10; channels 3 and
// 4 record every 200 ms only until 1005. Segment Ids from `firstId`, in recording order.
velomark::sim::ArchiveContent openOnlyArchive(std::int64_t firstId = 1)
{
    // Each sample is ch * 1000 + (sec - 1000) + i, e.g. channel 1's segment at 1030 holds
    // 1030..1039 and channel 3's holds 3000..3024; channel 6's segment is left open and has no
    // samples.
    auto seg = [](int ch, int sec, int period, int n, bool closed = true) {
        velomark::sim::Segment s;
        s.chan_id = ch, s.start_sec = sec, s.period_ms = period, s.closed = closed;
        for (int i = 0; i < n; ++i)
            s.samples.push_back(ch * 1000 + sec - 1000 + i);
        return s;
    };
    velomark::sim::ArchiveContent a;
    // The Id of the first segment; the others follow in the order of a.segments.
    a.first_id = firstId;
    for (int ch : { 1, 3, 4, 6 })
        a.revisions.push_back({ ch, 1, true, QStringLiteral("K%1").arg(ch), QStringLiteral("u"), 0, 100, 4, 1 });
    // 25 samples every 200 ms cover 1000..1004.8 s, so channels 3 and 4 end before 1005.
    a.segments = { seg(6, 1000, 1000, 0, false), seg(1, 1000, 1000, 10), seg(3, 1000, 200, 25), seg(4, 1000, 200, 25) };
    // Five more segments of ten seconds each for channel 1, 1010 through 1059.
    for (int sec = 1010; sec < 1060; sec += 10)
        a.segments.push_back(seg(1, sec, 1000, 10));
    return a;
}

// Defaults that fail the checks, so a test passes only when exportOf actually wrote the values.
struct Exported {
    bool failed = true;
    bool prepared = false;
    // Keyed by file name, so whole exports compare by name and content.
    QMap<QString, QByteArray> files;
};

// Each call uses its own home and ru_RU locale, so repeated exports never see each other's files;
// the format is always DATE_TIME_MSEC.
Exported exportOf(const velomark::sim::ArchiveContent& content, TExpType type, TTime_Interval interval,
    const std::vector<int>& channels = {})
{
    velomark::test::TempHome home;
    const velomark::test::LocaleGuard locale(QStringLiteral("ru_RU"));
    const QString data = home.file("open_only.rad");
    EXPECT_TRUE(velomark::sim::writeArchive(data, content, {}));
    Exported out;
    {
        TDB_Archive_exp obj(data);
        EXPECT_TRUE(obj.Open_db());
        runToEnd(obj, type, interval, DATE_TIME_MSEC, channels);
        out.failed = obj.exportFailed();
        // After a run with no group to export, such as a reversed interval, the type reads ET_OFF.
        out.prepared = obj.gExportType() != ET_OFF;
    }
    const QString dir = home.file("Export_to_csv/1234");
    for (const QString& name : velomark::test::filesBelow(dir))
        out.files[name] = readFile(dir + QLatin1Char('/') + name);
    return out;
}

} // namespace

TEST(CsvExportGroups, StillOpenSegmentStaysOutWhenBothEndsAreLimited)
{
    // Inside the data, both ends limited: only channel 1 has samples there, so its group
    // is reduced to it and it is exported exactly as its own channel export.
    const Exported groups = exportOf(openOnlyArchive(), ET_CSV_GROUP, { 1030, 1040 });
    // Channels 3, 4 and 6 have no samples in 1030..1040, so their columns drop out of the group.
    EXPECT_FALSE(groups.failed);
    const Exported channel = exportOf(openOnlyArchive(), ET_CSV_CHANNEL, { 1030, 1040 }, { 1 });
    ASSERT_EQ(channel.files.size(), 1);
    EXPECT_EQ(groups.files, channel.files);
    EXPECT_EQ(channel.files.first().count("\r\n"), 12); // revision line and 1030..1040

    // The open-only channel alone: nothing to write, and that is no failure.
    const Exported alone = exportOf(openOnlyArchive(), ET_CSV_GROUP, { 1030, 1040 }, { 6 });
    EXPECT_FALSE(alone.failed);
    EXPECT_TRUE(alone.files.isEmpty());

    // A start after the end: no group, and the export says so.
    const Exported reversed = exportOf(openOnlyArchive(), ET_CSV_GROUP, { 1040, 1030 });
    // 1040..1030 has its start after its end.
    EXPECT_FALSE(reversed.prepared);
    EXPECT_TRUE(reversed.files.isEmpty());

    // With only the start limited the open segment still counts (its channel's column
    // stays empty); channels 3 and 4 ended before the start and form no group.
    const Exported fromOnly = exportOf(openOnlyArchive(), ET_CSV_GROUP, { 1030, 1059 });
    // 1059 is channel 1's last second.
    EXPECT_FALSE(fromOnly.failed);
    ASSERT_EQ(fromOnly.files.size(), 1);
    EXPECT_TRUE(fromOnly.files.firstKey().contains(QStringLiteral("_G1_")));
    EXPECT_TRUE(fromOnly.files.first().startsWith(";;;K1;K6;\r\n;;;u;u;\r\n;;;0,0..100,0;0,0..100,0;\r\n"));
}

TEST(CsvExportChannels, SegmentIdsBeyond32BitsLoseNothing)
{
    // The same archive with Ids from 1, from just below 2^31 and from just below 2^32:
    // every export writes the same files.
    const struct {
        TExpType type;
        TTime_Interval interval;
    } runs[] = { { ET_CSV_CHANNEL, { 0, 2000000000 } }, { ET_CSV_CHANNEL, { 1012, 1047 } },
        { ET_CSV_GROUP, { 0, 2000000000 } }, { ET_CSV_GROUP, { 1003, 1047 } } };
    for (const auto& r : runs) {
        // The reference run with Ids from 1; it must not be empty, or two empty results would
        // match.
        const Exported small = exportOf(openOnlyArchive(), r.type, r.interval);
        EXPECT_FALSE(small.failed);
        ASSERT_FALSE(small.files.isEmpty());
        for (const std::int64_t firstId : { std::int64_t { 2147483647 - 3 }, std::int64_t { 4294967295 - 3 } }) {
            const Exported big = exportOf(openOnlyArchive(firstId), r.type, r.interval);
            EXPECT_FALSE(big.failed) << firstId;
            EXPECT_EQ(big.files, small.files) << firstId << " from " << r.interval.time_from;
        }
    }
}
