// The value scales of the bar widget and the trend scale strip. Expected values are
// worked out by hand from the rules: base step by size class, ends moved onto a step
// (by tenths of it while an end moves by more than 10 % of the range), step doubled
// while labels stand closer than their minimum space.
#include "foundation/log.h"
#include "live/live_scales.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velomark::live;

namespace {

struct Expected {
    bool inverse;
    float kRound;
    float newMin;
    float newMax;
    int count;
};

void expectScale(const LiveScale& s, const Expected& e)
{
    EXPECT_EQ(s.inverse, e.inverse);
    EXPECT_FLOAT_EQ(s.kRound, e.kRound);
    EXPECT_FLOAT_EQ(s.newMin, e.newMin);
    EXPECT_FLOAT_EQ(s.newMax, e.newMax);
    EXPECT_FLOAT_EQ(s.range, std::fabs(e.newMax - e.newMin));
    EXPECT_EQ(s.countOfLabel, e.count);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(LiveScales, BaseStepsOfTheTwoScales)
{
    const struct {
        double size;
        float bar;
        float strip;
    } cases[] = {
        { 0, 0.5f, 0.5f },
        { 10, 0.5f, 0.5f },
        { 11, 5, 5 },
        { 100, 5, 5 },
        { 101, 50, 10 }, // the strip alone has the step 10
        { 150, 50, 10 },
        { 200, 50, 10 },
        { 201, 50, 50 },
        { 1000, 50, 50 },
        { 1001, 500, 500 },
        { 10000, 500, 500 },
        { 10001, 5000, 5000 }, // the series goes on above 10000
        { 100000, 5000, 5000 },
        { 100001, 50000, 50000 },
        { 2.5e6, 500000, 500000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_FLOAT_EQ(barBaseStep(c.size), c.bar);
        EXPECT_FLOAT_EQ(stripBaseStep(c.size), c.strip);
    }
}

TEST(LiveScales, BarScaleTable)
{
    const struct {
        const char* what;
        float min, max;
        int height;
        Expected e;
    } cases[] = {
        // step 5 gives 20 labels 15 px apart: doubled to 10 labels 30 px apart
        { "0..100 at 300", 0, 100, 300, { false, 10, 0, 100, 10 } },
        { "inverted 100..0", 100, 0, 300, { true, 10, 100, 0, 10 } },
        // 299 px: 10 labels round to 30 px (29.9), still enough
        { "0..100 at 299", 0, 100, 299, { false, 10, 0, 100, 10 } },
        // 294 px: 29.4 px per label rounds to 29: doubled again
        { "0..100 at 294", 0, 100, 294, { false, 20, 0, 100, 5 } },
        // the larger absolute value 99 chooses step 5; ends -100 and 100 (1 of 198 each)
        { "-99..99", -99, 99, 300, { false, 20, -100, 100, 10 } },
        // moving 3 down to 0 would be 17 % of the range: the lower end is refined to 0.5
        { "3..20", 3, 20, 300, { false, 5, 3, 20, 3 } },
        { "0..10", 0, 10, 300, { false, 1, 0, 10, 10 } },
        // the larger absolute value 150 gives step 50 (the strip would take 10)
        { "0..150", 0, 150, 300, { false, 50, 0, 150, 3 } },
        { "-7..-2", -7, -2, 300, { false, 0.5f, -7, -2, 10 } },
        // above 10000 the step goes on as 5000 instead of staying unset
        { "0..50000", 0, 50000, 300, { false, 5000, 0, 50000, 10 } },
        { "0..200000", 0, 200000, 300, { false, 50000, 0, 200000, 4 } },
        // a scale only 20 px high: the count stops at 1 (step 80: 100 / 80 is one whole step)
        { "0..100 at 20", 0, 100, 20, { false, 80, 0, 100, 1 } },
        { "0..100 at 0", 0, 100, 0, { false, 80, 0, 100, 1 } },
        { "equal ends", 5, 5, 300, { true, 0.5f, 5, 5, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectScale(barScaleFieldsCalc(c.min, c.max, c.height), c.e);
    }
}

TEST(LiveScales, StripScaleTable)
{
    const struct {
        const char* what;
        double min, max;
        int orientation, width, height;
        Expected e;
    } cases[] = {
        // span 198: step 10, ends -100 and 100; 20 steps need 990 px at 50 px each
        { "-99..99 at 990", -99, 99, 0, 990, 48, { false, 10, -100, 100, 20 } },
        { "-99..99 at 1200", -99, 99, 0, 1200, 48, { false, 10, -100, 100, 20 } },
        { "-99..99 at 989", -99, 99, 0, 989, 48, { false, 20, -100, 100, 10 } },
        { "-99..99 at 400", -99, 99, 0, 400, 48, { false, 40, -100, 100, 5 } },
        // vertical: 25 px per label; 490 / 20 = 24.5 rounds to 24 (halves to even)
        { "vertical at 500", -99, 99, 1, 47, 500, { false, 10, -100, 100, 20 } },
        { "vertical at 490", -99, 99, 1, 47, 490, { false, 20, -100, 100, 10 } },
        { "0..150", 0, 150, 0, 1000, 48, { false, 10, 0, 150, 15 } },
        { "inverted 100..0", 100, 0, 0, 1000, 48, { true, 5, 100, 0, 20 } },
        { "0..50000", 0, 50000, 0, 1000, 48, { false, 5000, 0, 50000, 10 } },
        { "3..20", 3, 20, 0, 1000, 48, { false, 5, 3, 20, 3 } },
        { "0..100 at 30 px", 0, 100, 0, 30, 48, { false, 80, 0, 100, 1 } },
        { "equal ends", -4, -4, 0, 1000, 48, { true, 0.5f, -4, -4, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectScale(stripScaleCalc(c.min, c.max, c.orientation, c.width, c.height), c.e);
    }
}

// An end may move by at most 10 % of the range: moved by exactly a tenth (or by a share
// that truncates to 10 %) it stays on the step; by 11 % it is refined onto a tenth of it.
TEST(LiveScales, EndMovedByATenthOfTheRangeStaysOnTheStep)
{
    const struct {
        const char* what;
        float min, max;
        Expected e;
    } bars[] = {
        // the larger value 110 gives step 50; 10 down to 0 is 10 of 100: it stays. 110 up
        // to 150 would be 40 %: onto step 5, where 110 already lies.
        { "bar 10..110", 10, 110, { false, 50, 0, 110, 2 } },
        // 11 down to 0 is 11 %: onto step 5, 10 (1 %); 111 onto 115 (4 %)
        { "bar 11..111", 11, 111, { false, 50, 10, 115, 2 } },
    };
    for (const auto& c : bars) {
        SCOPED_TRACE(c.what);
        expectScale(barScaleFieldsCalc(c.min, c.max, 300), c.e);
    }
    const struct {
        const char* what;
        double min, max;
        Expected e;
    } strips[] = {
        // span 300 gives step 50; 30 down to 0 is 30 of 300, 10 %: it stays; 330 up to
        // 350 is 6 %. 350 / 50 = 7 labels, 143 px apart.
        { "strip 30..330", 30, 330, { false, 50, 0, 350, 7 } },
        // 31 of 300 is 10.33 %, truncated to 10: it stays
        { "strip 31..331", 31, 331, { false, 50, 0, 350, 7 } },
        // 33 of 300 is 11 %: onto step 5, 30; the range 320 holds 6 whole steps
        { "strip 33..333", 33, 333, { false, 50, 30, 350, 6 } },
    };
    for (const auto& c : strips) {
        SCOPED_TRACE(c.what);
        expectScale(stripScaleCalc(c.min, c.max, 0, 1000, 48), c.e);
    }
}

TEST(LiveScales, UnusableEndsFinish)
{
    const struct {
        const char* what;
        float min, max;
    } cases[] = {
        { "NaN minimum", kNaN, 100 },
        { "NaN maximum", 0, kNaN },
        { "infinite maximum", 0, std::numeric_limits<float>::infinity() },
        { "huge", -3e38f, 3e38f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LiveScale b = barScaleFieldsCalc(c.min, c.max, 300);
        const LiveScale s = stripScaleCalc(c.min, c.max, 0, 1000, 48);
        EXPECT_GE(b.countOfLabel, 0);
        EXPECT_LE(b.countOfLabel, 300);
        EXPECT_GE(s.countOfLabel, 0);
        EXPECT_LE(s.countOfLabel, 1000);
        if (std::isnan(c.min) || std::isnan(c.max)) {
            EXPECT_EQ(b.countOfLabel, 0);
            EXPECT_TRUE(scaleLabels(c.min, b, true).empty());
        }
    }
}

TEST(LiveScales, LabelsPositionsAndTexts)
{
    velomark::test::LocaleGuard locale(QStringLiteral("C"));
    struct Label {
        double percent;
        const char* text;
    };
    const struct {
        const char* what;
        LiveScale scale;
        double min;
        bool whole;
        std::vector<Label> labels;
    } cases[] = {
        { "bar 0..100", barScaleFieldsCalc(0, 100, 300), 0, true,
            { { 10, "10" }, { 20, "20" }, { 30, "30" }, { 40, "40" }, { 50, "50" }, { 60, "60" }, { 70, "70" },
                { 80, "80" }, { 90, "90" }, { 100, "100" } } },
        // inverted: the scale starts at 100, so the first label step from there is 90
        { "bar 100..0", barScaleFieldsCalc(100, 0, 300), 100, true,
            { { 10, "90" }, { 20, "80" }, { 30, "70" }, { 40, "60" }, { 50, "50" }, { 60, "40" }, { 70, "30" },
                { 80, "20" }, { 90, "10" }, { 100, "0" } } },
        // labels 5, 10, 15 on 3..20: (5 - 3) / 17 = 11.76 %, 41.18 %, 70.59 %
        { "bar 3..20", barScaleFieldsCalc(3, 20, 300), 3, true, { { 12, "5" }, { 41, "10" }, { 71, "15" } } },
        { "strip 3..20", stripScaleCalc(3, 20, 0, 1000, 48), 3, false,
            { { 200.0 / 17, "5" }, { 700.0 / 17, "10" }, { 1200.0 / 17, "15" } } },
        // step 40 from -100: the labels are the multiples of 40 (-80 at 10 %)
        { "strip -99..99 at 400", stripScaleCalc(-99, 99, 0, 400, 48), -99, false,
            { { 10, "-80" }, { 30, "-40" }, { 50, "0" }, { 70, "40" }, { 90, "80" } } },
        { "bar 0..1.5", barScaleFieldsCalc(0, 1.5f, 300), 0, true, { { 33, "0.5" }, { 67, "1" }, { 100, "1.5" } } },
        // the whole range is shorter than one step: no label beyond the end
        { "bar 0..0.4", barScaleFieldsCalc(0, 0.4f, 300), 0, true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto labels = scaleLabels(c.min, c.scale, c.whole);
        ASSERT_EQ(labels.size(), c.labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(labels[i].percent, c.labels[i].percent, 1e-4);
            EXPECT_EQ(labels[i].text, QString::fromUtf8(c.labels[i].text));
        }
    }
    velomark::test::LocaleGuard russian(QStringLiteral("ru_RU"));
    EXPECT_EQ(scaleLabels(0, barScaleFieldsCalc(0, 1.5f, 300), true).at(0).text, QStringLiteral("0,5"));
}

TEST(LiveScales, StripMinus99To99HasTwentyLabelsEvery5Percent)
{
    const LiveScale s = stripScaleCalc(-99, 99, 0, 1000, 48);
    const auto labels = scaleLabels(-99, s, false);
    ASSERT_EQ(labels.size(), 20u);
    for (int j = 1; j <= 20; ++j) {
        SCOPED_TRACE(j);
        EXPECT_NEAR(labels[j - 1].percent, 5.0 * j, 1e-9);
        EXPECT_FLOAT_EQ(labels[j - 1].value, -100.0f + 10.0f * j);
    }
}

TEST(LiveScales, ValueOnTheScale)
{
    const LiveScale up = barScaleFieldsCalc(0, 100, 300);
    const LiveScale down = barScaleFieldsCalc(100, 0, 300);
    const LiveScale refined = barScaleFieldsCalc(3, 20, 300);
    const struct {
        const char* what;
        const LiveScale& scale;
        float value;
        double percent; // NaN: no place
        float limited;
    } cases[] = {
        { "middle", up, 50, 50, 50 },
        { "third", up, 33.3f, 33, 33.3f },
        { "half percent to even", up, 12.5f, 12, 12.5f },
        { "above the maximum", up, 150, 100, 100 },
        { "below the minimum", up, -5, 0, 0 },
        { "not a number", up, kNaN, kNaN, kNaN },
        // inverted: the scale starts at 100
        { "inverted 90", down, 90, 10, 90 },
        { "inverted above", down, 120, 0, 100 },
        { "inverted below", down, -3, 100, 0 },
        { "refined ends", refined, 11.5f, 50, 11.5f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float limited = 0;
        const double p = valuePercent(c.value, c.scale, &limited);
        if (std::isnan(c.percent)) {
            EXPECT_TRUE(std::isnan(p));
            EXPECT_TRUE(std::isnan(limited));
        } else {
            EXPECT_DOUBLE_EQ(p, c.percent);
            EXPECT_FLOAT_EQ(limited, c.limited);
        }
    }
    EXPECT_TRUE(std::isnan(valuePercent(5, barScaleFieldsCalc(5, 5, 300))));
}

TEST(LiveScales, BarLayoutTable)
{
    const struct {
        int width, height, dcPart, marginTop, marginBottom;
        int dcHeight, scaleLeft, scaleTop, scaleWidth, scaleHeight, diagramTop, diagramHeight;
    } cases[] = {
        // created size: indicator 20 % of 550 = 110, + 1
        { 120, 550, 20, 15, 18, 111, 42, 127, 36, 405, 112, 437 },
        // 115 * 0.35 = 40.25; 115 * 0.3 = 34.5 rounds to 34 (halves to even)
        { 115, 300, 20, 15, 18, 61, 40, 77, 34, 205, 62, 237 },
        // 125 * 0.35 = 43.75; 125 * 0.3 = 37.5 rounds to 38; 25 % of 10 = 2.5 rounds to 2
        { 125, 10, 25, 15, 18, 3, 44, 19, 38, 0, 4, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const BarLayout l = barLayout(c.width, c.height, c.dcPart, c.marginTop, c.marginBottom, QStringLiteral("T1"));
        EXPECT_EQ(l.indicator, QRect(1, 1, c.width - 2, c.dcHeight));
        EXPECT_EQ(l.scaleLeft, c.scaleLeft);
        EXPECT_EQ(l.scaleTop, c.scaleTop);
        EXPECT_EQ(l.scaleWidth, c.scaleWidth);
        EXPECT_EQ(l.scaleHeight, c.scaleHeight);
        EXPECT_EQ(l.diagramRect, QRect(1, c.diagramTop, c.width - 2, c.diagramHeight));
    }
}

// An indicator lower than its texts need grows to that height while the widget has
// room for it above the two margins (need + 15 + 18 + 1 <= height); the scale below
// follows it.
TEST(LiveScales, BarLayoutIndicatorHoldsItsTexts)
{
    const struct {
        int height, minIndicator;
        int dcHeight, scaleTop, scaleHeight;
    } cases[] = {
        // 20 % of 138 = 27.6 -> 28, + 1 = 29, raised to 43: scale 138 - 43 - 34 = 61
        { 138, 43, 43, 59, 61 },
        // the share is already higher than the need: unchanged
        { 550, 43, 111, 127, 405 },
        { 138, 29, 29, 45, 75 },
        // 43 + 34 = 77 > 60: no room, the share stays (20 % of 60 = 12, + 1)
        { 60, 43, 13, 29, 13 },
        // exactly the room: 77
        { 77, 43, 43, 59, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const BarLayout l = barLayout(120, c.height, 20, 15, 18, QStringLiteral("T1"), c.minIndicator);
        EXPECT_EQ(l.indicator, QRect(1, 1, 118, c.dcHeight));
        EXPECT_EQ(l.scaleTop, c.scaleTop);
        EXPECT_EQ(l.scaleHeight, c.scaleHeight);
        EXPECT_EQ(l.diagramRect.top(), c.dcHeight + 1);
    }
}

TEST(LiveScales, BarRectangle)
{
    const BarLayout l = barLayout(120, 550, 20, 15, 18, QString());
    // scale from y 127, 405 px high: bottom edge 532; bar from x 45 up to the right line at 76
    const struct {
        double percent;
        QRect rect;
    } cases[] = {
        { 100, QRect(45, 127, 31, 405) },
        { 50, QRect(45, 330, 31, 202) }, // 202.5 rounds to 202
        { 10, QRect(45, 492, 31, 40) }, // 40.5 rounds to 40
        { 0, QRect() },
        { std::numeric_limits<double>::quiet_NaN(), QRect() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(barValueRect(l, c.percent), c.rect);
    }
}

TEST(LiveScales, StripScaleArea)
{
    EXPECT_EQ(stripScaleArea(0, 800, 50), QRect(1, 1, 797, 48));
    EXPECT_EQ(stripScaleArea(1, 50, 600), QRect(1, 1, 48, 597));
}

TEST(LiveScales, BarCalculationLogsItsSteps)
{
    velomark::test::LocaleGuard locale(QStringLiteral("C"));
    velomark::test::TempHome home;
    ASSERT_TRUE(velomark::test::writeFile(
        home.file(QStringLiteral("s_log.ini")), "level = 3\r\nrotate = 3\r\nmax_size = 1mb\r\n"));
    velomark::resetLogForTests();
    barLayout(120, 550, 20, 15, 18, QStringLiteral("Давление"));
    barScaleFieldsCalc(-7.5f, 2.25f, 300);
    barScaleFieldsCalc(100, 0, 300);
    const QStringList lines = velomark::test::logText(home.path()).split(QStringLiteral("\r\n"));
    velomark::resetLogForTests();
    const auto expectLine = [&](const char* unit, const char* routine, const QString& message) {
        const QString tail = QStringLiteral("[I] ") + QString::fromLatin1(unit).leftJustified(30) + QStringLiteral(": ")
            + QString::fromLatin1(routine).leftJustified(30) + QStringLiteral(": ") + message;
        int n = 0;
        for (const QString& line : lines)
            n += line.endsWith(tail) ? 1 : 0;
        EXPECT_GE(n, 1) << tail.toStdString();
    };
    expectLine("VidgetsDiagram", "ScaleCalc", QStringLiteral("Start for Давление"));
    expectLine("VidgetsDiagram", "ScaleCalc", QStringLiteral("FScaleLeft = 42"));
    expectLine("VidgetsDiagram", "ScaleCalc", QStringLiteral("FScaleTop = 127"));
    expectLine("VidgetsDiagram", "ScaleCalc", QStringLiteral("FScaleWidth = 36"));
    expectLine("VidgetsDiagram", "ScaleCalc", QStringLiteral("FScaleHeight = 405"));
    expectLine("VidgetsDiagram", "ScaleCalc", QStringLiteral("FDiagramRect.Top = 112"));
    expectLine("VidgetsDiagram", "ScaleCalc", QStringLiteral("FDiagramRect.Height = 437"));
    expectLine("VidgetDiagram", "ScaleFieldsCalc", QStringLiteral("ScaleFieldsCalc START"));
    expectLine("VidgetDiagram", "ScaleFieldsCalc", QStringLiteral("FInverseTF := false"));
    expectLine("VidgetDiagram", "ScaleFieldsCalc", QStringLiteral("FInverseTF := true"));
    expectLine("VidgetDiagram", "ScaleFieldsCalc", QStringLiteral("lMaxRoundBits = 8")); // 7.5 to even
    expectLine("VidgetDiagram", "ScaleFieldsCalc", QStringLiteral("lRange = 9.75"));
    expectLine("VidgetDiagram", "ScaleFieldsCalc", QStringLiteral("lMaxRoundBits = 100"));
    expectLine("VidgetDiagram", "ScaleFieldsCalc", QStringLiteral("lRange = 100"));
}
