// Pictures to look at, not checks: the trend chart in both orientations with several
// trends, one of which stops with values that are not numbers and one that runs above
// its scale. Run with --gtest_also_run_disabled_tests --gtest_filter='TrendGrab*' and
// VELOMARK_GRAB_DIR=FOLDER.

#include "live/scale_panel.h"
#include "live/trend_chart.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(TrendGrab, DISABLED_BothOrientations)
{
    const QString dir = qEnvironmentVariable("VELOMARK_GRAB_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set VELOMARK_GRAB_DIR";
    QDir().mkpath(dir);
    for (int orientation : { 0, 1 }) {
        velomark::live::TChartPanel chart;
        chart.resize(900, 520);
        chart.setgCountOfTrends(5);
        chart.setgOrientation(orientation);
        chart.SetScale(-99, 99, 1);
        chart.ShowChart();
        chart.CreateTrends();
        chart.StartTimer(200); // the labels count 200 ms per pixel
        chart.StopTimer();
        // The labels tell the time as if the ticks had come every 200 ms.
        const QDateTime start(QDate(2026, 12, 13), QTime(21, 0, 0));
        int tick = 0;
        chart.FieldPanel->FClock = [&] { return start.addMSecs(qint64(tick) * 200); };
        chart.FieldPanel->RepaintField();
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        for (int t = 0; t < 600; ++t) {
            chart.NewValue(0, float(70 * std::sin(t * 0.03)));
            chart.NewValue(1, float(40 * std::cos(t * 0.05) - 30));
            // Trend 3 stops with values that are not numbers after a while.
            chart.NewValue(2, t < 250 ? float(20 + 10 * std::sin(t * 0.2)) : std::numeric_limits<float>::quiet_NaN());
            // Trend 4 runs above its scale for a stretch.
            chart.NewValue(3, float(t % 200 < 100 ? 60 + t % 100 : 60));
            // Trend 5 gets a value every fifth tick.
            if (t % 5 == 0)
                chart.NewValue(4, float(50 * std::sin(t * 0.05) - 20));
            chart.TimerTick();
            ++tick;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        EXPECT_TRUE(chart.grab().save(dir + QStringLiteral("/trend_%1.png").arg(orientation)));
    }
}
