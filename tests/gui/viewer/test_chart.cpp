// The archive chart: step factor, value scale, shifting, clicks and what it draws.
#include "foundation/measurement.h"
#include "toolkit/theme_colors.h"
#include "viewer/chart_panel.h"
#include "viewer/trend_sett_dlg.h"
#include "viewer_fixture.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace velomark::test::viewer;
using velomark::ui::toQColor;

namespace {

struct ChartRig {
    std::unique_ptr<Tarch_union_cash> cache;
    TRevision_data revisions;
    TLineMap pens;
    Texec_task task;
    TChartPanel chart { nullptr };
    int newPos = 0;

    explicit ChartRig(std::unique_ptr<Tarch_union_cash> c, QSize size = QSize(800, 400))
        : cache(std::move(c))
    {
        revisions.channels_count = 1;
        revisions.rev_ch_sett[0].scale_min = 0;
        revisions.rev_ch_sett[0].scale_max = 100;
        for (int i = 0; i < 8; ++i)
            pens.map[i] = { trendPaletteColor(i), 2, true };
        task.channels_count = 1;
        task.ch_index[0] = 1;
        chart.resize(size);
        chart.SetCashPtr(cache.get(), &revisions, &pens, &task);
        chart.onNewPos = [this](QObject*) { ++newPos; };
        chart.set_gCursorPos(50);
    }

    QImage paint()
    {
        QImage img(chart.size(), QImage::Format_RGB32);
        QPainter p(&img);
        chart.paintChart(p);
        return img;
    }
};

} // namespace

TEST(ArchiveChart, StepFactorIsLimitedAndSpreadsTheTimeLabels)
{
    const struct {
        int asked, step, interval;
    } cases[]
        = { { 0, 1, 95 }, { 1, 1, 95 }, { 2, 2, 100 }, { 3, 3, 140 }, { 4, 4, 180 }, { 5, 5, 220 }, { 7, 5, 220 } };
    TChartPanel chart(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        chart.set_gStep_x(c.asked);
        EXPECT_EQ(chart.gStep_x(), c.step);
        EXPECT_EQ(chart.timeLabelInterval(), c.interval);
    }
}

TEST(ArchiveChart, PercentScaleKeepsAtLeast35PixelsBetweenLines)
{
    const struct {
        int height;
        double step;
        int count;
    } cases[] = { { 400, 10, 10 }, { 300, 20, 5 }, { 800, 5, 20 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        TChartPanel chart(nullptr);
        chart.resize(600, c.height);
        EXPECT_EQ(chart.newMin(), 0.0);
        EXPECT_EQ(chart.newMax(), 100.0);
        EXPECT_EQ(chart.scaleStep(), c.step);
        EXPECT_EQ(chart.scaleStepCount(), c.count);
    }
}

TEST(ArchiveChart, ShiftMovesByHalfOrQuarterOfTheLinesDrawnOnThatSide)
{
    const struct {
        int cursor;
        TData_direction direction;
        TShiftType shift;
        int expected;
    } cases[] = {
        { 20, BACKWARD, SHIFT_MAIN, 10 }, // 20 lines on the left: half
        { 20, BACKWARD, SHIFT_SUB, 15 }, // a quarter
        { 2, BACKWARD, SHIFT_SUB, 2 }, // round(0.5) = 0
        { 90, DFORWARD, SHIFT_MAIN, 95 }, // 10 lines on the right
        { 90, DFORWARD, SHIFT_SUB, 92 }, // round(2.5) = 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        ChartRig rig(makeCache(100, c.cursor));
        rig.paint();
        rig.chart.RunShiftData(c.direction, c.shift);
        EXPECT_EQ(rig.cache->cursor_id, c.expected);
    }
}

TEST(ArchiveChart, ForwardShiftsStopAtTheLastLine)
{
    ChartRig rig(makeCache(100, 95));
    rig.paint();
    for (int i = 0; i < 4; ++i)
        rig.chart.RunShiftData(DFORWARD, SHIFT_MAIN); // no repaint between: the counts stay
    EXPECT_EQ(rig.cache->cursor_id, 99);
}

TEST(ArchiveChart, ShiftDoesNothingBeforeTheCurvesAreOn)
{
    ChartRig rig(makeCache(100, 50));
    TChartPanel fresh(nullptr);
    fresh.resize(800, 400);
    fresh.SetCashPtr(rig.cache.get(), &rig.revisions, &rig.pens, &rig.task);
    fresh.RunShiftData(BACKWARD, SHIFT_MAIN);
    EXPECT_EQ(rig.cache->cursor_id, 50);
}

TEST(ArchiveChart, ClickMovesTheCursorToTheLineUnderTheMouse)
{
    ChartRig rig(makeCache(400, 200));
    rig.paint();
    const int x0 = rig.chart.cursorX();
    const int plot = rig.chart.chartRect().width() - rig.chart.ScaleWidth();
    const struct {
        int x;
        int cursor;
        int events;
    } cases[] = {
        { 4, 200, 0 }, // left of the chart
        { 800 - 49, 200, 0 }, // in the scale
        { x0 - 30, 170, 1 },
        { x0 + 40, 240, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        rig.cache->cursor_id = 200;
        rig.chart.set_gCursorPos(50);
        rig.newPos = 0;
        QTest::mouseClick(&rig.chart, Qt::LeftButton, {}, QPoint(c.x, 100));
        EXPECT_EQ(rig.cache->cursor_id, c.cursor);
        EXPECT_EQ(rig.newPos, c.events);
        if (c.events) {
            EXPECT_EQ(rig.chart.gCursorPos(), qRound(double(c.x) / plot * 100));
        }
    }
}

TEST(ArchiveChart, GapIsABandWithItsColourAndTheCurveJumpsIt)
{
    // Gap between lines 80 and 81; the cursor (line 100) is 20 lines to the right.
    ChartRig rig(makeCache(200, 100, 1000, 80));
    const QImage img = rig.paint();
    const int x0 = rig.chart.cursorX();
    const QRgb band = toQColor(kGapBandColor).rgb();
    const int top = rig.chart.chartRect().top() + 2;
    // Line 80 stands at x0 - 20 on the axis; its band covers the 25 pixels left of it.
    EXPECT_EQ(countInColumn(img, x0 - 20 - 13, top, top + 20, band), 20);
    EXPECT_EQ(countInColumn(img, x0 - 20 + 3, top, top + 20, band), 0);
    EXPECT_GE(countInColumn(img, x0 - 20 - 24, top, top + 20, band), 1);
    EXPECT_EQ(countInColumn(img, x0 - 20 - 30, top, top + 20, band), 0);
}

TEST(ArchiveChart, CurveBreaksAtAGapOnEitherSideOfTheCursor)
{
    // A flat curve, cursor on line 100, one line a pixel; the gap lies 20 lines to one
    // side. The curve stops at the line before the gap and goes on some 25 pixels further
    // out (the gap's band), with nothing drawn across the band.
    const struct {
        int gapAfter;
        int side; // -1: left of the cursor, +1: right
    } cases[] = { { 80, -1 }, { 119, +1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        auto cache = makeCache(200, 100, 1000, c.gapAfter);
        for (int i = 0; i < 200; ++i)
            cache->data.chan[0][i] = 50;
        ChartRig rig(std::move(cache));
        const QImage img = rig.paint();
        const int x0 = rig.chart.cursorX();
        const QRect r = rig.chart.chartRect();
        const QRgb pen0 = toQColor(trendPaletteColor(0)).rgb();
        const auto penAt
            = [&](int distance) { return countInColumn(img, x0 + c.side * distance, r.top(), r.bottom() + 1, pen0); };
        EXPECT_GE(penAt(15), 1);
        for (int distance : { 23, 30, 37, 43 })
            EXPECT_EQ(penAt(distance), 0) << distance;
        EXPECT_GE(penAt(50), 1);
    }
}

TEST(ArchiveChart, CursorIsTwoWhiteLinesAndCurvesTakeTheirPenColour)
{
    ChartRig rig(makeCache(400, 200));
    const QImage img = rig.paint();
    const int x0 = rig.chart.cursorX();
    const QRect r = rig.chart.chartRect();
    const QRgb white = QColor(Qt::white).rgb();
    for (int x : { x0 - 2, x0 + 2 })
        EXPECT_GE(countInColumn(img, x, r.top() + 1, r.bottom(), white), r.height() - 3) << x;
    EXPECT_LT(countInColumn(img, x0, r.top() + 1, r.bottom(), white), r.height() / 2);
    const QRgb pen0 = toQColor(trendPaletteColor(0)).rgb();
    EXPECT_GE(countInColumn(img, x0 + 20, r.top(), r.bottom(), pen0), 1);
    rig.pens.map[0].visible = false;
    const QImage hidden = rig.paint();
    EXPECT_EQ(countInColumn(hidden, x0 + 20, r.top(), r.bottom(), pen0), 0);
}

TEST(ArchiveChart, FailedMeasurementIsReachedByAPenMoveNotALine)
{
    // Five pixels a line, the cursor on line 200 at x0. A failed measurement at line
    // 200 + 5·side: the pen lifts over it, so nothing is drawn from its neighbour towards
    // the cursor (x0 + 20·side) to its neighbour away from it (x0 + 30·side), neither a
    // line to the bottom nor one back up; the curve goes on beyond.
    for (const int side : { -1, +1 }) {
        SCOPED_TRACE(side);
        auto cache = makeCache(400, 200);
        for (int i = 0; i < 400; ++i)
            cache->data.chan[0][i] = 50;
        cache->data.chan[0][200 + 5 * side] = velomark::kFailedMeasurement;
        ChartRig rig(std::move(cache));
        rig.chart.set_gStep_x(5);
        const QImage img = rig.paint();
        const int x0 = rig.chart.cursorX();
        const QRect r = rig.chart.chartRect();
        const QRgb pen0 = toQColor(trendPaletteColor(0)).rgb();
        const auto penAt
            = [&](int distance) { return countInColumn(img, x0 + side * distance, r.top(), r.bottom() + 1, pen0); };
        EXPECT_GE(penAt(15), 1);
        for (const int distance : { 22, 25, 28 })
            EXPECT_EQ(penAt(distance), 0) << distance;
        EXPECT_GE(penAt(35), 1);
    }
    // A failed measurement on the cursor line: nothing drawn from it to either side.
    auto cache = makeCache(400, 200);
    for (int i = 0; i < 400; ++i)
        cache->data.chan[0][i] = 50;
    cache->data.chan[0][200] = velomark::kFailedMeasurement;
    ChartRig rig(std::move(cache));
    rig.chart.set_gStep_x(5);
    const QImage img = rig.paint();
    const int x0 = rig.chart.cursorX();
    const QRect r = rig.chart.chartRect();
    const QRgb pen0 = toQColor(trendPaletteColor(0)).rgb();
    for (const int dx : { -3, -1, 1, 3 })
        EXPECT_EQ(countInColumn(img, x0 + dx, r.top(), r.bottom() + 1, pen0), 0) << dx;
    EXPECT_GE(countInColumn(img, x0 + 7, r.top(), r.bottom() + 1, pen0), 1);
    EXPECT_GE(countInColumn(img, x0 - 7, r.top(), r.bottom() + 1, pen0), 1);
}

TEST(ArchiveChart, EndOfTheCacheIsHatchedWhenNoRebuildIsAsked)
{
    ChartRig rig(makeCache(400, 390));
    const QImage img = rig.paint();
    const int x0 = rig.chart.cursorX();
    const QRect r = rig.chart.chartRect();
    const QRgb hatch = velomark::ui::themeColor(7).rgb();
    EXPECT_GE(countInColumn(img, x0 + 60, r.top(), r.bottom(), hatch), 10);
    EXPECT_EQ(countInColumn(img, x0 - 60, r.top(), r.bottom(), hatch), 0);
    EXPECT_EQ(rig.chart.rightRecCount(), 10);
}

TEST(ArchiveChart, RunningOutOfLinesOnTheLeftAsksOnceForARebuildAroundTheCursor)
{
    ChartRig rig(makeCache(400, 30));
    std::vector<Tarch_time> asked;
    rig.chart.onAskNewTime = [&](QObject*, const Tarch_time& t) { asked.push_back(t); };
    rig.paint();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].sec_t, rig.cache->ch_time[30].sec_t);
    EXPECT_EQ(asked[0].msec_t, 0);
    rig.paint(); // the same cache again: hatched, not asked again
    EXPECT_EQ(asked.size(), 1u);
}

TEST(ArchiveChart, TimeLabelsStayInsideTheFrameAboveTheDateBoxes)
{
    // A full cache on both sides: the date boxes stand at the plot's two ends, and the
    // strip under the frame between and right of them shows only the panel colour.
    for (int step : { 1, 3 }) {
        SCOPED_TRACE(step);
        auto cache = makeCache(2000, 1000);
        for (int i = 0; i < 2000; ++i)
            cache->data.chan[0][i] = 50; // the curve keeps to the middle, away from the labels
        ChartRig rig(std::move(cache));
        rig.chart.set_gStep_x(step);
        const QImage img = rig.paint();
        const QRect r = rig.chart.chartRect();
        const int plotRight = r.width() - rig.chart.ScaleWidth() + 5;
        const QRgb panel = velomark::ui::themeColor(0).rgb();
        int stray = 0;
        for (int y = r.bottom() + 1; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const bool inDateBox = y >= img.height() - 30 && y < img.height() - 5
                    && ((x >= 5 && x < 105) || (x >= plotRight - 100 && x < plotRight));
                stray += !inDateBox && (img.pixel(x, y) & 0xFFFFFF) != (panel & 0xFFFFFF) ? 1 : 0;
            }
        }
        EXPECT_EQ(stray, 0);
        // No label crosses the frame's bottom edge (white, where the time grid ends on it).
        const QRgb grid = toQColor(kChartGridColor).rgb() & 0xFFFFFF;
        int crossed = 0;
        for (int x = r.left() + 1; x < plotRight - 5; ++x) {
            const QRgb c = img.pixel(x, r.bottom()) & 0xFFFFFF;
            crossed += c != 0xFFFFFF && c != grid ? 1 : 0;
        }
        EXPECT_EQ(crossed, 0);
        // The labels are there, right of their grid lines.
        const int interval = rig.chart.timeLabelInterval();
        int labelPixels = 0;
        for (int y = r.bottom() - 40; y < r.bottom(); ++y) {
            for (int x = 2 * interval - 15; x < 2 * interval + 40; ++x) {
                const QRgb c = img.pixel(x, y) & 0xFFFFFF;
                labelPixels += c != (panel & 0xFFFFFF) && c != grid ? 1 : 0;
            }
        }
        EXPECT_GT(labelPixels, 20);
    }
}

TEST(ArchiveChart, TimeLabelsLeaveTheValueScaleAlone)
{
    // Widths that put a label's grid line just left of the scale: whatever the labels
    // draw, the scale looks as it does before any curve is on.
    const struct {
        int step;
        int width;
    } cases[] = { { 1, 7 * 95 + 65 }, { 5, 3 * 220 + 65 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        auto cache = makeCache(3000, 1500);
        for (int i = 0; i < 3000; ++i)
            cache->data.chan[0][i] = 50;
        ChartRig rig(std::move(cache), QSize(c.width, 400));
        rig.chart.set_gStep_x(c.step);
        const QImage drawn = rig.paint();
        TChartPanel bare(nullptr);
        bare.resize(rig.chart.size());
        bare.set_gStep_x(c.step);
        QImage empty(bare.size(), QImage::Format_RGB32);
        {
            QPainter p(&empty);
            bare.paintChart(p);
        }
        const QRect r = rig.chart.chartRect();
        const int axisX = r.right() + 1 - rig.chart.ScaleWidth();
        int differ = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = axisX + 1; x < drawn.width(); ++x)
                differ += drawn.pixel(x, y) != empty.pixel(x, y) ? 1 : 0;
        }
        EXPECT_EQ(differ, 0);
    }
}
