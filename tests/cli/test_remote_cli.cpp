// velomark-cli probe, poll and download against the simulated recorder.
#include "cli_run.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"
#include "support/test_support.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;
using velomark::test::readFile;
using velomark::test::runCli;
using velomark::test::TempHome;

namespace {

// Runs velomark-cli probe, poll and download against a ServiceSim on a local TCP port, each run in
// its own temporary home. served() writes a demo archive for serial 7654321 into a temporary
// directory and loads its bytes into cfg.archive before that directory is removed at return.
// cfg.port is 0, and the tests connect to whatever sim.port() reports after start(). The download
// test compares the stored copy byte for byte with cfg.archive and checks that temp_files_folder
// is left empty.
ServiceConfig served()
{
    ServiceConfig cfg;
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.rad"));
    velomark::sim::writeDemoArchive(a, { true, QStringLiteral("7654321"), true }, 2, 0.5, 1000, 1773532800);
    cfg.archive = readFile(a);
    cfg.archiveFrom = 1773532800;
    cfg.archiveTo = 1773532800 + 1799;
    cfg.serial = QStringLiteral("7654321");
    cfg.port = 0;
    return cfg;
}

} // namespace

TEST(RemoteCli, ProbePrintsTheSerialAndFortyEightChannels)
{
    TempHome home;
    ServiceSim sim(served());
    ASSERT_TRUE(sim.start());
    const auto r = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("probe"),
        QStringLiteral("127.0.0.1:") + QString::number(sim.port()) });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One serial line followed by one line per channel, 48 in all.
    ASSERT_EQ(lines.size(), 49) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("serial: 7654321"));
    EXPECT_EQ(lines[1], QStringLiteral("channel 1: Температура 1;°C;0;100;5;0;1"));
    EXPECT_EQ(lines[48], QStringLiteral("channel 48: Ток 48;мА;-20;2450;7;3;1"));
}

TEST(RemoteCli, PollOfOneRecorderPrintsItsSerialAndBareValueLines)
{
    TempHome home;
    ServiceSim sim(served());
    ASSERT_TRUE(sim.start());
    const auto r = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("poll"),
        QStringLiteral("127.0.0.1:") + QString::number(sim.port()), QStringLiteral("--period"), QStringLiteral("100"),
        QStringLiteral("--count"), QStringLiteral("4"), QStringLiteral("--raw") });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One serial line plus one values line per poll; --count 4 makes five.
    ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("serial: 7654321"));
    const QRegularExpression form(
        QStringLiteral("^values: ([^; ]+;){47}[^; ]+ relays: ([01]{32}) inputs: ([01]{12})$"));
    int previous = -1;
    for (int i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QRegularExpressionMatch m = form.match(lines[i]);
        ASSERT_TRUE(m.hasMatch());
        // channel 2 runs the recorder's test sequence: it tells which values reply this is
        const int step = qRound(lines[i].split(QLatin1Char(';'))[1].toDouble() * 10);
        if (previous >= 0) {
            EXPECT_EQ(step, previous + 1);
        }
        previous = step;
        QString relays, inputs;
        for (int k = 0; k < 32; ++k)
            relays += QLatin1Char((step + k) % 3 == 0 ? '1' : '0');
        for (int k = 0; k < 12; ++k)
            inputs += QLatin1Char(((step >> (k % 4)) & 1) ? '1' : '0');
        EXPECT_EQ(m.captured(2), relays);
        EXPECT_EQ(m.captured(3), inputs);
        EXPECT_TRUE(lines[i].contains(QStringLiteral(";nan relays:"))) << "channel 48 is NaN";
    }
}

TEST(RemoteCli, DownloadStoresTheServedFileAndFailsCleanly)
{
    TempHome home;
    const ServiceConfig cfg = served();
    ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());
    const QString at = QStringLiteral("127.0.0.1:") + QString::number(sim.port());
    const auto ok = runCli(
        { QStringLiteral("--home"), home.path(), QStringLiteral("download"), at, QStringLiteral("--archive") });
    ASSERT_EQ(ok.status, 0) << ok.err.toStdString();
    const QString path = ok.out.trimmed();
    // The stored copy goes under Export_to_db/<serial>/ with a name starting copy_a_<serial>_;
    // stdout carries only that path.
    EXPECT_TRUE(path.startsWith(home.file("Export_to_db/7654321/copy_a_7654321_"))) << path.toStdString();
    EXPECT_EQ(readFile(path), cfg.archive);
    EXPECT_TRUE(QDir(home.file("temp_files_folder")).isEmpty())
        << QDir(home.file("temp_files_folder")).entryList().join(' ').toStdString();

    const auto badRange = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("download"), at,
        QStringLiteral("--archive"), QStringLiteral("--range"), QStringLiteral("5") });
    EXPECT_EQ(badRange.status, 1);
    // The simulator serves no range 5, so download must fail with status 1 and exactly one stderr
    // line.
    EXPECT_TRUE(badRange.err.startsWith(QStringLiteral("error: range 5 does not exist"))) << badRange.err.toStdString();
    EXPECT_EQ(badRange.err.count(QLatin1Char('\n')), 1);
    // A failed download must also leave no temporary file behind.
    EXPECT_TRUE(QDir(home.file("temp_files_folder")).isEmpty());

    const auto usage = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("download"), at });
    // download without --archive or another kind selector is a usage mistake, so status 2.
    EXPECT_EQ(usage.status, 2);
}
