// The bar widget: its layout at the created size, the bar of a value limited to the
// scale's ends, the indicator's value text, the label ticks. Expected rectangles and
// texts are worked out by hand from the layout rules (see each case).
//
// With VELOMARK_LIVE_PNG_DIR set, the rendered widgets are also saved there as PNGs.
#include "foundation/app_locale.h"
#include "foundation/measurement.h"
#include "live/bar_diagram.h"
#include "support/test_support.h"
#include "toolkit/app_fonts.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const QColor kBackground(44, 62, 80);
const QColor kBar(153, 255, 119);
const QColor kScaleLine(236, 240, 241);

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

// A bar widget as the child panel sets it up: channel texts on the indicator, the scale.
struct Channel {
    const char* name = "Температура";
    const char* unit = "°C";
    float min = 0;
    float max = 100;
    int pointPos = 1;
};

void setUp(TVidgetDiagram& d, const Channel& c)
{
    d.cVidgetDC->setgName(QString::fromUtf8(c.name));
    d.cVidgetDC->setgUnit(QString::fromUtf8(c.unit));
    d.cVidgetDC->setgminOfScale(c.min);
    d.cVidgetDC->setgmaxOfScale(c.max);
    d.cVidgetDC->setgPointPos(c.pointPos);
    d.setgminOfScale(c.min);
    d.setgmaxOfScale(c.max);
    d.setgPointPos(c.pointPos);
    d.ResizeDiagram();
}

class BarDiagram : public ::testing::Test {
protected:
    void SetUp() override { velomark::ui::registerProgramFonts(); }
    velomark::test::LocaleGuard locale { QStringLiteral("C") };
};

} // namespace

TEST_F(BarDiagram, CreatedLook)
{
    TVidgetDiagram d;
    EXPECT_EQ(d.size(), QSize(120, 550));
    EXPECT_EQ(d.gPanelType(), ptDiagram);
    EXPECT_EQ(d.gDCPart(), 20);
    EXPECT_EQ(d.gMarginTop(), 15);
    EXPECT_EQ(d.gMarginBottom(), 18);
    EXPECT_EQ(d.gScaleColor(), kScaleLine);
    EXPECT_EQ(d.gValueDColor(), kBar);
    EXPECT_EQ(d.gColor(), kBackground);
    EXPECT_TRUE(d.gBorderOn());
    EXPECT_EQ(d.gBorderWidth(), 1);
    EXPECT_EQ(d.gBorderColor(), kScaleLine);
    EXPECT_FLOAT_EQ(d.gminOfScale(), 0);
    EXPECT_FLOAT_EQ(d.gmaxOfScale(), 100);
    EXPECT_EQ(d.gCountOfBits(), 4);
    EXPECT_EQ(d.gminLabelHeight(), 30);
    EXPECT_EQ(d.gLabelHeight(), 16);
    EXPECT_EQ(d.gminFontSize(), 6);
    EXPECT_EQ(d.gTextMargin(), 2);

    // The indicator: grey framed name plate, value and unit on the background, no frames.
    const TVidgetDC* dc = d.cVidgetDC;
    EXPECT_EQ(dc->gNamePanelPart(), 25);
    EXPECT_EQ(dc->gValuePanelPart(), 50);
    EXPECT_EQ(dc->gUnitPanelPart(), 25);
    EXPECT_EQ(dc->gUnitPosition(), 0);
    EXPECT_EQ(dc->gMargin(), 0);
    EXPECT_EQ(dc->cNamePanel->gColor(), QColor(189, 195, 199));
    EXPECT_TRUE(dc->cNamePanel->gBorderOn());
    EXPECT_EQ(dc->cNamePanel->gBorderType(), 0);
    for (const TMyPanel* plate : { dc->cValuePanel, dc->cUnitPanel }) {
        EXPECT_FALSE(plate->gBorderOn());
        EXPECT_EQ(plate->gColor(), dc->gColor());
        EXPECT_EQ(plate->gFontColor(), kBar);
    }
    EXPECT_EQ(dc->cValuePanel->gTextAlligment(), 2);
    EXPECT_EQ(dc->cValuePanel->gFontName(), QString::fromLatin1(velomark::ui::SevenSegmentFace));
    EXPECT_EQ(dc->cUnitPanel->gTextAlligment(), 0);
}

TEST_F(BarDiagram, LayoutAtTheCreatedSize)
{
    TVidgetDiagram d;
    setUp(d, Channel {});
    // indicator 20 % of 550 + 1 = 111 high; scale left 35 % of 120, 30 % wide, from 111 + 15 + 1
    EXPECT_EQ(d.cVidgetDC->geometry(), QRect(1, 1, 118, 111));
    EXPECT_EQ(d.gScaleLeft(), 42);
    EXPECT_EQ(d.gScaleTop(), 127);
    EXPECT_EQ(d.gScaleWidth(), 36);
    EXPECT_EQ(d.gScaleHeight(), 405); // 550 - 111 - 15 - 18 - 1
    EXPECT_EQ(d.gDiagramRect(), QRect(1, 112, 118, 437));
    // the indicator's plates: name 25 % of 111 (27.75), unit directly under it
    EXPECT_EQ(d.cVidgetDC->cNamePanel->geometry(), QRect(0, 0, 118, 28));
    EXPECT_EQ(d.cVidgetDC->cUnitPanel->geometry().top(), 28);
    EXPECT_EQ(d.cVidgetDC->cValuePanel->geometry().bottom(), 110);
    // 0..100 on 405 px: step 5 would give 20 px per label, 10 gives 40.5 -> 40
    EXPECT_FLOAT_EQ(d.gScale().kRound, 10);
    EXPECT_EQ(d.gScale().countOfLabel, 10);
}

TEST_F(BarDiagram, BarOfAValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Scale 127..532 (405 px), bar between x 45 and 75. Bar height = rounded(a x 405 / 100)
    // where a is the value's whole percentage of the scale.
    const struct {
        const char* what;
        Channel channel;
        float value;
        const char* text; // the indicator's value text
        float stored; // the value kept (limited)
        int barHeight; // 0: no bar
        const char* png;
    } cases[] = {
        { "half", {}, 50, "50.0", 50, 202, "bar_normal.png" }, // 202.5 -> 202
        { "a third", {}, 33.34f, "33.3", 33.34f, 134, nullptr }, // 33 % -> 133.65 -> 134
        { "above the maximum", {}, 150, "100.0", 100, 405, "bar_above.png" },
        { "below the minimum", {}, -20, "0.0", 0, 0, "bar_below.png" },
        { "not a number", {}, nan, "----", nan, 0, "bar_nan.png" },
        { "failed measurement", {}, float(velomark::kFailedMeasurement), "nan", float(velomark::kFailedMeasurement), 0,
            nullptr },
        // inverted 100..0: 90 is 10 % from the scale's start (100)
        { "inverted", { "Уровень", "%", 100, 0, 0 }, 90, "90", 90, 40, "bar_inverted.png" }, // 40.5 -> 40
        { "decimals", { "Давление", "МПа", -1, 1, 2 }, 0.5f, "0.50", 0.5f, 304, nullptr }, // 75 % -> 303.75
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVidgetDiagram d;
        setUp(d, c.channel);
        d.setgValueD(c.value);
        const QImage img = render(d, c.png);
        EXPECT_EQ(d.cVidgetDC->cValuePanel->gText(), QString::fromUtf8(c.text));
        if (std::isnan(c.stored))
            EXPECT_TRUE(std::isnan(d.gValueD()));
        else
            EXPECT_FLOAT_EQ(d.gValueD(), c.stored);
        const int bottom = 532; // first row below the bar
        if (c.barHeight == 0) {
            EXPECT_TRUE(d.gValueRect().isEmpty());
            for (int y : { 127, 300, 531 })
                EXPECT_EQ(at(img, 60, y), kBackground) << y;
            continue;
        }
        EXPECT_EQ(d.gValueRect(), QRect(45, bottom - c.barHeight, 31, c.barHeight));
        // filled from its top row to the scale's bottom, between the two scale lines
        for (int x : { 45, 60, 75 }) {
            EXPECT_EQ(at(img, x, bottom - c.barHeight), kBar) << x;
            EXPECT_EQ(at(img, x, bottom - 1), kBar) << x;
        }
        EXPECT_EQ(at(img, 44, bottom - 1), kBackground);
        EXPECT_EQ(at(img, 76, bottom - 1), kBackground);
        EXPECT_EQ(at(img, 60, bottom), kBackground);
        if (c.barHeight < 405) {
            EXPECT_EQ(at(img, 60, bottom - c.barHeight - 1), kBackground);
        }
    }
}

TEST_F(BarDiagram, ScaleLinesAndLabelTicks)
{
    TVidgetDiagram d;
    setUp(d, Channel {});
    const QImage img = render(d);
    // the scale's left line at x 42 from 127 to 532, the bar's right edge at 78
    for (int y : { 127, 300, 532 }) {
        EXPECT_EQ(at(img, 42, y), kScaleLine) << y;
        EXPECT_EQ(at(img, 78, y), kScaleLine) << y;
    }
    // 15 px ticks at the top and the bottom
    EXPECT_EQ(at(img, 28, 127), kScaleLine);
    EXPECT_EQ(at(img, 28, 532), kScaleLine);
    // ten labels, every 40 or 41 px up from the bottom: y = 532 - rounded(405 x 10j / 100)
    const auto marks = d.LabelMarks();
    ASSERT_EQ(marks.size(), 10u);
    const int ys[] = { 492, 451, 410, 370, 330, 289, 248, 208, 168, 127 };
    for (int j = 0; j < 10; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(marks[std::size_t(j)].y, ys[j]);
        EXPECT_EQ(marks[std::size_t(j)].text, QString::number((j + 1) * 10));
        EXPECT_EQ(at(img, 34, ys[j]), kScaleLine); // the 10 px tick
        EXPECT_EQ(at(img, 34, ys[j] + 2), kBackground);
    }
}

TEST_F(BarDiagram, NewScaleMovesTheValue)
{
    TVidgetDiagram d;
    setUp(d, Channel {});
    d.setgValueD(80);
    EXPECT_EQ(d.gValueRect().height(), 324); // 80 % of 405
    // the scale shrinks to 0..50: 80 is now above it and is kept as 50
    d.setgmaxOfScale(50);
    d.testScale();
    EXPECT_FLOAT_EQ(d.gValueD(), 50);
    EXPECT_EQ(d.gValueRect().height(), 405);
    EXPECT_EQ(d.cVidgetDC->cValuePanel->gText(), QStringLiteral("50.0"));
}

TEST_F(BarDiagram, ResizingKeepsTheShownValue)
{
    TVidgetDiagram d;
    setUp(d, Channel {});
    // before any value the indicator shows its placeholder and there is no bar
    EXPECT_EQ(d.cVidgetDC->cValuePanel->gText(), QStringLiteral("- - - -"));
    EXPECT_TRUE(d.gValueRect().isEmpty());
    d.setgValueD(25);
    d.resize(200, 400);
    d.show();
    EXPECT_EQ(d.cVidgetDC->cValuePanel->gText(), QStringLiteral("25.0"));
    // 400 px: indicator 81, scale 400 - 81 - 15 - 18 - 1 = 285 high; 25 % -> 71.25
    EXPECT_EQ(d.gScaleHeight(), 285);
    EXPECT_EQ(d.gValueRect().height(), 71);
}

TEST_F(BarDiagram, TinyWidgetStaysDefined)
{
    TVidgetDiagram d;
    setUp(d, Channel {});
    d.resize(20, 40);
    d.ResizeDiagram();
    d.setgValueD(60);
    const QImage img = render(d);
    EXPECT_EQ(d.gScaleHeight(), 0);
    EXPECT_GE(d.gScale().countOfLabel, 1);
    EXPECT_TRUE(d.gValueRect().isEmpty());
    EXPECT_EQ(img.size(), QSize(20, 40));
}

TEST_F(BarDiagram, UnusableScalesDrawWithoutBar)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        float min, max;
    } cases[] = {
        { "not a number", nan, 100 },
        { "infinite", 0, inf },
        { "equal ends", 7, 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVidgetDiagram d;
        Channel ch;
        ch.min = c.min;
        ch.max = c.max;
        setUp(d, ch);
        d.setgValueD(7);
        render(d);
        EXPECT_TRUE(d.gValueRect().isEmpty());
        EXPECT_TRUE(d.LabelMarks().empty());
        EXPECT_EQ(d.cVidgetDC->cValuePanel->gText(), QStringLiteral("7.0"));
    }
}

TEST_F(BarDiagram, RepaintsAfterEveryChangeLookLikeAFreshWidget)
{
    // The widget keeps its scale picture between values: whatever changed since must
    // show exactly as on a widget made with the final settings at once.
    struct Settings {
        QSize size { 120, 550 };
        Channel channel;
        float value = 37;
        QColor scaleColor { 236, 240, 241 };
        QColor barColor { 153, 255, 119 };
    };
    const auto apply = [](TVidgetDiagram& d, const Settings& c) {
        d.resize(c.size);
        setUp(d, c.channel);
        d.setgScaleColor(c.scaleColor);
        d.setgValueDColor(c.barColor);
        d.setgValueD(c.value);
    };
    const struct {
        const char* what;
        Settings settings;
    } steps[] = {
        { "another value", { { 120, 550 }, {}, 82.5f } },
        { "higher", { { 120, 700 }, {}, 82.5f } },
        { "narrower", { { 90, 700 }, {}, 82.5f } },
        { "other scale", { { 90, 700 }, { "Давление", "кПа", -500, 1500, 0 }, 82.5f } },
        { "inverted scale", { { 90, 700 }, { "Давление", "кПа", 100, 0, 0 }, 30.0f } },
        { "scale colour", { { 90, 700 }, { "Давление", "кПа", 100, 0, 0 }, 30.0f, QColor(255, 0, 0) } },
        { "not a number", { { 90, 700 }, { "Давление", "кПа", 100, 0, 0 }, std::nanf(""), QColor(255, 0, 0) } },
    };
    TVidgetDiagram kept;
    apply(kept, Settings {});
    render(kept);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        apply(kept, step.settings);
        TVidgetDiagram fresh;
        apply(fresh, step.settings);
        EXPECT_EQ(render(kept), render(fresh));
    }
}

// Every label keeps its tick, but its text is written only where its rectangle stays
// clear of both end values' rectangles (and of the other labels'): on a short scale
// the top label stands less than its own height below the upper end's text.
// Worked by hand for 120 x 138 (the demo's small bar widgets): the scale is 59 to 79
// px high there, so 0..1000 takes step 400 (labels 400 at 40 %, 800 at 80 %) and 0..50
// step 20 (20, 40); the 80 % label's 16 px rectangle reaches above the scale's top
// into the upper end's 15 px rectangle, the 40 % one does not.
TEST_F(BarDiagram, LabelTextsStayClearOfTheEndValues)
{
    struct Case {
        float min, max;
        int width, height;
        std::vector<QString> shown; // empty: only the boxes are checked
    };
    const Case cases[] = {
        { 0, 1000, 120, 138, { QStringLiteral("400") } },
        { 0, 50, 120, 138, { QStringLiteral("20") } },
        { 0, 100, 120, 550, {} },
        { 0, 1000, 120, 550, {} },
        { -50, 50, 120, 200, {} },
        { 100, 0, 120, 160, {} },
        { 0, 10, 90, 120, {} },
        { 0, 2000, 112, 138, {} },
        { -5, 5, 112, 300, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " at " << c.width << "x" << c.height);
        TVidgetDiagram d;
        d.resize(c.width, c.height);
        setUp(d, Channel { "Давление 2", "кПа", c.min, c.max, 1 });
        const auto marks = d.LabelMarks();
        // every label keeps its tick
        EXPECT_EQ(marks.size(), velomark::live::scaleLabels(c.min, d.gScale(), true).size());
        const QRect ends[] = { d.MaxTextBox(), d.MinTextBox() };
        std::vector<QString> shown;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            const auto& m = marks[i];
            if (!m.shown)
                continue;
            shown.push_back(m.text);
            for (const QRect& e : ends)
                EXPECT_FALSE(m.box.intersects(e)) << m.text.toStdString();
            for (std::size_t k = i + 1; k < marks.size(); ++k)
                if (marks[k].shown) {
                    EXPECT_FALSE(m.box.intersects(marks[k].box)) << m.text.toStdString();
                }
        }
        if (!c.shown.empty()) {
            EXPECT_EQ(shown, c.shown);
        }
        EXPECT_FALSE(ends[0].intersects(ends[1]));
    }
}

// The picture agrees: on 0..1000 at 120 x 138 nothing but the upper end's text is
// written in the rows of its rectangle, and the hidden label's tick is still drawn.
TEST_F(BarDiagram, HiddenLabelKeepsItsTickAndLeavesTheEndValueAlone)
{
    TVidgetDiagram d;
    d.resize(120, 138);
    setUp(d, Channel { "Давление 2", "кПа", 0, 1000, 1 });
    const QImage img = render(d, "bar_short_scale.png");
    const auto marks = d.LabelMarks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_FALSE(marks[1].shown);
    EXPECT_EQ(at(img, d.gScaleLeft() - 5, marks[1].y), kScaleLine);
    // the rows below the upper end's rectangle down to the hidden label's tick hold no
    // white text pixels left of the scale line
    const QRect top = d.MaxTextBox();
    for (int y = top.bottom() + 1; y < marks[1].y; ++y)
        for (int x = 2; x < d.gScaleLeft() - 1; ++x)
            ASSERT_NE(at(img, x, y), QColor(Qt::white)) << x << "," << y;
}

// The indicator's name and unit texts sit inside their plates, however small the
// widget: a plate share of a few pixels (a quarter of 29 px at 138 px high) is raised
// to its text's height and the indicator grows to hold all three texts. At the created
// size the shares already hold them and the layout is the plain one: indicator
// rounded(20 x 550 / 100) + 1 = 111 high, name and unit rounded(111 / 4) = 28, value 55.
TEST_F(BarDiagram, IndicatorTextsSitInsideTheirPlates)
{
    const QSize sizes[] = { { 120, 550 }, { 120, 138 }, { 112, 138 }, { 112, 160 }, { 120, 200 }, { 100, 120 } };
    for (const QSize& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s.width() << "x" << s.height());
        TVidgetDiagram d;
        d.resize(s);
        setUp(d, Channel { "Давление 2", "кПа", 0, 1000, 1 });
        d.setgValueD(594.2f);
        render(d, "bar_indicator.png");
        TVidgetDC* dc = d.cVidgetDC;
        const QRect ind = dc->geometry();
        if (s == QSize(120, 550)) {
            EXPECT_EQ(ind.height(), 111);
            EXPECT_EQ(dc->cNamePanel->height(), 28);
            EXPECT_EQ(dc->cUnitPanel->height(), 28);
            EXPECT_EQ(dc->cValuePanel->height(), 55);
        }
        // the plates stack name, unit, value and fill the indicator
        EXPECT_EQ(dc->cNamePanel->geometry().top(), 0);
        EXPECT_EQ(dc->cUnitPanel->geometry().top(), dc->cNamePanel->geometry().bottom() + 1);
        EXPECT_EQ(dc->cValuePanel->geometry().top(), dc->cUnitPanel->geometry().bottom() + 1);
        EXPECT_EQ(dc->cValuePanel->geometry().bottom(), ind.height() - 1);
        // the scale starts below the indicator
        EXPECT_GT(d.gScaleTop(), ind.bottom() + 1);
        for (TMyPanel* plate : { dc->cNamePanel, dc->cUnitPanel, dc->cValuePanel }) {
            SCOPED_TRACE(plate->gText().toStdString());
            const QRect text(plate->positionOfText(), plate->sizeOfText());
            ASSERT_FALSE(text.isEmpty());
            EXPECT_GE(text.top(), 0);
            EXPECT_LE(text.bottom(), plate->height() - 1);
        }
    }
}
