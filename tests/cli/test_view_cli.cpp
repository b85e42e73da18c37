// `velomark-cli view` and `print` on a small archive: the state line, the cache lines
// in shortest round-trip decimals, repeated builds on one object, and the pages.

#include "cli/cli.h"
#include "sim/data_file_writer.h"
#include "support/test_support.h"

#include "cli/cli_run.h"

#include <gtest/gtest.h>

using namespace velomark;

namespace {

using velomark::test::CliRun;
using velomark::test::runCli;

// ch1 every 1000 ms with a failed sample, ch2 every 500 ms, one decimal stored.
QString writeFixture(const test::TempHome& home)
{
    sim::ArchiveContent content;
    for (int c : { 1, 2 }) {
        sim::ChannelRevision r;
        r.chan_id = c;
        r.name = QStringLiteral("Канал %1").arg(c);
        r.decimals = 1;
        content.revisions.push_back(r);
    }
    sim::Segment a;
    a.chan_id = 1;
    a.start_sec = 1000;
    a.period_ms = 1000;
    a.samples = { 100, 200, sim::kFailedSample, 400, 500 };
    sim::Segment b;
    b.chan_id = 2;
    b.start_sec = 1000;
    b.period_ms = 500;
    b.samples = { 11, 21, 31, 41, 51, 61, 71, 81, 91 };
    content.segments = { a, b };
    const QString path = home.file(QStringLiteral("cli.rad"));
    EXPECT_TRUE(sim::writeArchive(path, content, sim::Envelope {}));
    return path;
}

} // namespace

TEST(ViewCli, PrintsStateAndLinesOfEachBuild)
{
    test::TempHome home;
    const QString path = writeFixture(home);
    const CliRun r = runCli({ QStringLiteral("view"), path, QStringLiteral("--channels"), QStringLiteral("1,2"),
        QStringLiteral("--border"), QStringLiteral("F_BEGIN"), QStringLiteral("--at"), QStringLiteral("1000"),
        QStringLiteral("--at"), QStringLiteral("1001.500"), QStringLiteral("--at"), QStringLiteral("end") });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The failed sample passes through exactly; the cells beside it are interpolated
    // from it as from any other sample.
    const QString around
        = QStringLiteral("0;1000;0;10;1.1\n1;1000;500;15;2.1\n2;1001;0;20;3.1\n3;1001;500;-499999990;4.1\n"
                         "4;1002;0;-1000000000;5.1\n5;1002;500;-499999980;6.1\n6;1003;0;40;7.1\n7;1003;500;45;8.1\n"
                         "8;1004;0;50;9.1\n");
    EXPECT_EQ(r.out,
        QStringLiteral("rec_count=0 cursor_id=-1 main_chan=-1 main_period=-1 border=F_PREVIOUS\n"
                       "rec_count=9 cursor_id=3 main_chan=2 main_period=500 border=F_CURRENT\n")
            + around + QStringLiteral("rec_count=9 cursor_id=8 main_chan=2 main_period=500 border=F_CURRENT\n")
            + around);
}

TEST(ViewCli, PrintsPagesOfTheInterval)
{
    test::TempHome home;
    const QString path = writeFixture(home);
    const CliRun r = runCli({ QStringLiteral("print"), path, QStringLiteral("--channels"), QStringLiteral("2"),
        QStringLiteral("--from"), QStringLiteral("1003"), QStringLiteral("--to"), QStringLiteral("1004") });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("page 1\n0;1003;0;7.1\n1;1003;500;8.1\n2;1004;0;9.1\n"));
}

TEST(ViewCli, RefusesBadArgumentsAndUnusableFiles)
{
    test::TempHome home;
    const QString path = writeFixture(home);
    const QString v = QStringLiteral("view");
    const QString ch = QStringLiteral("--channels");
    for (const QStringList& args :
        { QStringList { v, path }, QStringList { v, path, ch, QStringLiteral("1,2,3,4,5,6,7,8,9") },
            QStringList { v, path, ch, QStringLiteral("0") },
            QStringList { v, path, ch, QStringLiteral("1"), QStringLiteral("--at"), QStringLiteral("x") },
            QStringList { v, path, ch, QStringLiteral("1"), QStringLiteral("--border"), QStringLiteral("F_X") },
            QStringList { QStringLiteral("print"), path, ch, QStringLiteral("1"), QStringLiteral("--from"),
                QStringLiteral("1000") },
            QStringList { v, home.file(QStringLiteral("missing.rad")), ch, QStringLiteral("1") } }) {
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(r.err.isEmpty());
    }
    const QString journal = home.file(QStringLiteral("j.rjd"));
    ASSERT_TRUE(sim::writeJournal(journal, sim::demoJournal(1000), sim::Envelope {}));
    const CliRun r = runCli({ v, journal, ch, QStringLiteral("1") });
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("error code 4"))) << r.err.toStdString();
}
