// The tests' homes: every test runs in a fresh temporary home folder of its own, and the
// command line run in-process keeps it, so nothing a test writes (logs, settings,
// exports) lands beside the test program.
#include "foundation/home.h"
#include "foundation/log.h"
#include "sim/data_file_writer.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "cli/cli_run.h"

#include <gtest/gtest.h>

namespace {

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

TEST(TestHomes, EveryTestStartsInAFreshTemporaryHome)
{
    const QString home = velomark::homeDir();
    EXPECT_TRUE(entries(home).isEmpty()) << entries(home).join(' ').toStdString();
    EXPECT_TRUE(home.startsWith(QDir::tempPath() + QLatin1Char('/'))) << home.toStdString();
    EXPECT_NE(home, QCoreApplication::applicationDirPath());
    // the programs a test starts keep their files there too
    EXPECT_EQ(qEnvironmentVariable("VELOMARK_HOME"), home);
}

TEST(TestHomes, InProcessCommandLineKeepsTheTestsHome)
{
    const QString home = velomark::homeDir();
    const QString archive = home + QStringLiteral("/a.rad");
    velomark::sim::ArchiveContent content;
    content.revisions = { { 1, 1, true, QStringLiteral("Т1"), QStringLiteral("°C"), 0.0, 100.0, 4, 1 } };
    velomark::sim::Segment s;
    s.chan_id = 1, s.start_sec = 86400, s.samples = { 1, 2, 3 };
    content.segments = { s };
    ASSERT_TRUE(velomark::sim::writeArchive(archive, content, {}));
    for (const QStringList& args :
        { QStringList { QStringLiteral("info"), archive }, QStringList { QStringLiteral("export"), archive },
            QStringList { QStringLiteral("info"), home + QStringLiteral("/none.rad") } }) {
        SCOPED_TRACE(args.join(' ').toStdString());
        velomark::test::runCli(args);
        EXPECT_EQ(velomark::homeDir(), home);
    }
    // what the runs wrote is in the test's home
    LogInfo(QStringLiteral("TestHomes"), QStringLiteral("check"), QStringLiteral("after the runs"));
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/logs")).isDir());
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/Export_to_csv")).isDir());
}
