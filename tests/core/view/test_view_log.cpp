// The view engine's and data object's messages reach the log at their levels, under
// their units and routines.

#include "test_view_support.h"

#include "foundation/log.h"

using namespace velomark::test;
using namespace velomark::test::view;

namespace {

// A line matches when it contains the bracketed level plus the unit, routine and message anywhere
// in it; their order within the line is not checked.
bool hasLine(
    const QString& log, const QString& level, const QString& unit, const QString& routine, const QString& message)
{
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        // Wrapping the level in brackets keeps a one-letter level such as "I" from matching any
        // capital letter in the message text.
        if (line.contains(QLatin1Char('[') + level + QLatin1Char(']')) && line.contains(unit) && line.contains(routine)
            && line.contains(message))
            return true;
    }
    return false;
}

} // namespace

TEST(ViewLog, MessagesAtTheirLevels)
{
    TempHome home;
    // The settings file is written into the temporary home before the log is reset.
    ASSERT_TRUE(writeFile(home.file(QStringLiteral("s_log.ini")), "level = 3\r\nrotate = 3\r\nmax_size = 4mb\r\n"));
    velomark::resetLogForTests();
    {
        // Channel 2 has two three-value segments starting at 3000 and 3005 with a 1000 ms period,
        // so its data stops partway; channel 1 uses a 500 ms period.
        const QString path = writeArchive(home, QStringLiteral("gap.rad"),
            { seg(1, 3000, 0, 500, ramp(16)), seg(2, 3000, 0, 1000, { 10, 20, 30 }),
                seg(2, 3005, 0, 1000, { 60, 70, 80 }) });
        auto view = openView(path, { 1, 2 });
        build(*view, Tarch_time { 3000, 0 });
        view->set_gStart_time_to_end();
        build(*view);
        // A task with zero channels makes the third build fail, which should produce the
        // UpdateViewCash error checked below.
        view->executeTask().channels_count = 0;
        bool ok = true;
        build(*view, std::nullopt, &ok);
        EXPECT_FALSE(ok);
    }
    // The view is destroyed inside the block above, and the log is reset again before its text is
    // read.
    velomark::resetLogForTests();
    const QString log = logText(home.path());
    const QString engine = QStringLiteral("arch_db_query_exec");
    EXPECT_TRUE(hasLine(log, QStringLiteral("W"), engine, QStringLiteral("get_interpolation_value"),
        QStringLiteral("F:old period is not equal delta rec_time: 3000 <> 1000")))
        << log.toStdString();
    EXPECT_TRUE(
        hasLine(log, QStringLiteral("I"), engine, QStringLiteral("build_where_from_ex_task"), QStringLiteral("test")));
    EXPECT_TRUE(hasLine(log, QStringLiteral("I"), engine, QStringLiteral("build_union_data_forward"),
        QStringLiteral("empty_record == true; record is empty - should exit")));
    EXPECT_TRUE(hasLine(
        log, QStringLiteral("W"), engine, QStringLiteral("read_channel_data"), QStringLiteral("no data for chan 2")));
    EXPECT_TRUE(hasLine(log, QStringLiteral("E"), QStringLiteral("db_view_data"), QStringLiteral("UpdateViewCash"),
        QStringLiteral("channels count in task = 0")));
    EXPECT_TRUE(hasLine(log, QStringLiteral("I"), QStringLiteral("db_view_data"), QStringLiteral("Get_Time_Interval"),
        QStringLiteral("Set time interval")));
}
