// The label geometry object of the chart's time labels.
#include "toolkit/theme_colors.h"
#include "viewer/chart_panel.h"
#include "viewer/custom_label_base.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Keeps right and bottom as exclusive ends (left + width, top + height), so each expected width
// and height below is a plain difference of two fields.
struct Edges {
    int left, top, right, bottom;
};

Edges edgesOf(const QRect& r)
{
    // Computes the ends from x + width rather than QRect::right(), which returns one less, so the
    // checks compare against exclusive ends.
    return { r.x(), r.y(), r.x() + r.width(), r.y() + r.height() };
}

} // namespace

// Each case starts from a new label, runs its setters, and then checks the four edges and the
// width and height getters against the same expected edges.
TEST(LabelBase, RectangleFollowsTheFourFields)
{
    const struct {
        const char* what;
        std::function<void(TCustomLabelBase&)> set;
        Edges expected;
    } cases[] = {
        { "each field",
            [](TCustomLabelBase& l) {
                l.set_gLabelLeft(70);
                l.set_gLabelTop(335);
                l.set_gLabelWidth(10);
                l.set_gLabelHeight(30);
            },
            { 70, 335, 80, 365 } },
        { "whole rectangle", [](TCustomLabelBase& l) { l.set_gLabelRect(QRect(5, 370, 100, 25)); },
            { 5, 370, 105, 395 } },
        { "a field after the rectangle",
            [](TCustomLabelBase& l) {
                l.set_gLabelRect(QRect(5, 370, 100, 25));
                // A left edge set after the rectangle keeps the width of 100, so the right edge
                // moves from 105 to 95; a height of 40 puts the bottom at 370 + 40 = 410.
                l.set_gLabelLeft(-5);
                l.set_gLabelHeight(40);
            },
            { -5, 370, 95, 410 } },
        { "nothing set", [](TCustomLabelBase&) {}, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TCustomLabelBase label;
        c.set(label);
        const Edges e = edgesOf(label.GetLabelRect());
        EXPECT_EQ(e.left, c.expected.left);
        EXPECT_EQ(e.top, c.expected.top);
        EXPECT_EQ(e.right, c.expected.right);
        EXPECT_EQ(e.bottom, c.expected.bottom);
        EXPECT_EQ(label.gLabelWidth(), c.expected.right - c.expected.left);
        EXPECT_EQ(label.gLabelHeight(), c.expected.bottom - c.expected.top);
    }
}

// The separate font setters all write into the one text attribute that gTextAttr returns.
TEST(LabelBase, FontSettingsGoIntoTheTextAttribute)
{
    TCustomLabelBase label;
    label.set_gFontSize(8);
    label.set_gAutoSizeOn(true);
    label.set_gFontColor(QColor(192, 192, 192));
    label.set_gFontBrush(QColor(44, 62, 80));
    const TTextAttr& a = label.gTextAttr();
    EXPECT_EQ(a.FFont_size, 8);
    EXPECT_TRUE(a.FFont_auto_size);
    EXPECT_EQ(a.FFont_color, QColor(192, 192, 192));
    EXPECT_EQ(a.FFont_brush, QColor(44, 62, 80));
}

TEST(LabelBase, ChartTimeLabels)
{
    // The panel is built with no parent, and its time label is checked only through the getters.
    TChartPanel chart(nullptr);
    const TCustomLabelBase& l = chart.timeLabelAttr();
    EXPECT_EQ(l.gFontSize(), 8);
    EXPECT_FALSE(l.gAutoSizeOn());
    EXPECT_EQ(l.gFontColor(), QColor(192, 192, 192)); // 12632256
    EXPECT_EQ(l.gFontBrush(), QColor(44, 62, 80)); // theme colour 0
    EXPECT_EQ(l.gLabelHeight(), 30);
    EXPECT_EQ(l.gLabelWidth(), 10);
}
