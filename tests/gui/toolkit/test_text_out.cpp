/*
 * Tests for the text-output toolkit: margin clamping, rectangle halves, alignment and automatic
 * font-size arithmetic, real drawing checked through ink bounding boxes, and colour-map lookups.
 * The drawing tests share the Canvas fixture, which opens a painter on a white image and hands it
 * to TTextOut. They read back the drawn pixels through ink(), which ends the painter, so each case
 * builds its own Canvas.
 */
#include "toolkit/color_map.h"
#include "toolkit/text_out.h"
#include "toolkit/theme_colors.h"
#include "toolkit_test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

using velomark::test::inkBox;
using velomark::ui::alignedPosition;
using velomark::ui::fitFontSize;
using velomark::ui::rectPart;

// Margins outside 0..1000 are stored as 0 rather than clamped, so 1001 becomes 0 while 1000 stays,
// and an untouched object keeps margins of 3.
TEST(CanvasMargins, OutOfRangeValuesAreStoredAsZero)
{
    struct Case {
        int value;
        int stored;
    };
    const Case cases[] = { { -1, 0 }, { 0, 0 }, { 1000, 1000 }, { 1001, 0 }, { 65535, 0 }, { 40000, 0 }, { 7, 7 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TCanvasMargins m;
        m.BoundMargins(c.value, c.value, c.value, c.value);
        EXPECT_EQ(m.LeftMargin(), c.stored);
        EXPECT_EQ(m.TopMargin(), c.stored);
        EXPECT_EQ(m.RightMargin(), c.stored);
        EXPECT_EQ(m.BottomMargin(), c.stored);
    }
    TCanvasMargins fresh;
    EXPECT_EQ(fresh.LeftMargin(), 3);
    EXPECT_EQ(fresh.BottomMargin(), 3);
}

// These margins take 6 from the width and 8 from the height, so 30 x 40 at (10, 20) becomes 24 x
// 32 at (12, 23). Exactly 6 x 8 still succeeds with an empty rectangle, and on failure the
// rectangle is left as it was.
TEST(CanvasMargins, RectWithMarginsExistsOnlyWhenTheMarginsFit)
{
    struct Case {
        QRect in;
        bool ok;
        QRect out;
    };
    // margins left 2, top 3, right 4, bottom 5
    const Case cases[] = {
        { QRect(10, 20, 30, 40), true, QRect(12, 23, 24, 32) },
        { QRect(0, 0, 6, 8), true, QRect(2, 3, 0, 0) },
        { QRect(0, 0, 5, 40), false, QRect(0, 0, 5, 40) },
        { QRect(0, 0, 40, 7), false, QRect(0, 0, 40, 7) },
    };
    TCanvasMargins m;
    m.BoundMargins(2, 3, 4, 5);
    for (const Case& c : cases) {
        // Width times 100 plus height gives each case its own trace value.
        SCOPED_TRACE(c.in.width() * 100 + c.in.height());
        QRect r = c.in;
        EXPECT_EQ(m.GetRectWithMargins(r), c.ok);
        EXPECT_EQ(r, c.out);
    }
}

// An odd side loses a pixel: 7 / 2 = 3 and 5 / 2 = 2, so the right part starts at 10 + 3 and the
// bottom part at 20 + 2.
TEST(TextLayout, RectangleHalvesTruncate)
{
    const QRect r(10, 20, 7, 5);
    EXPECT_EQ(rectPart(r, tpTopPart), QRect(10, 20, 7, 2));
    EXPECT_EQ(rectPart(r, tpBottomPart), QRect(10, 22, 7, 2));
    EXPECT_EQ(rectPart(r, tpLeftPart), QRect(10, 20, 3, 5));
    EXPECT_EQ(rectPart(r, tpRightPart), QRect(13, 20, 3, 5));
}

TEST(TextLayout, AlignmentPositions)
{
    struct Case {
        int w, h, hAlign, vAlign;
        QPoint at;
    };
    // rect (10, 20) 100 x 51, margins 3; right = 110, bottom = 71
    const Case cases[] = {
        { 30, 10, haLeft, vaTop, { 13, 23 } },
        { 30, 10, haRight, vaBottom, { 77, 58 } },
        { 30, 10, haCenter, vaCenter, { 45, 40 } },
        { 31, 11, haCenter, vaCenter, { 45, 40 } }, // halves truncate
        { 130, 10, haCenter, vaTop, { -5, 23 } }, // wider than the rectangle: starts left of it
        { 30, 10, haRight, vaCenter, { 77, 40 } },
    };
    // Default margins of 3 apply to the edges. A centre is origin plus half the rectangle minus
    // half the text, each half truncated on its own: x = 10 + 50 - 15 = 45 for widths 30 and 31,
    // and 10 + 50 - 65 = -5 for width 130. Right: 110 - 3 - 30 = 77.
    TCanvasMargins m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * 1000 + c.hAlign * 10 + c.vAlign);
        EXPECT_EQ(alignedPosition(QRect(10, 20, 100, 51), c.w, c.h, c.hAlign, c.vAlign, m), c.at);
    }
}

TEST(TextLayout, AutomaticSizeLoop)
{
    struct Case {
        int start;
        int largestFitting; // fits(size) = size <= largestFitting
        int result;
    };
    const Case cases[] = {
        { 12, 20, 20 }, // rises while it fits, one step back
        { 12, 5, 11 }, // does not fit: one point lower and stop
        { 5, 100, 8 }, // rising from below stops at 8
        { 9, 0, 8 },
        { 8, 0, 7 },
        { 12, 12, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start * 100 + c.largestFitting);
        // The lambda stands in for measuring text, true up to largestFitting. In the first case
        // sizes 12 to 20 fit, 21 fails and the result steps back to 20.
        EXPECT_EQ(fitFontSize(c.start, [&](int s) { return s <= c.largestFitting; }), c.result);
    }
}

namespace {

// A 200 x 120 white image with black 12-point text, so any non-white pixel is ink from the call
// under test.
struct Canvas {
    QImage image { 200, 120, QImage::Format_RGB32 };
    QPainter painter;
    TTextOut text;
    Canvas()
    {
        image.fill(Qt::white);
        painter.begin(&image);
        painter.setPen(Qt::black);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(12);
        painter.setFont(f);
        text.setCanvas(&painter);
    }
    QRect ink()
    {
        // Ending the painter first makes sure everything drawn is in the image before it is
        // scanned; the painter cannot draw afterwards.
        painter.end();
        return inkBox(image, Qt::white);
    }
};

} // namespace

// The 5 x 5 rectangle is smaller than its two 3-pixel margins, so nothing fits, and the size drops
// once from 12 to 11, as in the loop case { 12, 5, 11 }.
TEST(TextOut, AutomaticSizeOnARectangleSmallerThanItsMarginsLowersOnePoint)
{
    Canvas c;
    c.text.setAutoFontSizeOn(true);
    c.text.TextToCanvas(QStringLiteral("Text"), QRect(0, 0, 5, 5));
    EXPECT_EQ(c.painter.font().pointSize(), 11);
}

TEST(TextOut, AutomaticSizeFillsTheRectangle)
{
    Canvas c;
    c.text.setAutoFontSizeOn(true);
    const QRect r(0, 0, 200, 60);
    c.text.TextToCanvas(QStringLiteral("Канал"), r, haLeft, vaTop);
    const int size = c.painter.font().pointSize();
    EXPECT_GT(size, 12);
    QRect inner = r;
    // The result is ignored because 200 x 60 always leaves room for the default margins.
    c.text.Margins().GetRectWithMargins(inner);
    EXPECT_LE(c.text.GetWidthOfText(QStringLiteral("Канал")), inner.width());
    EXPECT_LE(c.text.GetHeightOfText(QStringLiteral("Канал")), inner.height());
    // One point larger must overflow in width or height, which proves the chosen size is the
    // largest that fits.
    QFont bigger = c.painter.font();
    bigger.setPointSize(size + 1);
    c.painter.setFont(bigger);
    EXPECT_TRUE(c.text.GetWidthOfText(QStringLiteral("Канал")) > inner.width()
        || c.text.GetHeightOfText(QStringLiteral("Канал")) > inner.height());
}

TEST(TextOut, FontSizeBelowEightIsIgnored)
{
    TTextOut t;
    t.setAutoFontSizeOn(true);
    // Sizes below 8 are rejected outright, leaving both the size of 12 and automatic sizing
    // untouched, while an accepted size turns automatic sizing off.
    t.setgFontSize(7);
    EXPECT_EQ(t.gFontSize(), 12);
    EXPECT_TRUE(t.AutoFontSizeOn());
    t.setgFontSize(8);
    EXPECT_EQ(t.gFontSize(), 8);
    EXPECT_FALSE(t.AutoFontSizeOn());
}

TEST(TextOut, HorizontalTextStaysInsideItsMargins)
{
    struct Case {
        int hAlign, vAlign;
    };
    const Case cases[] = { { haLeft, vaTop }, { haRight, vaBottom }, { haCenter, vaCenter } };
    const QRect r(20, 10, 160, 100);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hAlign * 10 + k.vAlign);
        Canvas c;
        c.text.TextToCanvas(QStringLiteral("Ж4837"), r, k.hAlign, k.vAlign);
        const QRect ink = c.ink();
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.left(), r.x() + 3);
        EXPECT_LE(ink.right(), r.x() + r.width() - 3);
        EXPECT_GE(ink.top(), r.y() + 3);
        EXPECT_LE(ink.bottom(), r.y() + r.height() - 3);
        if (k.hAlign == haLeft) {
            // Alignment is checked with slack for glyph side bearings: within 3 extra pixels on
            // the left and 5 on the right.
            EXPECT_LE(ink.left(), r.x() + 6);
        }
        if (k.hAlign == haRight) {
            EXPECT_GE(ink.right(), r.x() + r.width() - 8);
        }
        if (k.hAlign == haCenter) {
            // The truncated ink midpoint must lie within 4 pixels of the rectangle centre, 20 + 80
            // = 100.
            EXPECT_NEAR((ink.left() + ink.right()) / 2, r.x() + r.width() / 2, 4);
        }
    }
}

TEST(TextOut, RotatedTextRunsAlongItsAngleInsideTheRectangle)
{
    struct Case {
        TRotationAngle angle;
        int hAlign, vAlign;
    };
    const Case cases[] = {
        { tr90AntiClockWise, haLeft, vaBottom },
        { tr90AntiClockWise, haCenter, vaCenter },
        { tr90ClockWise, haRight, vaTop },
        { tr90ClockWise, haLeft, vaCenter },
    };
    const QRect r(10, 5, 180, 110);
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.angle) * 100 + k.hAlign * 10 + k.vAlign);
        Canvas c;
        c.text.VerticalTextToCanvas(QStringLiteral("Канал 12"), r, k.angle, k.hAlign, k.vAlign);
        const QRect ink = c.ink();
        ASSERT_FALSE(ink.isEmpty());
        // Rotated text must be more than twice as tall as it is wide, which shows it runs along
        // the angle.
        EXPECT_GT(ink.height(), 2 * ink.width()); // runs up or down, not across
        EXPECT_TRUE(r.contains(ink));
        if (k.hAlign == haLeft) {
            EXPECT_LE(ink.left(), r.x() + 8);
        }
        if (k.hAlign == haRight) {
            EXPECT_GE(ink.right(), r.x() + r.width() - 8);
        }
        if (k.vAlign == vaTop) {
            EXPECT_LE(ink.top(), r.y() + 8);
        }
        if (k.vAlign == vaBottom) {
            EXPECT_GE(ink.bottom(), r.y() + r.height() - 8);
        }
    }
    // The rotated font is put back afterwards.
    Canvas c;
    // The painter's font before drawing is kept so the test can prove the rotated font is replaced
    // afterwards.
    const QFont before = c.painter.font();
    c.text.VerticalTextToCanvas(QStringLiteral("x"), r, tr90ClockWise);
    EXPECT_EQ(c.painter.font(), before);
}

TEST(TextOut, TwoLinesTakeTheHalvesAndTheSecondIsNotFitted)
{
    Canvas c;
    c.text.setAutoFontSizeOn(true);
    c.text.TwoLinesTextToCanvas(QStringLiteral("Верх"), QString(), QRect(0, 0, 200, 120), haCenter, vaCenter);
    // Drawing two lines switches automatic sizing off.
    EXPECT_FALSE(c.text.AutoFontSizeOn());
    const QRect ink = c.ink();
    // With an empty second line, the first stays in the top half of the 120-pixel-high image.
    EXPECT_LT(ink.bottom(), 60);

    struct Case {
        TRotationAngle angle;
        bool firstLeft;
    };
    for (const Case& k : { Case { tr90AntiClockWise, true }, Case { tr90ClockWise, false } }) {
        SCOPED_TRACE(int(k.angle));
        Canvas v;
        v.text.VerticalTwoLineTextToCanvas(QStringLiteral("Первая"), QString(), QRect(0, 0, 200, 120), k.angle);
        const QRect first = v.ink();
        ASSERT_FALSE(first.isEmpty());
        // Anticlockwise rotation puts the first line in the left half of the 200-pixel width,
        // clockwise in the right half.
        if (k.firstLeft)
            EXPECT_LT(first.right(), 100);
        else
            EXPECT_GE(first.left(), 100);
    }
}

TEST(Palette, ColourMapAndGreys)
{
    const TColorMap map;
    struct Case {
        int index;
        TColor colour;
    };
    const Case colours[]
        = { { 0, velomark::ui::rgbToColor(231, 76, 60) }, { 23, velomark::ui::rgbToColor(255, 255, 255) },
              { 24, velomark::ui::rgbToColor(231, 76, 60) }, { 35, velomark::ui::rgbToColor(238, 201, 0) },
              { 47, velomark::ui::rgbToColor(255, 255, 255) }, { 48, 0 }, { -1, 0 } };
    for (const Case& c : colours) {
        SCOPED_TRACE(c.index);
        // Entry 24 repeats entry 0 and entry 47 repeats entry 23, while 48 and -1 give 0.
        EXPECT_EQ(map.GetColorByIndex(c.index), c.colour);
    }
    const Case greys[]
        = { { -1, 0 }, { -100, 0 }, { 0, 0 }, { 3, 3 * 1973790 }, { 6, 6 * 1973790 }, { 7, 0 }, { 8, 1973790 } };
    for (const Case& c : greys) {
        SCOPED_TRACE(c.index);
        // The grey cases follow the index modulo 7, times one step: 3 and 6 give 3 and 6 steps, 7
        // gives 0 and 8 gives one step. Negative indices give 0. Array entry 7 still holds 7
        // steps, and the last check ties entry 2 to grey (60, 60, 60).
        EXPECT_EQ(map.GetBWbyIndex(c.index), c.colour);
    }
    EXPECT_EQ(map.FBlackWhiteMapArr[7], 7u * 1973790u);
    EXPECT_EQ(velomark::ui::toQColor(map.FBlackWhiteMapArr[2]), QColor(60, 60, 60));
}
