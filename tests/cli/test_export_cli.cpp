// velomark-cli export: files, messages and exit codes.
#include "cli/cli.h"
#include "export/csv_export.h"
#include "foundation/app_locale.h"
#include "foundation/cp1251.h"
#include "sim/data_file_writer.h"

#include "support/test_support.h"

#include <QDateTime>
#include <QDir>

#include "cli/cli_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

using velomark::test::CliRun;
using velomark::test::runCli;

// Both channels start 86400 s after the epoch with two samples one second apart; the last revision
// field is the decimal count, so channel 1's raw 125 with 1 decimal becomes 12.5 and channel 2's
// raw 33 with 0 decimals stays 33.
velomark::sim::ArchiveContent twoChannels()
{
    velomark::sim::ArchiveContent a;
    a.revisions = { { 1, 1, true, QStringLiteral("Т1"), QStringLiteral("°C"), 0.0, 100.0, 4, 1 },
        { 2, 1, true, QStringLiteral("T2"), QStringLiteral("%"), 0.0, 50.0, 3, 0 } };
    velomark::sim::Segment s1;
    s1.chan_id = 1, s1.start_sec = 86400, s1.samples = { 125, 130 };
    velomark::sim::Segment s2;
    s2.chan_id = 2, s2.start_sec = 86400, s2.samples = { 33, 34 };
    a.segments = { s1, s2 };
    return a;
}

// A home with a scrambled archive and a one-record journal; archiveBytes keeps the archive as
// written so each test can check that the export left it unchanged.
struct CliFiles {
    velomark::test::TempHome home;
    QString archive = home.file("a.rad");
    QString journal = home.file("j.rjd");
    QByteArray archiveBytes;

    CliFiles()
    {
        // The expected folder Export_to_csv/1234 and the Dev1234 names rest on the serial this
        // default envelope writes.
        EXPECT_TRUE(velomark::sim::writeArchive(archive, twoChannels(), {}));
        archiveBytes = velomark::test::readFile(archive);
        velomark::sim::JournalContent j;
        velomark::sim::JournalRecord r;
        // Code 10 at 86400 s; its exported event text is the one the journal test below expects.
        r.sec = 86400, r.code = 10;
        j.records = { r };
        EXPECT_TRUE(velomark::sim::writeJournal(journal, j, {}));
    }
    // Clears the application locale, since runs given --locale set it and later tests would
    // otherwise inherit it.
    ~CliFiles() { velomark::setAppLocale(QString()); }

    // ru_RU unless stated, which writes comma decimals such as 12,5; tests that expect 12.5 pass
    // C.
    QStringList common(const QString& locale = QStringLiteral("ru_RU")) const
    {
        return { QStringLiteral("--home"), home.path(), QStringLiteral("--locale"), locale };
    }
    QString csv(const QString& name) const { return home.file(QStringLiteral("Export_to_csv/1234/") + name); }
};

// The span in the names runs from the first sample's second to the last one's, 00_00_00 to
// 00_00_01 for two samples one second apart.
const QString kCh1 = QStringLiteral("Dev1234_A_Channel1_01_02-00_00_00-01_02-00_00_01.csv");
const QString kCh2 = QStringLiteral("Dev1234_A_Channel2_01_02-00_00_00-01_02-00_00_01.csv");

} // namespace

TEST(ExportCli, ChannelsByDefaultPrintsEachFileAndRestoresTheDataFile)
{
    CliFiles f;
    const CliRun r = runCli(f.common() + QStringList { QStringLiteral("export"), f.archive });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // One path per line, channel 1 before channel 2.
    EXPECT_EQ(r.out, f.csv(kCh1) + QLatin1Char('\n') + f.csv(kCh2) + QLatin1Char('\n'));
    // No --encoding is given, so the expected bytes are cp1251; the revision line carries name,
    // unit, range and the last two revision fields in brackets.
    EXPECT_EQ(velomark::test::readFile(f.csv(kCh1)),
        velomark::toCp1251(u"1|Т1/°C: 0 - 100 [4 | 1];\r\n02.01.1970;00:00:00;12,5\r\n02.01.1970;00:00:01;13\r\n"));
    // The data file must be byte-identical afterwards, although it was scrambled and had to be
    // read.
    EXPECT_EQ(velomark::test::readFile(f.archive), f.archiveBytes);
}

TEST(ExportCli, GroupsSelectionFormatAndUtf8)
{
    CliFiles f;
    const CliRun r = runCli(f.common(QStringLiteral("C"))
        + QStringList { QStringLiteral("export"), f.archive, QStringLiteral("--groups"), QStringLiteral("--select"),
            QStringLiteral("2,1"), QStringLiteral("--format"), QStringLiteral("2"), QStringLiteral("--encoding"),
            QStringLiteral("utf-8") });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // --select 2,1 still yields the columns Т1 then T2, so group columns do not follow the order
    // given to --select; both channels share one period, so a single group file G1 is made.
    const QString g1 = f.csv(QStringLiteral("Dev1234_A_G1_01_02-00_00_00-01_02-00_00_01.csv"));
    EXPECT_EQ(r.out, g1 + QLatin1Char('\n'));
    // UTF-8 output starts with a byte-order mark; format 2 puts date and time in one column, so
    // header rows begin with one empty cell, and the C locale writes the range as 0.0..100.0 with
    // channel 1's one decimal.
    EXPECT_EQ(velomark::test::readFile(g1),
        QByteArray("\xEF\xBB\xBF")
            + QStringLiteral(";Т1;T2;\r\n;°C;%;\r\n;0.0..100.0;0..50;\r\n1970-01-02 00:00:00;12.5;33;\r\n"
                             "1970-01-02 00:00:01;13.0;34;\r\n")
                  .toUtf8());
}

TEST(ExportCli, IntervalThroughTheClamping)
{
    CliFiles f;
    const CliRun r = runCli(f.common()
        + QStringList { QStringLiteral("export"), f.archive, QStringLiteral("--select"), QStringLiteral("2"),
            QStringLiteral("--from"), QStringLiteral("86401"), QStringLiteral("--to"), QStringLiteral("99999999") });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // --from 86401 drops the first sample and a --to far past the end is clamped to the last
    // sample, so the name runs 00_00_01 to 00_00_01 and a single data line remains.
    const QString name = QStringLiteral("Dev1234_A_Channel2_01_02-00_00_01-01_02-00_00_01.csv");
    EXPECT_EQ(r.out, f.csv(name) + QLatin1Char('\n'));
    // Channel 2 has 0 decimals, so raw 34 is written as 34; the ASCII-only text needs no cp1251
    // conversion.
    EXPECT_EQ(
        velomark::test::readFile(f.csv(name)), QByteArray("2|T2/%: 0 - 50 [3 | 0];\r\n02.01.1970;00:00:01;34\r\n"));
}

TEST(ExportCli, PlainFileIsLeftPlain)
{
    velomark::test::TempHome home;
    const QString plain = home.file("plain.rad");
    velomark::sim::Envelope env;
    // Unscrambled archive: the export must read it as it is and leave it so.
    env.scrambled = false;
    ASSERT_TRUE(velomark::sim::writeArchive(plain, twoChannels(), env));
    const QByteArray before = velomark::test::readFile(plain);
    const CliRun r = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("export"), plain });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Two paths, one per channel file.
    EXPECT_EQ(r.out.count(QLatin1Char('\n')), 2);
    EXPECT_EQ(velomark::test::readFile(plain), before);
}

TEST(ExportCli, JournalIsRecognisedWithoutTheOption)
{
    CliFiles f;
    const CliRun r = runCli(f.common() + QStringList { QStringLiteral("export"), f.journal });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // A journal's CSV is named after the data file, j.rjd giving j.csv, and lies directly in
    // Export_to_csv rather than in a serial folder.
    EXPECT_EQ(r.out, f.home.file("Export_to_csv/j.csv") + QLatin1Char('\n'));
    EXPECT_EQ(velomark::test::readFile(f.home.file("Export_to_csv/j.csv")),
        velomark::toCp1251(u"1;02.01.1970;00:00:00;Потеря питания\r\n"));
}

TEST(ExportCli, FailuresGiveOneLineAndNonZero)
{
    CliFiles f;
    const QString junk = f.home.file("junk.rad");
    // 20000 bytes of 'x', which is neither an archive nor a journal.
    velomark::test::writeFile(junk, QByteArray(20000, 'x'));
    // rc 1 is expected when a file cannot be read or is of the wrong kind, 2 for bad options, a
    // missing data file or a channel the file lacks; text is a fragment of the single stderr line.
    struct Case {
        QStringList args;
        int rc;
        const char* text;
    } cases[] = {
        { { QStringLiteral("export"), junk }, 1, "not a recorder archive or journal" },
        { { QStringLiteral("export"), f.home.file("none.rad") }, 1, "no such file" },
        { { QStringLiteral("export"), f.archive, QStringLiteral("--select"), QStringLiteral("9") }, 2,
            "channel 9 is not in the file" },
        { { QStringLiteral("export"), f.journal, QStringLiteral("--channels") }, 1, "not of the kind" },
        { { QStringLiteral("export"), f.archive, QStringLiteral("--format"), QStringLiteral("5") }, 2, "--format" },
        { { QStringLiteral("export"), f.archive, QStringLiteral("--encoding"), QStringLiteral("koi8") }, 2, "koi8" },
        { { QStringLiteral("export") }, 2, "no data file" },
    };
    for (const Case& c : cases) {
        const CliRun r = runCli(f.common() + c.args);
        EXPECT_EQ(r.status, c.rc) << c.text;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.text))) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // None of the failed runs changed the archive.
    EXPECT_EQ(velomark::test::readFile(f.archive), f.archiveBytes);
}

namespace {
// Does nothing, so a SIGINT arriving while it is installed is caught instead of ending the process
// by the default action.
extern "C" void ignoreSignal(int) { }
} // namespace

TEST(ExportCli, InterruptStopsLikeTheStopRequest)
{
    velomark::test::TempHome home;
    const QString data = home.file("long.rad");
    velomark::sim::ArchiveContent a;
    a.revisions = { { 1, 1, true, QStringLiteral("T"), QStringLiteral("V"), 0.0, 1.0, 1, 0 } };
    // 100000 one-sample segments a second apart, giving the export many steps in which the stop
    // can land.
    for (int i = 0; i < 100000; ++i) {
        velomark::sim::Segment s;
        s.start_sec = 1000 + i;
        s.samples = { i };
        a.segments.push_back(s);
    }
    ASSERT_TRUE(velomark::sim::writeArchive(data, a, {}));
    const QByteArray before = velomark::test::readFile(data);
    // A signal that comes too late must not end the test program.
    struct sigaction quiet {
    }, previous {};
    quiet.sa_handler = ignoreSignal;
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGINT, &quiet, &previous);
    const velomark::test::ExportStepGuard step(0); // a step per segment: the stop is seen at once
    std::atomic<bool> running { true };
    // Waits until the export has made its output folder, then sends SIGINT to this process, where
    // runCli runs the CLI; if the run has already ended, nothing is sent.
    std::thread interrupter([&] {
        const QString out = home.file("Export_to_csv/1234");
        while (running && !QDir(out).exists())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (running)
            ::kill(::getpid(), SIGINT);
    });
    const CliRun r = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("export"), data });
    // The thread is stopped and joined before the old handler is restored, so no signal it sends
    // can meet the default action.
    running = false;
    interrupter.join();
    sigaction(SIGINT, &previous, nullptr);
    // 130 is 128 plus SIGINT's number 2, the usual exit code for a run ended by an interrupt.
    EXPECT_EQ(r.status, 130) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("stopped"))) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1);
    const QStringList files = QDir(home.file("Export_to_csv/1234")).entryList(QDir::Files);
    // The stop leaves exactly the one file that was begun.
    ASSERT_EQ(files.size(), 1);
    const QByteArray written = velomark::test::readFile(home.file("Export_to_csv/1234/") + files.at(0));
    // A complete file would have one revision line and 100000 sample lines, 100001 in all.
    EXPECT_LT(written.count(QByteArrayView("\n")), 100001) << "stopped before the end";
    EXPECT_TRUE(written.endsWith("\r\n")) << "closed where it stands, on a whole line";
    EXPECT_EQ(velomark::test::readFile(data), before);
}

namespace {

// What the independent writer (tests/data/datafiles/make_fixtures.py) put into its
// archives, written out again from its own rules: segment i (0..39) belongs to channel
// 3, 7 and 12 in turn, begins at 1700000000 + 50 (i div 3) s (.250) and holds 50
// samples 1 s apart, sample k with the raw value 100 i + k, sample 13 the failed
// measurement. Channel 7 is in its revision 2 from segment 22 on. Every segment, the
// two still open included, counts its 50 samples; the export keeps those within the
// archive's interval, 1700000000 .. 1700000649 (the last closed segments' end), so the
// open segment 39 of channel 3, which begins at 1700000650, is left out.
QByteArray independentChannelCsv(int chan)
{
    const int chans[] = { 3, 7, 12 };
    QString text;
    // rev 0 matches no revision, so the channel's first segment always writes its revision line.
    int rev = 0;
    for (int i = 0; i < 40; ++i) {
        if (chans[i % 3] != chan)
            continue;
        // Channel 7's segments are i = 1, 4, ..., 19, 22, ...; i > 20 first holds at 22, the
        // revision change the comment above describes.
        const int r = chan == 7 && i > 20 ? 2 : 1;
        if (r != rev) {
            rev = r;
            text += chan == 3 ? QStringLiteral("3|Температура/°C: -50 - 150 [5 | 1];\r\n")
                : chan == 12  ? QStringLiteral("12|/%: 0 - 100 [3 | 0];\r\n")
                : r == 1      ? QStringLiteral("7|Давление/кгс/см²: 0 - 16 [5 | 2];\r\n")
                              : QStringLiteral("7|Давление Р1/МПа: 0 - 1.6 [5 | 3];\r\n");
        }
        // The decimals match the revision lines just above: 1 for channel 3, 0 for channel 12, 2
        // and then 3 for channel 7.
        const int decimals = chan == 3 ? 1 : chan == 12 ? 0 : r == 1 ? 2 : 3;
        for (int k = 0; k < 50; ++k) {
            // The .250 start is not shown, as times are whole seconds; segment i = 39 starts at
            // 1700000000 + 50 * 13 = 1700000650, past 1700000649, so all of its samples drop out.
            const qint64 sec = 1700000000 + 50 * (i / 3) + k;
            if (sec > 1700000649)
                continue;
            // The failed sample goes through the same scaling: for channel 3, -1000000000 / 10 is
            // expected as -100000000.
            const int raw = k == 13 ? -1000000000 : 100 * i + k;
            text += QDateTime::fromSecsSinceEpoch(sec, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd;HH:mm:ss"))
                + QLatin1Char(';') + QString::number(raw / std::pow(10.0, decimals), 'g', 15) + QStringLiteral("\r\n");
        }
    }
    // The runs ask for UTF-8, so the expected file starts with a byte-order mark.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace

// Files of the independent writer exported channel by channel: each sample where that
// writer put it, with the revision lines of its own chan_rev table; the data file is
// left as it was.
TEST(ExportCli, FilesOfAnIndependentWriter)
{
    const struct {
        const char* file;
        const char* serial;
    } cases[] = {
        { "independent_4837321.rad", "4837321" },
        { "copy_a_5150_11_14-22_13.rad", "5150" },
        { "independent_plain.rad", "99" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        velomark::test::TempHome home;
        const QString path = home.file(QString::fromLatin1(c.file));
        // VELOMARK_TEST_DATA names the fixture folder; the fixture is copied into the home so the
        // export works on the copy and the copy can be compared with the original afterwards.
        const QByteArray original = velomark::test::readFile(QStringLiteral(VELOMARK_TEST_DATA "/datafiles/") + c.file);
        ASSERT_FALSE(original.isEmpty());
        ASSERT_TRUE(velomark::test::writeFile(path, original));
        const CliRun r = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("--locale"),
            QStringLiteral("C"), QStringLiteral("export"), path, QStringLiteral("--select"), QStringLiteral("3,7,12"),
            QStringLiteral("--encoding"), QStringLiteral("utf-8") });
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QString listed;
        for (int chan : { 3, 7, 12 }) {
            SCOPED_TRACE(chan);
            // All three fixtures give the same span in the CSV names; %1 is the serial, naming
            // both the folder and the Dev prefix, %2 the channel.
            const QString csv
                = home.file(QStringLiteral("Export_to_csv/%1/Dev%1_A_Channel%2_11_14-22_13_20-11_14-22_24_09.csv")
                                .arg(QString::fromLatin1(c.serial))
                                .arg(chan));
            listed += csv + QLatin1Char('\n');
            EXPECT_EQ(velomark::test::readFile(csv), independentChannelCsv(chan));
        }
        // stdout lists the three files in the order 3, 7, 12.
        EXPECT_EQ(r.out, listed);
        // The copied data file must still equal the fixture bytes.
        EXPECT_EQ(velomark::test::readFile(path), original);
    }
}

// The independent writer's journal: record i (0..1199) at 1600000000 + 10 i s with the
// code 9, 11, 17 and 40 in turn and the parameters 3, 1, 2, 0 in revision 1, whose
// channel 3 is named "Т-печь"; record 1100 is moved back to 1500000000 with code 9.
// Exported in the order of the table, each with its event text.
TEST(ExportCli, JournalOfAnIndependentWriter)
{
    velomark::test::TempHome home;
    const QString path = home.file(QStringLiteral("independent_4837322.rjd"));
    const QByteArray original
        = velomark::test::readFile(QStringLiteral(VELOMARK_TEST_DATA "/datafiles/independent_4837322.rjd"));
    ASSERT_FALSE(original.isEmpty());
    ASSERT_TRUE(velomark::test::writeFile(path, original));
    const CliRun r = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("--locale"), QStringLiteral("C"),
        QStringLiteral("export"), path, QStringLiteral("--encoding"), QStringLiteral("utf-8") });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QString csv = home.file(QStringLiteral("Export_to_csv/independent_4837322.csv"));
    EXPECT_EQ(r.out, csv + QLatin1Char('\n'));
    const QString texts[] = { QStringLiteral("Инженерные"), QStringLiteral("Включение прибора: прибор готов"),
        QStringLiteral("Перевод часов: оператором"), QStringLiteral("Обрыв датчика: 3:Т-печь") };
    QString expected;
    // Line numbers count records in table order; record 1100 keeps its place despite its earlier
    // time, and since 1100 % 4 is 0 it takes texts[0] either way.
    for (int i = 0; i < 1200; ++i) {
        const qint64 sec = i == 1100 ? 1500000000 : 1600000000 + 10 * i;
        expected += QString::number(i + 1) + QLatin1Char(';')
            + QDateTime::fromSecsSinceEpoch(sec, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd;HH:mm:ss"))
            + QLatin1Char(';') + (i == 1100 ? texts[0] : texts[i % 4]) + QStringLiteral("\r\n");
    }
    EXPECT_EQ(velomark::test::readFile(csv), QByteArray("\xEF\xBB\xBF") + expected.toUtf8());
    EXPECT_EQ(velomark::test::readFile(path), original);
}
