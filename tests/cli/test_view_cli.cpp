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
    EXPECT_EQ(r.out, QStringLiteral("block 1\n0;1003;0;7.1\n1;1003;500;8.1\n2;1004;0;9.1\n"));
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

TEST(ViewCli, OlderSegmentsAndDamagedSegmentsGiveTheSoundLines)
{
    // One channel every 200 ms in three closed 13-sample segments that begin at .300,
    // 2.900 and 5.500 (values 0, 1, 2, …); a start in the second segment's first second,
    // before its first sample: the cursor is the newest sample at or before the start,
    // 1.900 (sample 8). And two channels every second, channel 1's second segment
    // without sample data before an open tail: the build at the end goes through, with
    // gaps for channel 1's damaged seconds, for channel 1 alone too.
    const std::int32_t t0 = 1712000000;
    test::TempHome home;
    const auto write = [&](const QString& name, std::vector<sim::Segment> segments) {
        sim::ArchiveContent content;
        for (int c : { 1, 2 }) {
            sim::ChannelRevision r;
            r.chan_id = c;
            r.decimals = 0;
            content.revisions.push_back(r);
        }
        content.segments = std::move(segments);
        const QString path = home.file(name);
        EXPECT_TRUE(sim::writeArchive(path, content, sim::Envelope {}));
        return path;
    };
    const auto segment = [](int chan, std::int32_t sec, int msec, int period, int n, int first, bool closed = true) {
        sim::Segment s;
        s.chan_id = chan;
        s.start_sec = sec;
        s.start_msec = msec;
        s.period_ms = period;
        s.closed = closed;
        for (int i = 0; i < n; ++i)
            s.samples.push_back(first + i);
        return s;
    };
    const QString steps = write(QStringLiteral("steps.rad"),
        { segment(1, t0, 300, 200, 13, 0), segment(1, t0 + 2, 900, 200, 13, 13),
            segment(1, t0 + 5, 500, 200, 13, 26) });
    QString stepLines;
    for (int i = 0; i < 39; ++i) {
        const int ms = (i < 13 ? 300 : i < 26 ? 2900 - 13 * 200 : 5500 - 26 * 200) + 200 * i;
        stepLines += QStringLiteral("%1;%2;%3;%4\n").arg(i).arg(t0 + ms / 1000).arg(ms % 1000).arg(i);
    }
    sim::Segment damaged = segment(1, t0 + 10, 0, 1000, 15, 10);
    damaged.null_data = true;
    const QString broken = write(QStringLiteral("damaged.rad"),
        { segment(1, t0, 0, 1000, 10, 0), segment(2, t0, 0, 1000, 35, 100), damaged,
            segment(1, t0 + 25, 0, 1000, 0, 0, false) });
    QString brokenLines;
    for (int i = 0; i < 35; ++i)
        brokenLines += QStringLiteral("%1;%2;0;%3;%4\n").arg(i).arg(t0 + i).arg(i < 10 ? i : -9999999).arg(100 + i);
    // Channel 1 alone at the end: it stands on its newest good sample (t0+9), before the
    // seconds whose data is lost.
    QString aloneLines;
    for (int i = 0; i < 10; ++i)
        aloneLines += QStringLiteral("%1;%2;0;%3\n").arg(i).arg(t0 + i).arg(i);
    // Channel 1 every 200 ms to t0+1.8, then without sample data from t0+2 to t0+9.8;
    // channel 2 every second to t0+4 and again from t0+20: at t0+8 channel 1 has no
    // value, channel 2 leads from its t0+4, and channel 1's t0+1.8 never stands in.
    sim::Segment lost = segment(1, t0 + 2, 0, 200, 40, 10);
    lost.null_data = true;
    const QString lostAtStart = write(QStringLiteral("lost_at_start.rad"),
        { segment(1, t0, 0, 200, 10, 0), segment(2, t0, 0, 1000, 5, 100), lost, segment(2, t0 + 20, 0, 1000, 5, 120) });
    QString lostLines = QStringLiteral("0;%1;0;0;100\n1;%2;0;5;101\n").arg(t0).arg(t0 + 1);
    for (int i = 2; i < 10; ++i) {
        const int s = i < 5 ? i : 15 + i;
        lostLines += QStringLiteral("%1;%2;0;-9999999;%3\n").arg(i).arg(t0 + s).arg(100 + s);
    }
    struct Case {
        QStringList args;
        QString out;
    };
    const std::vector<Case> cases = {
        { { QStringLiteral("view"), steps, QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--at"),
              QString::number(t0 + 2), QStringLiteral("--border"), QStringLiteral("F_CURRENT") },
            QStringLiteral("rec_count=39 cursor_id=8 main_chan=1 main_period=200 border=F_CURRENT\n") + stepLines },
        { { QStringLiteral("view"), broken, QStringLiteral("--channels"), QStringLiteral("1,2"), QStringLiteral("--at"),
              QStringLiteral("end") },
            QStringLiteral("rec_count=35 cursor_id=34 main_chan=2 main_period=1000 border=F_CURRENT\n") + brokenLines },
        { { QStringLiteral("view"), broken, QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--at"),
              QStringLiteral("end") },
            QStringLiteral("rec_count=10 cursor_id=9 main_chan=1 main_period=1000 border=F_CURRENT\n") + aloneLines },
        { { QStringLiteral("view"), lostAtStart, QStringLiteral("--channels"), QStringLiteral("1,2"),
              QStringLiteral("--at"), QString::number(t0 + 8) },
            QStringLiteral("rec_count=10 cursor_id=4 main_chan=2 main_period=1000 border=F_CURRENT\n") + lostLines },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
    }
}
