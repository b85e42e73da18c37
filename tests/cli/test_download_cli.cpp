// velomark-cli download with several recorders (--device picks one), and the temporary
// files of downloads that were killed: gone at the next start, while the files of a
// download still running stay.

#include "foundation/home.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"

#include "cli_run.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

namespace {

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;
using velomark::test::readFile;
using velomark::test::runCli;
using velomark::test::TempHome;
using velomark::test::waitFor;

// A recorder serving its own archive, `hours` hours after a common start (packages 8 at
// a time on a line).
ServiceConfig recorder(const QString& serial, int hours, bool line)
{
    QDir().mkpath(velomark::homePath(QStringLiteral("served")));
    const QString path = velomark::homePath(QStringLiteral("served/") + serial + QStringLiteral(".rad"));
    ServiceConfig c;
    velomark::sim::writeDemoArchive(path, { true, serial, true }, 2, 1.0, 1000, 1773532800 + hours);
    c.serial = serial;
    c.archive = readFile(path);
    c.archiveFrom = 1773532800 + hours;
    c.archiveTo = c.archiveFrom + 1799;
    c.port = 0;
    if (line)
        c.packagesPerReply = 8;
    return c;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Recorders on two TCP hosts, and three on two serial lines (A1, B, A2): --device N
// downloads the N-th recorder given, and stores that recorder's own archive.
TEST(DownloadCli, DeviceChoosesAmongSeveralRecorders)
{
    TempHome home;
    ServiceSim a(recorder(QStringLiteral("4837101"), 1, false));
    ServiceSim b(recorder(QStringLiteral("4837202"), 2, false));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ServiceSim lineA(recorder(QStringLiteral("4837303"), 3, true));
    ServiceSim lineB(recorder(QStringLiteral("4837404"), 4, true));
    ASSERT_TRUE(lineA.startSerial());
    ASSERT_TRUE(lineB.startSerial());
    const QString hostA = QStringLiteral("127.0.0.1:%1").arg(a.port());
    const QString hostB = QStringLiteral("127.0.0.1:%1").arg(b.port());
    auto on = [](const ServiceSim& line, const char* address) {
        return QStringList { QStringLiteral("--serial"), line.ptyPath(), QStringLiteral("--address"),
            QString::fromLatin1(address) };
    };

    struct Case {
        const char* name;
        QStringList recorders;
        const char* device;
        const ServiceSim* expected;
    };
    const Case cases[] = {
        { "second of two hosts", { hostA, hostB }, "2", &b },
        { "first of two hosts", { hostA, hostB }, "1", &a },
        { "the recorder on the second line", on(lineA, "1") + on(lineB, "1") + on(lineA, "2"), "2", &lineB },
        { "the second recorder on the first line", on(lineA, "1") + on(lineB, "1") + on(lineA, "2"), "3", &lineA },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = runCli(QStringList { QStringLiteral("--home"), home.path(), QStringLiteral("download") }
            + c.recorders
            + QStringList { QStringLiteral("--device"), QString::fromLatin1(c.device), QStringLiteral("--archive") });
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString stored = r.out.trimmed();
        const QString serial = c.expected->config().serial;
        EXPECT_TRUE(stored.startsWith(home.file("Export_to_db/") + serial + QStringLiteral("/copy_a_") + serial))
            << stored.toStdString();
        EXPECT_TRUE(readFile(stored) == c.expected->config().archive) << "not the chosen recorder's archive";
        EXPECT_TRUE(entries(home.file(QStringLiteral("temp_files_folder"))).isEmpty());
    }

    struct Usage {
        QStringList args;
        const char* error;
    };
    const Usage usages[] = {
        { { hostA, hostB, QStringLiteral("--archive") },
            "velomark-cli download: 2 recorders given: choose one with --device N\n" },
        { { hostA, hostB, QStringLiteral("--device"), QStringLiteral("3"), QStringLiteral("--archive") },
            "velomark-cli download: --device 3: only 2 recorders given\n" },
        { { QStringLiteral("--archive") }, "velomark-cli download: HOST[:PORT] or --serial missing\n" },
    };
    for (const Usage& u : usages) {
        SCOPED_TRACE(u.error);
        const auto r
            = runCli(QStringList { QStringLiteral("--home"), home.path(), QStringLiteral("download") } + u.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, QString::fromUtf8(u.error));
    }
}

// A download killed outright (SIGKILL) leaves its temporary file behind; the next start
// removes it. A download still running keeps its file through another one's start.
TEST(DownloadCli, KilledDownloadLeavesNothingAfterTheNextStart)
{
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-cli");
    if (!QFileInfo::exists(cli))
        GTEST_SKIP() << "velomark-cli not built";
    TempHome home;
    // the recorder stalls at its first package request, long enough for another
    // download to run meanwhile on a loaded machine (the stall ends when the simulator
    // is stopped)
    ServiceConfig slowConfig = recorder(QStringLiteral("4837101"), 1, false);
    slowConfig.faults.stallMs = 60000;
    slowConfig.faults.stallAtPackage = 0;
    ServiceSim slow(slowConfig);
    ServiceSim quick(recorder(QStringLiteral("4837202"), 2, false));
    ASSERT_TRUE(slow.start());
    ASSERT_TRUE(quick.start());
    const QString temp = home.file(QStringLiteral("temp_files_folder"));

    QProcess child;
    child.start(cli,
        { QStringLiteral("--home"), home.path(), QStringLiteral("download"),
            QStringLiteral("127.0.0.1:%1").arg(slow.port()), QStringLiteral("--archive") });
    ASSERT_TRUE(child.waitForStarted(10000));
    const QString held = temp + QStringLiteral("/temp_db_4837101_1");
    // the transfer runs: its file is there and the packages have been asked for
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(held) && slow.requests(204) > 0; }, 20))
        << entries(temp).join(' ').toStdString();

    // another download starts (and clears the folder) meanwhile: the running one's file stays
    const auto other = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("download"),
        QStringLiteral("127.0.0.1:%1").arg(quick.port()), QStringLiteral("--archive") });
    ASSERT_EQ(other.status, 0) << other.err.toStdString();
    EXPECT_EQ(entries(temp), QStringList({ QStringLiteral("temp_db_4837101_1") }));
    EXPECT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();

    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(entries(temp), QStringList({ QStringLiteral("temp_db_4837101_1") })) << "left behind by the kill";

    // the next start
    const auto next = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("download"),
        QStringLiteral("127.0.0.1:%1").arg(quick.port()), QStringLiteral("--archive") });
    ASSERT_EQ(next.status, 0) << next.err.toStdString();
    EXPECT_TRUE(entries(temp).isEmpty()) << entries(temp).join(' ').toStdString();
}

// SIGTERM during the transfer ends the download as Ctrl+C does: the cancel reaches the
// recorder, the temporary files go, and the command says so.
TEST(DownloadCli, TermDuringTheTransferSendsTheCancel)
{
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-cli");
    if (!QFileInfo::exists(cli))
        GTEST_SKIP() << "velomark-cli not built";
    TempHome home;
    // the archive of four hours takes many package requests; the third one waits a while
    ServiceConfig config = recorder(QStringLiteral("4837505"), 5, false);
    {
        const QString path = home.file(QStringLiteral("served/long.rad"));
        velomark::sim::writeDemoArchive(path, { true, config.serial, true }, 12, 2.0, 1000, config.archiveFrom);
        config.archive = readFile(path);
        config.archiveTo = config.archiveFrom + 7199;
    }
    config.faults.stallMs = 3000;
    config.faults.stallAtPackage = 16;
    ServiceSim sim(config);
    ASSERT_TRUE(sim.start());
    const QString temp = home.file(QStringLiteral("temp_files_folder"));

    QProcess child;
    child.start(cli,
        { QStringLiteral("--home"), home.path(), QStringLiteral("download"),
            QStringLiteral("127.0.0.1:%1").arg(sim.port()), QStringLiteral("--archive") });
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return sim.requests(204) >= 3; }, 20)) << entries(temp).join(' ').toStdString();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 130);
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardError()),
        QStringLiteral("error: cancelled; the transfer was stopped and its temporary files deleted\n"));
    EXPECT_GT(sim.cancels(), 0) << "no cancel reached the recorder";
    EXPECT_TRUE(entries(temp).isEmpty()) << entries(temp).join(' ').toStdString();
}

} // namespace
