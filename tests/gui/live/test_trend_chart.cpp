// The live trend chart: where a value lands on the field, the field moving by pixels
// in both orientations, its value grid and time lines.

#include "live/scale_panel.h"
#include "live/trend_chart.h"
#include "live/trend_pen.h"

#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

using velomark::live::trendPoint;
using velomark::live::TrendScaleGeometry;
using velomark::live::trendShare;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const QColor kGrid(127, 140, 141);
const QColor kRed(255, 0, 0);

// Columns (orientation 0: of row `at`) or rows (orientation 1: of column `at`) of the
// field's picture that have colour `c`.
std::set<int> pixelsOf(const QImage& img, int orientation, int at, const QColor& c)
{
    std::set<int> out;
    const int n = orientation == 0 ? img.width() : img.height();
    for (int i = 0; i < n; ++i) {
        const QColor px = orientation == 0 ? img.pixelColor(i, at) : img.pixelColor(at, i);
        if (px == c)
            out.insert(i);
    }
    return out;
}

} // namespace

TEST(TrendPoint, ValuesStepByOnePercentOfTheScaleAndStopAtItsEnds)
{
    // A horizontal strip 403 pixels wide: scale area from x = 1, 400 wide.
    const TrendScaleGeometry horizontal { 1, 1, 400, 48, -100, 100, false };
    // Inverted: 100 at the start of the scale, -100 at its end.
    const TrendScaleGeometry inverted { 1, 1, 400, 48, 100, -100, true };
    // A vertical strip 50 wide and 305 high beside a field 350 wide: scale 302 high from y = 1.
    const TrendScaleGeometry vertical { 1, 1, 48, 302, -100, 100, false };
    struct Case {
        const char* what;
        TrendScaleGeometry scale;
        int orientation;
        double value;
        std::optional<int> share;
        std::optional<QPoint> point;
    };
    const Case cases[] = {
        { "middle", horizontal, 0, 0.0, 50, QPoint(201, 1) },
        { "50.5 % rounds to even", horizontal, 0, 1.0, 50, QPoint(201, 1) },
        { "51.5 % rounds to even", horizontal, 0, 3.0, 52, QPoint(209, 1) },
        { "99.7 % is the end", horizontal, 0, 99.4, 100, QPoint(401, 1) },
        { "above the scale", horizontal, 0, 150.0, 100, QPoint(401, 1) },
        { "below the scale", horizontal, 0, -1e6, 0, QPoint(1, 1) },
        { "infinity", horizontal, 0, std::numeric_limits<double>::infinity(), 100, QPoint(401, 1) },
        { "not a number", horizontal, 0, kNaN, std::nullopt, std::nullopt },
        { "failed measurement", horizontal, 0, -1000000000.0, std::nullopt, std::nullopt },
        { "inverted start", inverted, 0, 100.0, 0, QPoint(1, 1) },
        { "inverted end", inverted, 0, -100.0, 100, QPoint(401, 1) },
        { "inverted quarter", inverted, 0, 50.0, 25, QPoint(101, 1) },
        { "inverted above", inverted, 0, 300.0, 0, QPoint(1, 1) },
        { "vertical middle", vertical, 1, 0.0, 50, QPoint(347, 152) },
        { "vertical 75.5 px rounds to even", vertical, 1, -50.0, 25, QPoint(347, 227) },
        { "vertical 226.5 px rounds to even", vertical, 1, 50.0, 75, QPoint(347, 77) },
        { "vertical top", vertical, 1, 1000.0, 100, QPoint(347, 1) },
        { "vertical bottom", vertical, 1, -1000.0, 0, QPoint(347, 303) },
        { "vertical not a number", vertical, 1, kNaN, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trendShare(c.value, c.scale), c.share);
        EXPECT_EQ(trendPoint(c.value, c.scale, c.orientation, 350), c.point);
    }
}

// A field 120 x 100 with no value grid; dots drawn at its leading edge, one per shift.
class FieldShift : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        field.SetSize(QRect(0, 0, 120, 100));
        field.setgOrientation(GetParam());
        field.RepaintField();
    }
    TFieldPanel field;
};

TEST_P(FieldShift, TheFieldMovesOnePixelPerShiftAcrossTheRingSeam)
{
    const int orientation = GetParam();
    // Dots away from the time labels (orientation 0: left of x = 70; 1: below y = 40).
    const auto across = [&](int t) { return orientation == 0 ? 70 + t % 37 : 5 + t % 31; };
    constexpr int kTicks = 260; // more than twice the field's extent along the time axis
    for (int t = 0; t < kTicks; ++t) {
        // A segment two pixels long from the leading edge into the field, as a tick draws.
        const QPoint p = orientation == 0 ? QPoint(across(t), 1) : QPoint(120 - 3, across(t));
        const QPoint q = orientation == 0 ? p + QPoint(0, 1) : p - QPoint(1, 0);
        field.PaintTrendLine(p, q, kRed, 1);
        field.ShiftField(1);
    }
    const QImage img = field.FieldImage();
    // Segment t moved kTicks - t pixels away from the leading edge (row 1 / column 117).
    const int lead = orientation == 0 ? 1 : 117;
    const int dir = orientation == 0 ? 1 : -1;
    const int last = orientation == 0 ? 98 : 1; // the field's last row / column inside the frame
    for (int at = lead; at != last + dir; at += dir) {
        SCOPED_TRACE(::testing::Message() << (orientation == 0 ? "row " : "column ") << at);
        const int moved = (at - lead) * dir;
        std::set<int> expected;
        for (int t : { kTicks - moved, kTicks - moved + 1 })
            if (t >= 0 && t < kTicks)
                expected.insert(across(t));
        EXPECT_EQ(pixelsOf(img, orientation, at, kRed), expected);
    }
    if (orientation == 1) {
        EXPECT_TRUE(pixelsOf(img, 1, 118, kRed).empty()) << "the column beside the frame is cleared";
    }
}

TEST_P(FieldShift, ValueGridRunsThroughTheWholeFieldAfterShifts)
{
    const int orientation = GetParam();
    // Grid lines away from the time labels (orientation 0: x >= 70; 1: y < 40).
    field.setgStrXY(QStringLiteral("80!10|101!25"));
    const int g1 = orientation == 0 ? 80 : 10;
    const int g2 = orientation == 0 ? 101 : 25;
    for (int shifts : { 0, 1, 37, 150 }) {
        SCOPED_TRACE(::testing::Message() << shifts << " shifts");
        for (int i = 0; i < shifts; ++i)
            field.ShiftField(1);
        const QImage img = field.FieldImage();
        const int extent = orientation == 0 ? 100 : 120;
        for (int at = 1; at <= extent - 2; ++at) {
            const QColor a = orientation == 0 ? img.pixelColor(g1, at) : img.pixelColor(at, g1);
            const QColor b = orientation == 0 ? img.pixelColor(g2, at) : img.pixelColor(at, g2);
            if (a != kGrid)
                ADD_FAILURE() << "grid 1 missing at " << at;
            if (b != kGrid)
                ADD_FAILURE() << "grid 2 missing at " << at;
        }
    }
}

TEST_P(FieldShift, TimeLinesStayOneStepApartAsTheFieldMoves)
{
    const int orientation = GetParam();
    // Orientation 0: (100 - 2) / 8 = 12 pixels; orientation 1: (120 - 2) / 8 = 14.
    const int step = orientation == 0 ? 12 : 14;
    ASSERT_EQ(field.gStepLength(), step);
    // The full repaint draws 8 lines one step apart from the leading edge; they move
    // on with the field, and a new line follows every step.
    const auto expectedLines = [&](int moved) {
        std::set<int> out;
        for (int off = moved % step; off < (orientation == 0 ? 98 : 118) && off <= 7 * step + moved; off += step) {
            const int at = orientation == 0 ? 1 + off : 118 - off;
            out.insert(at);
        }
        return out;
    };
    for (int shifts : { 0, 1, 5, 11, 12, 13, 40 }) {
        SCOPED_TRACE(::testing::Message() << shifts << " shifts");
        TFieldPanel f;
        f.SetSize(QRect(0, 0, 120, 100));
        f.setgOrientation(orientation);
        f.RepaintField();
        for (int i = 0; i < shifts; ++i)
            f.ShiftField(1);
        // Sampled far from the labels: column 110 (orientation 0) or row 3 (1).
        const QImage img = f.FieldImage();
        std::set<int> got;
        const int n = orientation == 0 ? 99 : 119;
        for (int i = 1; i < n; ++i)
            if ((orientation == 0 ? img.pixelColor(110, i) : img.pixelColor(i, 3)) == kGrid)
                got.insert(i);
        EXPECT_EQ(got, expectedLines(shifts));
    }
}

INSTANTIATE_TEST_SUITE_P(BothOrientations, FieldShift, ::testing::Values(0, 1),
    [](const ::testing::TestParamInfo<int>& info) { return info.param == 0 ? "TimeDown" : "TimeLeft"; });

// ---- the chart ----

namespace {

using velomark::live::TChartPanel;

const QColor kTrend0(231, 76, 60); // palette entry 0
const QColor kTrend1(153, 255, 119); // palette entry 1

// A chart of `trends` trends 403 x 250 (orientation 0: strip 403 x 50 over a field
// 403 x 200), scale -99 .. 99 (ends -100 and 100, scale area x 1 .. 401).
struct ChartFixture {
    explicit ChartFixture(int trends, int orientation = 0)
    {
        chart.resize(403, 250);
        chart.setgCountOfTrends(trends);
        chart.setgOrientation(orientation);
        chart.SetScale(-99, 99, 0);
        chart.ShowChart();
        chart.CreateTrends();
    }
    // Time lines and labels drawn in no colour, so only trends show.
    void hideTimeLines()
    {
        chart.FieldPanel->FTimeLineColor = Qt::transparent;
        chart.FieldPanel->setgFontColor(Qt::transparent);
        chart.FieldPanel->RepaintField();
    }
    std::set<QPoint, bool (*)(const QPoint&, const QPoint&)> pixels(const QColor& c)
    {
        std::set<QPoint, bool (*)(const QPoint&, const QPoint&)> out(
            [](const QPoint& a, const QPoint& b) { return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y()); });
        const QImage img = chart.FieldPanel->FieldImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == c)
                    out.insert(QPoint(x, y));
        return out;
    }
    TChartPanel chart;
};

} // namespace

TEST(TrendChart, LinesStartWithTheThirdStoredValue)
{
    ChartFixture f(2);
    f.hideTimeLines();
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(::testing::Message() << n << " values");
        f.chart.AddTrendValue(0, 10.0f * n);
        f.chart.TimerTick();
        EXPECT_EQ(f.pixels(kTrend0).empty(), n < 3);
    }
    EXPECT_TRUE(f.pixels(kTrend1).empty()) << "a trend without values draws nothing";
}

TEST(TrendChart, ValuesOutsideTheScaleRunAlongItsEnds)
{
    // Scale area x 1 .. 401: -100 at x 1, 100 at x 401.
    const struct {
        float value;
        int x;
    } cases[] = { { 500.0f, 401 }, { 100.0f, 401 }, { -1e8f, 1 }, { -250.0f, 1 }, { 0.0f, 201 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "value " << c.value);
        ChartFixture f(1);
        f.hideTimeLines();
        for (int i = 0; i < 3; ++i)
            f.chart.AddTrendValue(0, c.value);
        f.chart.TimerTick();
        f.chart.TimerTick();
        // Two ticks: segments on rows 2 .. 3 and 3 .. 4, straight down at the value's x.
        const auto px = f.pixels(kTrend0);
        ASSERT_FALSE(px.empty());
        for (const QPoint& p : px)
            EXPECT_LE(std::abs(p.x() - c.x), 1) << p.x() << "," << p.y();
        EXPECT_TRUE(px.count(QPoint(c.x, 3)));
    }
}

TEST(TrendChart, ErroneousValuesDrawNoPointAndAreNotJoined)
{
    ChartFixture f(1);
    f.hideTimeLines();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // value arriving before the tick -> whether that tick draws
    const struct {
        float value;
        bool drawn;
    } steps[] = {
        { 10, false },
        { 20, false },
        { 30, true }, // the third value starts the line
        { nan, false }, // the newest is not a number
        { 40, false }, // the previous one is not a number
        { 50, true },
        { -1000000000.0f, false }, // the failed-measurement marker
        { 60, false },
        { 70, true },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message() << "value " << s.value);
        f.chart.AddTrendValue(0, s.value);
        f.chart.TimerTick();
        // What this tick drew has moved down by one: the only trend pixels on row 2.
        const auto px = f.pixels(kTrend0);
        std::size_t newest = 0;
        for (const QPoint& p : px)
            newest += p.y() <= 2 ? 1 : 0;
        EXPECT_EQ(newest > 0, s.drawn);
    }
}

TEST(TrendChart, ATickWithoutANewValueHoldsTheNewest)
{
    // Scale area x 1 .. 401: 0 at x 201, 50 at x 301.
    ChartFixture f(1);
    f.hideTimeLines();
    f.chart.AddTrendValue(0, 0);
    f.chart.AddTrendValue(0, 0);
    f.chart.AddTrendValue(0, 50);
    const auto columnsOfRow2 = [&] {
        std::set<int> xs;
        for (const QPoint& p : f.pixels(kTrend0))
            if (p.y() == 2)
                xs.insert(p.x());
        return xs;
    };
    f.chart.TimerTick(); // the change from 0 to 50
    ASSERT_FALSE(columnsOfRow2().empty());
    EXPECT_LE(*columnsOfRow2().begin(), 202);
    EXPECT_GE(*columnsOfRow2().rbegin(), 300);
    for (int held = 1; held <= 3; ++held) {
        SCOPED_TRACE(::testing::Message() << held << " ticks without a value");
        f.chart.TimerTick();
        const std::set<int> xs = columnsOfRow2();
        ASSERT_FALSE(xs.empty());
        EXPECT_GE(*xs.begin(), 299) << "the change is not drawn again";
        EXPECT_LE(*xs.rbegin(), 302);
    }
    f.chart.AddTrendValue(0, 0); // back to 0
    f.chart.TimerTick();
    EXPECT_LE(*columnsOfRow2().begin(), 202);
}

TEST(TrendChart, PointerOfANonNumberStaysAtTheFarEdgeForGood)
{
    ChartFixture f(2);
    f.chart.NewValue(0, 10);
    f.chart.NewValue(1, 10);
    EXPECT_FALSE(f.chart.ScalePanel->Trend(0)->gErrMode());
    f.chart.NewValue(0, std::numeric_limits<float>::quiet_NaN());
    f.chart.NewValue(0, 20);
    EXPECT_TRUE(f.chart.ScalePanel->Trend(0)->gErrMode());
    EXPECT_FALSE(f.chart.ScalePanel->Trend(1)->gErrMode());
    bool seen = false;
    for (const auto& p : f.chart.ScalePanel->Pointers()) {
        if (p.trend != 0)
            continue;
        seen = true;
        EXPECT_TRUE(p.errorMode);
    }
    EXPECT_TRUE(seen);
}

TEST(TrendChart, ShowChartPlacesScaleAndFieldForEachOrientation)
{
    const struct {
        int orientation;
        QRect scale, field;
    } cases[] = {
        { 0, QRect(0, 0, 403, 50), QRect(0, 50, 403, 200) },
        { 1, QRect(353, 0, 50, 250), QRect(0, 0, 353, 250) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation);
        ChartFixture f(2, c.orientation);
        EXPECT_EQ(f.chart.ScalePanel->geometry(), c.scale);
        EXPECT_EQ(f.chart.FieldPanel->geometry(), c.field);
        EXPECT_EQ(f.chart.ScalePanel->gOrientation(), c.orientation);
        EXPECT_EQ(f.chart.FieldPanel->gOrientation(), c.orientation);
        // The history holds the field's time axis + 10.
        EXPECT_EQ(f.chart.buffT->gMaxLength(), (c.orientation == 0 ? 200 : 353) + 10);
    }
}

TEST(TrendChart, AClickOnTheFieldSwitchesTheOrientation)
{
    ChartFixture f(2);
    f.chart.show();
    for (int expected : { 1, 0, 1 }) {
        SCOPED_TRACE(::testing::Message() << "to " << expected);
        QTest::mouseClick(f.chart.FieldPanel, Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(f.chart.gOrientation(), expected);
        EXPECT_EQ(f.chart.FieldPanel->gOrientation(), expected);
        EXPECT_EQ(f.chart.ScalePanel->gOrientation(), expected);
        EXPECT_EQ(f.chart.ScalePanel->geometry(), expected == 0 ? QRect(0, 0, 403, 50) : QRect(353, 0, 50, 250));
    }
    QTest::mouseClick(f.chart.FieldPanel, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(f.chart.gOrientation(), 1) << "only the left button switches";
}

TEST(TrendChart, ShrinkingTheChartKeepsTheNewestValues)
{
    ChartFixture f(1);
    for (int i = 1; i <= 300; ++i)
        f.chart.AddTrendValue(0, float(i));
    ASSERT_EQ(f.chart.buffT->gCount(0), 210);
    f.chart.SetSize(QRect(0, 0, 403, 150)); // field 100 high
    EXPECT_EQ(f.chart.buffT->gMaxLength(), 110);
    EXPECT_EQ(f.chart.buffT->gCount(0), 110);
    EXPECT_EQ(f.chart.buffT->GetValueByIndex(0, 0).Value, 300.0f);
    EXPECT_EQ(f.chart.buffT->GetValueByIndex(0, 109).Value, 191.0f);
}

TEST(TrendChart, AFullRepaintShowsWhatLiveDrawingShowed)
{
    // Values at another rate than the ticks: trend 0 gets one every third tick, trend 1
    // three per tick; the repainted field must look the same.
    for (int orientation : { 0, 1 }) {
        SCOPED_TRACE(::testing::Message() << "orientation " << orientation);
        ChartFixture f(2, orientation);
        f.hideTimeLines();
        for (int t = 0; t < 150; ++t) {
            if (t % 3 == 0)
                f.chart.AddTrendValue(0, float((t * 7) % 200 - 100));
            for (int i = 0; i < 3; ++i)
                f.chart.AddTrendValue(1, float(((t * 3 + i) * 11) % 180 - 90));
            f.chart.TimerTick();
        }
        const QImage live = f.chart.FieldPanel->FieldImage();
        f.chart.FieldPanel->RepaintField();
        EXPECT_TRUE(f.chart.FieldPanel->FieldImage() == live);
        // There and back again.
        f.chart.setgOrientation(1 - orientation);
        f.chart.setgOrientation(orientation);
        EXPECT_TRUE(f.chart.FieldPanel->FieldImage() == live);
    }
}

TEST(TrendChart, TheScreenShowsTheFieldAsItMoves)
{
    // The window's picture (what the platform scrolled and what was painted into it)
    // must match the field's own picture after every tick.
    for (int orientation : { 0, 1 }) {
        SCOPED_TRACE(::testing::Message() << "orientation " << orientation);
        ChartFixture f(3, orientation);
        f.chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.chart));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const int ticks = orientation == 0 ? 230 : 380; // across the ring's seam
        int mismatches = 0;
        for (int t = 0; t < ticks; ++t) {
            for (int k = 0; k < 3; ++k)
                f.chart.NewValue(k, float((t * (5 + k)) % 190 - 95));
            f.chart.TimerTick();
            if (t % 3 == 0) // some ticks are shown together, as when the loop is busy
                continue;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            const QRect r = f.chart.FieldPanel->geometry();
            const QImage screen = f.chart.screen()
                                      ->grabWindow(f.chart.winId(), r.x(), r.y(), r.width(), r.height())
                                      .toImage()
                                      .convertToFormat(QImage::Format_RGB32);
            if (screen != f.chart.FieldPanel->FieldImage() && mismatches++ < 3)
                ADD_FAILURE() << "the screen differs from the field after tick " << t;
        }
    }
}

TEST(TrendChart, TinyAndEmptySizesTickAndRepaint)
{
    const QSize sizes[] = { { 0, 0 }, { 1, 1 }, { 10, 10 }, { 49, 60 }, { 60, 49 }, { 52, 53 }, { 300, 55 } };
    for (int orientation : { 0, 1 }) {
        for (const QSize& s : sizes) {
            SCOPED_TRACE(
                ::testing::Message() << "orientation " << orientation << ", " << s.width() << " x " << s.height());
            velomark::live::TChartPanel chart;
            chart.SetSize(QRect(QPoint(0, 0), s));
            chart.setgCountOfTrends(2);
            chart.setgOrientation(orientation);
            chart.SetScale(-99, 99, 0);
            chart.ShowChart();
            chart.CreateTrends();
            for (int t = 0; t < 40; ++t) {
                chart.NewValue(0, float(t * 9 % 200 - 100));
                chart.NewValue(1, t % 4 == 0 ? std::numeric_limits<float>::quiet_NaN() : 500.0f);
                chart.TimerTick();
            }
            chart.SetSize(QRect(0, 0, s.width() + 7, s.height() + 3));
            chart.TimerTick();
            const QImage img = chart.FieldPanel->FieldImage();
            if (!chart.FieldPanel->size().isEmpty()) {
                EXPECT_EQ(img.size(), chart.FieldPanel->size());
            }
            EXPECT_EQ(chart.buffT->gMaxLength(),
                std::max(orientation == 0 ? chart.FieldPanel->height() : chart.FieldPanel->width(), 0) + 10);
        }
    }
}

TEST(TrendChart, ValuesAreStampedWithTheLocalTimeOfArrival)
{
    // Days since 1899-12-30 in local time, worked out from the calendar date and the
    // time of day; two values a little apart each fall between the clock's readings.
    const auto days = [](const QDateTime& t) {
        return double(QDate(1899, 12, 30).daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / 86400000.0;
    };
    ChartFixture f(2);
    for (int trend : { 0, 1 }) {
        SCOPED_TRACE(trend);
        const double before = days(QDateTime::currentDateTime());
        f.chart.NewValue(trend, 1.5f);
        const double after = days(QDateTime::currentDateTime());
        const TTrendValue v = f.chart.buffT->GetValueByIndex(trend, 0);
        const double ms = 1.0 / 86400000.0;
        EXPECT_GE(v.DateTime, before - ms);
        EXPECT_LE(v.DateTime, after + ms);
        EXPECT_EQ(v.ErrorMark, 0);
        QTest::qWait(20);
    }
}
