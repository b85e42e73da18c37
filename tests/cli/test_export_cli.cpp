// velomark-cli export: files, messages and exit codes.
#include "cli/cli.h"
#include "export/csv_export.h"
#include "foundation/app_locale.h"
#include "foundation/cp1251.h"
#include "sim/data_file_writer.h"

#include "support/test_support.h"

#include <QDir>

#include "cli/cli_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

using velomark::test::CliRun;
using velomark::test::runCli;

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

struct CliFiles {
    velomark::test::TempHome home;
    QString archive = home.file("a.rad");
    QString journal = home.file("j.rjd");
    QByteArray archiveBytes;

    CliFiles()
    {
        EXPECT_TRUE(velomark::sim::writeArchive(archive, twoChannels(), {}));
        archiveBytes = velomark::test::readFile(archive);
        velomark::sim::JournalContent j;
        velomark::sim::JournalRecord r;
        r.sec = 86400, r.code = 10;
        j.records = { r };
        EXPECT_TRUE(velomark::sim::writeJournal(journal, j, {}));
    }
    ~CliFiles() { velomark::setAppLocale(QString()); }

    QStringList common(const QString& locale = QStringLiteral("ru_RU")) const
    {
        return { QStringLiteral("--home"), home.path(), QStringLiteral("--locale"), locale };
    }
    QString csv(const QString& name) const { return home.file(QStringLiteral("Export_to_csv/1234/") + name); }
};

const QString kCh1 = QStringLiteral("Dev1234_A_Channel1_01_02-00_00_00-01_02-00_00_01.csv");
const QString kCh2 = QStringLiteral("Dev1234_A_Channel2_01_02-00_00_00-01_02-00_00_01.csv");

} // namespace

TEST(ExportCli, ChannelsByDefaultPrintsEachFileAndRestoresTheDataFile)
{
    CliFiles f;
    const CliRun r = runCli(f.common() + QStringList { QStringLiteral("export"), f.archive });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, f.csv(kCh1) + QLatin1Char('\n') + f.csv(kCh2) + QLatin1Char('\n'));
    EXPECT_EQ(velomark::test::readFile(f.csv(kCh1)),
        velomark::toCp1251(u"1|Т1/°C: 0 - 100 [4 | 1];\r\n02.01.1970;00:00:00;12,5\r\n02.01.1970;00:00:01;13\r\n"));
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
    const QString g1 = f.csv(QStringLiteral("Dev1234_A_G1_01_02-00_00_00-01_02-00_00_01.csv"));
    EXPECT_EQ(r.out, g1 + QLatin1Char('\n'));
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
    const QString name = QStringLiteral("Dev1234_A_Channel2_01_02-00_00_01-01_02-00_00_01.csv");
    EXPECT_EQ(r.out, f.csv(name) + QLatin1Char('\n'));
    EXPECT_EQ(
        velomark::test::readFile(f.csv(name)), QByteArray("2|T2/%: 0 - 50 [3 | 0];\r\n02.01.1970;00:00:01;34\r\n"));
}

TEST(ExportCli, PlainFileIsLeftPlain)
{
    velomark::test::TempHome home;
    const QString plain = home.file("plain.rad");
    velomark::sim::Envelope env;
    env.scrambled = false;
    ASSERT_TRUE(velomark::sim::writeArchive(plain, twoChannels(), env));
    const QByteArray before = velomark::test::readFile(plain);
    const CliRun r = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("export"), plain });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count(QLatin1Char('\n')), 2);
    EXPECT_EQ(velomark::test::readFile(plain), before);
}

TEST(ExportCli, JournalIsRecognisedWithoutTheOption)
{
    CliFiles f;
    const CliRun r = runCli(f.common() + QStringList { QStringLiteral("export"), f.journal });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, f.home.file("Export_to_csv/j.csv") + QLatin1Char('\n'));
    EXPECT_EQ(velomark::test::readFile(f.home.file("Export_to_csv/j.csv")),
        velomark::toCp1251(u"1;02.01.1970;00:00:00;Потеря питания\r\n"));
}

TEST(ExportCli, FailuresGiveOneLineAndNonZero)
{
    CliFiles f;
    const QString junk = f.home.file("junk.rad");
    velomark::test::writeFile(junk, QByteArray(20000, 'x'));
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
    EXPECT_EQ(velomark::test::readFile(f.archive), f.archiveBytes);
}

namespace {
extern "C" void ignoreSignal(int) { }
} // namespace

TEST(ExportCli, InterruptStopsLikeTheStopRequest)
{
    velomark::test::TempHome home;
    const QString data = home.file("long.rad");
    velomark::sim::ArchiveContent a;
    a.revisions = { { 1, 1, true, QStringLiteral("T"), QStringLiteral("V"), 0.0, 1.0, 1, 0 } };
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
    std::thread interrupter([&] {
        const QString out = home.file("Export_to_csv/1234");
        while (running && !QDir(out).exists())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (running)
            ::kill(::getpid(), SIGINT);
    });
    const CliRun r = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("export"), data });
    running = false;
    interrupter.join();
    sigaction(SIGINT, &previous, nullptr);
    EXPECT_EQ(r.status, 130) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("stopped"))) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1);
    const QStringList files = QDir(home.file("Export_to_csv/1234")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QByteArray written = velomark::test::readFile(home.file("Export_to_csv/1234/") + files.at(0));
    EXPECT_LT(written.count(QByteArrayView("\n")), 100001) << "stopped before the end";
    EXPECT_TRUE(written.endsWith("\r\n")) << "closed where it stands, on a whole line";
    EXPECT_EQ(velomark::test::readFile(data), before);
}
