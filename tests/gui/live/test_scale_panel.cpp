// The trend chart's scale strip: the scale for its size and orientation, the label
// positions it hands to the chart, its ticks, and the trend pointers. Expected values
// are worked out by hand from the strip's rules (see each case).
//
// With VELOMARK_LIVE_PNG_DIR set, the rendered strips are also saved there as PNGs.
#include "foundation/measurement.h"
#include "live/scale_panel.h"
#include "support/test_support.h"
#include "toolkit/app_fonts.h"
#include "toolkit/color_map.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const QColor kBackground(44, 62, 80);
const QColor kScaleLine(236, 240, 241);
const float kNaN = std::numeric_limits<float>::quiet_NaN();

QImage render(QWidget& w, const char* pngName = nullptr)
{
    QImage img(w.size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    w.render(&img);
    const QByteArray dir = qgetenv("VELOMARK_LIVE_PNG_DIR");
    if (pngName && !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        img.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(pngName));
    }
    return img;
}

QColor at(const QImage& img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

QColor palette(int i)
{
    return velomark::ui::toQColor(TColorMap().GetColorByIndex(i));
}

class ScalePanel : public ::testing::Test {
protected:
    void SetUp() override { velomark::ui::registerProgramFonts(); }
    velomark::test::LocaleGuard locale { QStringLiteral("C") };
};

} // namespace

TEST_F(ScalePanel, CreatedHiddenWithItsDefaults)
{
    TScalePanel s;
    EXPECT_TRUE(s.isHidden());
    EXPECT_EQ(s.gPanelType(), ptScale);
    EXPECT_EQ(s.gOrientation(), 0);
    EXPECT_DOUBLE_EQ(s.gminOfScale(), -99.0);
    EXPECT_DOUBLE_EQ(s.gmaxOfScale(), 99.0);
    EXPECT_EQ(s.gPointPos(), 2);
    EXPECT_EQ(s.gCountOfBits(), 4);
    EXPECT_EQ(s.gColor(), kBackground);
    EXPECT_TRUE(s.gBorderOn());
    EXPECT_EQ(s.gBorderColor(), QColor(Qt::white));
    EXPECT_EQ(s.gCountOfTrends(), 0);
}

TEST_F(ScalePanel, ScaleFollowsSizeAndOrientation)
{
    // -99..99: step 10 and ends -100, 100 when 20 labels get 50 px (horizontal) or 25 px
    // (vertical) each; the scale area is width - 3 (horizontal) or height - 3 (vertical).
    const struct {
        int orientation, width, height;
        float kRound;
        int count;
        QRect area;
    } cases[] = {
        { 0, 993, 50, 10, 20, QRect(1, 1, 990, 48) }, { 0, 992, 50, 20, 10, QRect(1, 1, 989, 48) },
        { 0, 403, 50, 40, 5, QRect(1, 1, 400, 48) }, { 1, 50, 503, 10, 20, QRect(1, 1, 48, 500) },
        { 1, 50, 493, 20, 10, QRect(1, 1, 48, 490) }, // 24.5 px rounds to 24
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << " " << c.width << "x" << c.height);
        TScalePanel s;
        s.setgOrientation(c.orientation);
        s.resize(c.width, c.height);
        s.ResizeScale();
        EXPECT_FLOAT_EQ(s.gkRound(), c.kRound);
        EXPECT_EQ(s.gCountOfLabel(), c.count);
        EXPECT_FLOAT_EQ(s.gNewMin(), -100);
        EXPECT_FLOAT_EQ(s.gNewMax(), 100);
        EXPECT_FLOAT_EQ(s.gRange(), 200);
        EXPECT_FALSE(s.gInverseTF());
        EXPECT_EQ(QRect(s.gScaleLeft(), s.gScaleTop(), s.gScaleWidth(), s.gScaleHeight()), c.area);
    }
}

TEST_F(ScalePanel, LabelPositionsHandedToTheChart)
{
    // Horizontal 400 px from x 1, step 40: labels -80, -40, 0, 40, 80 at 10, 30, 50, 70,
    // 90 % -> x = rounded(400 p / 100) + 1; the last label gets no item. y is the strip's
    // height. Vertical 400 px from y 1 (bottom 401), step 20: labels every 10 %, y = 401 - 40 j.
    const struct {
        int orientation, width, height;
        const char* strXY;
        const char* png;
    } cases[] = {
        { 0, 403, 50, "41!50|121!50|201!50|281!50", "strip_horizontal.png" },
        { 1, 50, 403, "1!361|1!321|1!281|1!241|1!201|1!161|1!121|1!81|1!41", "strip_vertical.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        TScalePanel s;
        s.setgOrientation(c.orientation);
        s.resize(c.width, c.height);
        s.CreateTrends(3);
        s.SetCurrentValue(0, 12.5f);
        s.SetCurrentValue(1, -60);
        s.SetCurrentValue(2, 75);
        int raised = 0;
        QString seen;
        s.FonChangeFkRound = [&](QObject* sender) {
            ++raised;
            EXPECT_EQ(sender, &s);
            seen = s.gStrXY();
        };
        EXPECT_EQ(s.ScaleMarks().strXY, QString::fromLatin1(c.strXY));
        render(s, c.png);
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(seen, QString::fromLatin1(c.strXY)); // already there when the event comes
        EXPECT_EQ(s.gStrXY(), QString::fromLatin1(c.strXY));
    }
}

TEST_F(ScalePanel, TicksOfAHorizontalStrip)
{
    TScalePanel s;
    s.resize(403, 50);
    const QImage img = render(s);
    // 80 px per step in ten parts of 8: before each label four short ticks (8 px), a
    // middle one (10 px), four short ones; the label's own tick is 12 px. Ticks rise from
    // the bottom edge (y 49).
    const struct {
        int x;
        int length;
    } ticks[] = {
        { 121, 12 }, // label 2
        { 113, 8 }, { 81, 10 }, // middle of the step before label 2
        { 89, 8 }, { 41, 12 }, // label 1
        { 1, 10 }, // the middle tick before label 1 falls on the scale's start
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.x);
        EXPECT_EQ(at(img, t.x, 49 - t.length + 1), kScaleLine);
        EXPECT_NE(at(img, t.x, 49 - t.length), kScaleLine);
    }
    // between ticks: nothing
    EXPECT_EQ(at(img, 117, 45), kBackground);
}

TEST_F(ScalePanel, TicksOfAVerticalStrip)
{
    TScalePanel s;
    s.setgOrientation(1);
    s.resize(50, 403);
    const QImage img = render(s);
    // 40 px per step in ten parts of 4, going down from each label; ticks run right from x 1.
    const struct {
        int y;
        int length;
    } ticks[] = {
        { 361, 12 }, // label 1
        { 365, 8 },
        { 381, 10 }, // the middle one
        { 321, 12 }, // label 2
        { 337, 8 },
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.y);
        EXPECT_EQ(at(img, 1 + t.length - 1, t.y), kScaleLine);
        EXPECT_NE(at(img, 1 + t.length, t.y), kScaleLine);
    }
}

TEST_F(ScalePanel, EqualValuesShowOneFlagAndStripsFurtherOut)
{
    // Horizontal strip 400 px from x 1, scale -100..100: 0 is 50 % -> x 201; the flag is
    // 21 wide from 10 px before the point, 26 deep from the bottom edge (y 48): the number
    // box 22 deep, the coloured strip 4 deep beyond it.
    TScalePanel s;
    s.resize(403, 50);
    s.CreateTrends(4);
    s.SetCurrentValue(0, 0);
    s.SetCurrentValue(1, 0.4f); // still 50 %
    s.SetCurrentValue(2, 50); // 75 % -> x 301
    s.SetCurrentValue(3, 0);
    const auto pointers = s.Pointers();
    ASSERT_EQ(pointers.size(), 4u);
    const struct {
        QPoint point;
        bool full;
        QRect box, strip;
    } expected[] = {
        { QPoint(201, 48), true, QRect(191, 27, 21, 22), QRect(191, 23, 21, 4) },
        { QPoint(201, 48), false, QRect(), QRect(191, 18, 21, 4) },
        { QPoint(301, 48), true, QRect(291, 27, 21, 22), QRect(291, 23, 21, 4) },
        { QPoint(201, 48), false, QRect(), QRect(191, 13, 21, 4) },
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& p = pointers[std::size_t(i)];
        EXPECT_EQ(p.trend, i);
        EXPECT_EQ(p.point, expected[i].point);
        EXPECT_EQ(p.fullFlag, expected[i].full);
        EXPECT_EQ(p.box, expected[i].box);
        EXPECT_EQ(p.strip, expected[i].strip);
        EXPECT_FALSE(p.errorMode);
    }
    const QImage img = render(s, "strip_pointers.png");
    EXPECT_EQ(at(img, 201, 24), palette(0)); // trend 1's strip on its flag
    EXPECT_EQ(at(img, 201, 19), palette(1)); // trend 2: only its strip, 5 px further out
    EXPECT_EQ(at(img, 201, 14), palette(3)); // trend 4: 10 px further out
    EXPECT_EQ(at(img, 301, 24), palette(2));
    EXPECT_EQ(at(img, 191, 40), QColor(Qt::white)); // the flag's outline
}

TEST_F(ScalePanel, PointerNearTheEnds)
{
    TScalePanel s;
    s.resize(403, 50);
    s.CreateTrends(2);
    s.SetCurrentValue(0, 99.5f); // 99.75 % -> 100 % -> x 401: closer than 10 px to the end
    s.SetCurrentValue(1, -150); // below the scale: its start, x 1; the flag starts at 0, not before
    const auto p = s.Pointers();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].point, QPoint(401, 48));
    EXPECT_EQ(p[0].box.left(), 401 - 21);
    EXPECT_EQ(p[1].point, QPoint(1, 48));
    EXPECT_EQ(p[1].box.left(), 0);
}

TEST_F(ScalePanel, NotANumberSendsThePointerToTheFarEdgeForGood)
{
    const struct {
        int orientation, width, height;
        float bad;
        QPoint before, after, later; // the point at 0, after the bad value, after 50 again
    } cases[] = {
        // horizontal: the far edge is the top (y 1); vertical: the right (x 48)
        { 0, 403, 50, kNaN, QPoint(201, 48), QPoint(201, 1), QPoint(301, 1) },
        { 1, 50, 403, kNaN, QPoint(2, 201), QPoint(48, 201), QPoint(48, 101) },
        { 0, 403, 50, float(velomark::kFailedMeasurement), QPoint(201, 48), QPoint(201, 1), QPoint(301, 1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        TScalePanel s;
        s.setgOrientation(c.orientation);
        s.resize(c.width, c.height);
        s.CreateTrends(1);
        s.SetCurrentValue(0, 0);
        EXPECT_EQ(s.Pointers().at(0).point, c.before);
        s.SetCurrentValue(0, c.bad);
        const auto p = s.Pointers().at(0);
        EXPECT_TRUE(p.errorMode);
        EXPECT_EQ(p.point, c.after);
        EXPECT_TRUE(s.Trend(0)->gErrMode());
        s.SetCurrentValue(0, 50);
        const auto q = s.Pointers().at(0);
        EXPECT_TRUE(q.errorMode);
        EXPECT_EQ(q.point, c.later);
        if (c.orientation == 0) {
            // the flag against the top: its strip outermost
            EXPECT_EQ(q.strip, QRect(291, 1, 21, 4));
            EXPECT_EQ(q.box, QRect(291, 5, 21, 22));
            const QImage img = render(s, "strip_nan.png");
            EXPECT_EQ(at(img, 301, 2), palette(0));
        } else {
            // 30 deep from the right edge (x 49 is the first pixel outside the scale)
            EXPECT_EQ(q.strip, QRect(44, 91, 5, 19));
            EXPECT_EQ(q.box, QRect(19, 91, 25, 19));
        }
    }
}

TEST_F(ScalePanel, ErrorPointerKeepsItsShareThroughAResize)
{
    TScalePanel s;
    s.resize(403, 50);
    s.CreateTrends(1);
    s.SetCurrentValue(0, 0); // 50 %
    s.Pointers();
    s.SetCurrentValue(0, kNaN);
    EXPECT_EQ(s.Pointers().at(0).point, QPoint(201, 1));
    s.resize(803, 50); // 800 px: 50 % is x 401
    EXPECT_EQ(s.Pointers().at(0).point, QPoint(401, 1));
    // a trend whose first value is not a number starts at the scale's start
    TScalePanel t;
    t.resize(403, 50);
    t.CreateTrends(1);
    t.SetCurrentValue(0, kNaN);
    EXPECT_EQ(t.Pointers().at(0).point, QPoint(1, 1));
}

TEST_F(ScalePanel, BadValueBetweenTwoFramesStillCounts)
{
    TScalePanel s;
    s.resize(403, 50);
    s.CreateTrends(1);
    s.SetCurrentValue(0, kNaN);
    s.SetCurrentValue(0, 10); // no drawing in between
    EXPECT_TRUE(s.Pointers().at(0).errorMode);
}

TEST_F(ScalePanel, TrendsWithoutValuesHaveNoPointer)
{
    TScalePanel s;
    s.resize(403, 50);
    s.CreateTrends(3);
    EXPECT_TRUE(s.Pointers().empty());
    EXPECT_FALSE(s.SetCurrentValue(3, 1));
    EXPECT_FALSE(s.SetCurrentValue(-1, 1));
    s.SetCurrentValue(2, 1);
    const auto p = s.Pointers();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].trend, 2);
    // pens: palette colour of the index, number index + 1, the strip's orientation
    EXPECT_EQ(s.Trend(2)->gColor(), palette(2));
    EXPECT_EQ(s.Trend(2)->gText(), QStringLiteral("3"));
    s.setgOrientation(1);
    EXPECT_EQ(s.Trend(2)->gOrientation(), 1);
    s.DestroyTrends();
    EXPECT_EQ(s.gCountOfTrends(), 0);
    EXPECT_EQ(s.Trend(0), nullptr);
}

TEST_F(ScalePanel, ScaleAbove10000AndTooShortStrips)
{
    TScalePanel s;
    s.setgminOfScale(0);
    s.setgmaxOfScale(50000);
    s.resize(1003, 50);
    s.ResizeScale();
    EXPECT_FLOAT_EQ(s.gkRound(), 5000);
    EXPECT_EQ(s.gCountOfLabel(), 10);
    // a strip far too short for even two labels keeps one
    s.resize(40, 50);
    s.ResizeScale();
    EXPECT_EQ(s.gCountOfLabel(), 1);
    const QImage img = render(s);
    EXPECT_EQ(img.size(), QSize(40, 50));
}

TEST_F(ScalePanel, LabelTextsNeverRunIntoTheEndValues)
{
    const auto texts = [](const std::vector<QString>& v) {
        QStringList l;
        for (const QString& s : v)
            l << s;
        return l.join(QLatin1Char(' '));
    };
    // 400 px: -80 stands 40 px from the strip's start, where "-100" is written: left out
    TScalePanel narrow;
    narrow.resize(403, 50);
    render(narrow);
    EXPECT_EQ(texts(narrow.WrittenTexts()), QStringLiteral("-100 100 -40 0 40"));
    // 990 px: every label but the last (which is the end value itself)
    TScalePanel wide;
    wide.resize(993, 50);
    render(wide);
    EXPECT_EQ(texts(wide.WrittenTexts()),
        QStringLiteral("-100 100 -90 -80 -70 -60 -50 -40 -30 -20 -10 0 10 20 30 40 50 60 70 80 90"));
    TScalePanel vertical;
    vertical.setgOrientation(1);
    vertical.resize(50, 403);
    render(vertical);
    EXPECT_EQ(texts(vertical.WrittenTexts()), QStringLiteral("100 -100 -80 -60 -40 -20 0 20 40 60 80"));
}

TEST_F(ScalePanel, UnusableScalesDrawWithoutLabels)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        double min, max;
    } cases[] = {
        { "not a number", std::nan(""), 100 },
        { "infinite", 0, inf },
        { "equal ends", 7, 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int orientation : { 0, 1 }) {
            TScalePanel s;
            s.setgOrientation(orientation);
            s.setgminOfScale(c.min);
            s.setgmaxOfScale(c.max);
            s.resize(orientation == 0 ? 403 : 50, orientation == 0 ? 50 : 403);
            s.CreateTrends(2);
            s.SetCurrentValue(0, 5);
            s.SetCurrentValue(1, kNaN);
            render(s);
            EXPECT_EQ(s.gCountOfLabel(), 0);
            EXPECT_EQ(s.gStrXY(), QString());
            EXPECT_EQ(s.Pointers().size(), 2u);
        }
    }
}

TEST_F(ScalePanel, RepaintsAfterEveryChangeLookLikeAFreshStrip)
{
    // The strip keeps its scale picture between repaints: whatever changed since must
    // show exactly as on a strip made with the final settings at once.
    struct Settings {
        int orientation = 0;
        QSize size { 600, 50 };
        double min = -99, max = 99;
        QColor color = kBackground;
        QColor border = Qt::white;
    };
    const auto apply = [](TScalePanel& s, const Settings& c) {
        s.setgOrientation(c.orientation);
        s.resize(c.size);
        s.setgminOfScale(c.min);
        s.setgmaxOfScale(c.max);
        s.setgColor(c.color);
        s.setgBorderColor(c.border);
    };
    const struct {
        const char* what;
        Settings settings;
    } steps[] = {
        { "wider", { 0, { 993, 50 } } },
        { "other scale", { 0, { 993, 50 }, 0, 1000 } },
        { "inverted scale", { 0, { 993, 50 }, 100, 0 } },
        { "vertical", { 1, { 50, 400 }, 100, 0 } },
        { "lower", { 1, { 50, 300 }, 100, 0 } },
        { "background", { 1, { 50, 300 }, 100, 0, QColor(10, 20, 30) } },
        { "frame", { 1, { 50, 300 }, 100, 0, QColor(10, 20, 30), QColor(255, 0, 0) } },
        { "horizontal again", { 0, { 600, 50 } } },
    };
    TScalePanel kept;
    apply(kept, Settings {});
    render(kept);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        apply(kept, step.settings);
        TScalePanel fresh;
        apply(fresh, step.settings);
        const QImage a = render(kept);
        const QImage b = render(fresh);
        EXPECT_EQ(a, b);
        EXPECT_EQ(kept.gStrXY(), fresh.gStrXY());
        EXPECT_EQ(kept.WrittenTexts(), fresh.WrittenTexts());
    }
}

TEST_F(ScalePanel, AMovedPointerLeavesTheScaleAsItWas)
{
    // Between two repaints only the pointers change: where a pointer stood, the scale
    // shows again as on a strip without trends.
    for (int orientation : { 0, 1 }) {
        SCOPED_TRACE(orientation);
        const QSize size = orientation == 0 ? QSize(603, 50) : QSize(50, 403);
        TScalePanel bare;
        bare.setgOrientation(orientation);
        bare.resize(size);
        TScalePanel s;
        s.setgOrientation(orientation);
        s.resize(size);
        s.CreateTrends(2);
        s.SetCurrentValue(0, -50);
        s.SetCurrentValue(1, 50);
        const QImage before = render(s);
        EXPECT_NE(before, render(bare));
        // Both pointers go to the same place at the scale's top end.
        s.SetCurrentValue(0, 100);
        s.SetCurrentValue(1, 100);
        const QImage after = render(s);
        const QImage scale = render(bare);
        const auto pointers = s.Pointers();
        ASSERT_EQ(pointers.size(), 2u);
        // Every pixel away from the flags at the top end is the bare scale's.
        QRect flags = pointers[0].box.united(pointers[0].strip).united(pointers[1].strip);
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (!flags.contains(x, y) && after.pixel(x, y) != scale.pixel(x, y))
                    ++differing;
        EXPECT_EQ(differing, 0);
        EXPECT_NE(before, after);
    }
}

TEST_F(ScalePanel, APointerShowsItsPensChangesAtTheNextRepaint)
{
    // A pen given another colour and number after its pointer was drawn, and the strip
    // turned and moved into error mode: each repaint looks as a fresh strip's would.
    const auto make = [](TScalePanel& s, int orientation) {
        s.setgOrientation(orientation);
        s.resize(orientation == 0 ? QSize(403, 50) : QSize(50, 403));
        s.CreateTrends(2);
        s.SetCurrentValue(0, 0);
        s.SetCurrentValue(1, 40);
    };
    const auto restyle = [](TScalePanel& s) {
        s.Trend(0)->setgColor(QColor(255, 0, 0));
        s.Trend(0)->setgText(QStringLiteral("47"));
    };
    TScalePanel kept;
    make(kept, 0);
    render(kept);
    restyle(kept);
    {
        TScalePanel fresh;
        make(fresh, 0);
        restyle(fresh);
        const QImage img = render(kept);
        EXPECT_EQ(img, render(fresh));
        EXPECT_EQ(at(img, 201, 24), QColor(255, 0, 0));
    }
    kept.setgOrientation(1);
    kept.resize(50, 403);
    kept.SetCurrentValue(1, kNaN);
    {
        TScalePanel fresh;
        make(fresh, 1);
        restyle(fresh);
        render(fresh); // its pointer at 40 drawn once, as the kept one was
        fresh.SetCurrentValue(1, kNaN);
        EXPECT_EQ(render(kept), render(fresh));
    }
}
