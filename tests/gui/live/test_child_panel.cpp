// Child panels: splitting, the layout of the live area, shares after a drag, the
// arrangement of indicators, bars and relay/input rows, and the panel widget itself
// (sources, views, colour schemes, edge bands, the menu, values).

#include "device/source_owner.h"
#include "foundation/log.h"
#include "live/bar_diagram.h"
#include "live/child_layout.h"
#include "live/child_panel.h"
#include "live/digital_widgets.h"
#include "live/trend_buffer.h"
#include "live/trend_chart.h"
#include "support/test_support.h"
#include "toolkit/app_fonts.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velomark::live;

namespace {

// Builds a layout holding one default-constructed place whose rectangle is the whole area, so each
// split test starts from a single undivided panel.
std::vector<ChildPlace> onePanel(int w, int h)
{
    std::vector<ChildPlace> p(1);
    p[0].rect = QRect(0, 0, w, h);
    return p;
}

// Searches depth-first by visible text through the menu and every submenu and returns the first
// match, or nullptr when no item has that text.
QAction* findAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* sub = findAction(a->menu(), text))
                return sub;
    }
    return nullptr;
}

// Builds the event with both the local point and its global position and delivers it with
// sendEvent, so the panel's handler has run before the next line; button is the one that changed,
// buttons those held afterwards.
void sendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Every channel value encodes its source as 100 × device + index + 0.25, so a shown text names
// where it came from: device 2, channel 5 gives 205.25. The kind chooses whether relays and inputs
// are taken.
velomark::device::DeviceValues valuesOf(std::int16_t device, TConnection_regim kind)
{
    velomark::device::DeviceValues v;
    v.deviceID = device;
    v.kind = kind;
    for (int i = 0; i < velomark::device::kChannelCount; ++i)
        v.values.gChanValue[std::size_t(i)] = 100.0 * device + i + 0.25;
    return v;
}

} // namespace

// ---------------------------------------------------------------- splitting and layout

TEST(ChildLayout, TwoVerticalSplitsOfTheFirstPanelOrderItZeroTwoOne)
{
    auto p = onePanel(800, 600);
    // Each split returns the index of the new panel, appended at the end of the list. Splitting
    // panel 0 a second time puts index 2 between 0 and 1, so list order is not left-to-right
    // order.
    ASSERT_EQ(splitChild(p, 0, CutVertical), 1);
    ASSERT_EQ(splitChild(p, 0, CutVertical), 2);
    EXPECT_EQ(p[1].pos.leftIndex, 2); // moved from 0 to the new panel between them
    // The fields are left, top, bottom and right neighbour index (-1 for none), then width and
    // height shares in percent; halving panel 0's 50 % gives 25 to it and 25 to panel 2.
    EXPECT_EQ(p[0].pos, (TPosPanel { -1, -1, -1, 2, 25, 100 }));
    EXPECT_EQ(p[2].pos, (TPosPanel { 0, -1, -1, 1, 25, 100 }));
    EXPECT_EQ(p[1].pos, (TPosPanel { 2, -1, -1, -1, 50, 100 }));
    EXPECT_EQ(p[0].move, (TMoveSide { 0, 0, 0, 1 }));
    EXPECT_EQ(p[2].move, (TMoveSide { 1, 0, 0, 0 }));
    // Widths follow the neighbour links: 25 %, 25 % and 50 % of 800 give 200, 200 and 400, with
    // panel 2 placed before panel 1.
    layoutChildren(p, 800, 600);
    EXPECT_EQ(p[0].rect, QRect(0, 0, 200, 600));
    EXPECT_EQ(p[2].rect, QRect(200, 0, 200, 600));
    EXPECT_EQ(p[1].rect, QRect(400, 0, 400, 600));
}

TEST(ChildLayout, MixedSplitsTileTheArea)
{
    // 0 over 1, then 0 beside 2: a 2 x 2 arrangement whose lower panel spans the width.
    auto p = onePanel(800, 600);
    ASSERT_EQ(splitChild(p, 0, CutHorizontal), 1);
    EXPECT_EQ(p[0].pos, (TPosPanel { -1, -1, 1, -1, 100, 50 }));
    EXPECT_EQ(p[1].pos, (TPosPanel { -1, 0, -1, -1, 100, 50 }));
    EXPECT_EQ(p[1].move, (TMoveSide { 1, 1, 0, 0 }));
    EXPECT_EQ(p[1].rect, QRect(0, 300, 800, 300));
    // The vertical split of the upper panel gives panel 2 panel 0 as its left neighbour and panel
    // 1 as the one below, so both upper halves rest on the full-width lower panel.
    ASSERT_EQ(splitChild(p, 0, CutVertical), 2);
    // Panel 0 is now narrower than the panel below it: its bottom edge no longer moves.
    EXPECT_EQ(p[0].move, (TMoveSide { 0, 0, 0, 1 }));
    EXPECT_EQ(p[2].pos, (TPosPanel { 0, -1, 1, -1, 50, 50 }));
    layoutChildren(p, 800, 600);
    EXPECT_EQ(p[0].rect, QRect(0, 0, 400, 300));
    EXPECT_EQ(p[2].rect, QRect(400, 0, 400, 300));
    EXPECT_EQ(p[1].rect, QRect(0, 300, 800, 300));
    // Splitting the lower panel moves whoever started at its edge.
    ASSERT_EQ(splitChild(p, 1, CutVertical), 3);
    layoutChildren(p, 800, 600);
    EXPECT_EQ(p[1].rect, QRect(0, 300, 400, 300));
    EXPECT_EQ(p[3].rect, QRect(400, 300, 400, 300));
    // An index outside the list is refused with -1 and nothing is added: the size stays 4.
    EXPECT_EQ(splitChild(p, 9, CutVertical), -1);
    EXPECT_EQ(p.size(), 4u);
}

TEST(ChildLayout, ResizeKeepsTheSharesRoundingHalvesToEven)
{
    struct Case {
        int width, leftWidth;
    };
    const Case cases[] = {
        { 1000, 500 }, { 1001, 500 }, // 500.5 → 500
        { 1003, 502 }, // 501.5 → 502
        { 333, 166 }, // 166.5 → 166
        { 37, 18 }, // 18.5 → 18
    };
    auto p = onePanel(640, 480);
    splitChild(p, 0, CutVertical);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Each width is 50 % of the area, rounded half to even (1001 gives 500.5, so 500; 1003
        // gives 501.5, so 502). The right panel takes the rest, so the two widths add up to the
        // full width.
        layoutChildren(p, c.width, 400);
        EXPECT_EQ(p[0].rect, QRect(0, 0, c.leftWidth, 400));
        EXPECT_EQ(p[1].rect, QRect(c.leftWidth, 0, c.width - c.leftWidth, 400));
    }
    // One panel covers the area whatever its shares say.
    auto one = onePanel(10, 10);
    // A 30 % share is set on purpose: a lone panel is still laid over the whole 700 × 300 area.
    one[0].pos.widthPart = 30;
    layoutChildren(one, 700, 300);
    EXPECT_EQ(one[0].rect, QRect(0, 0, 700, 300));
}

TEST(ChildLayout, ShareUpdateAfterADrag)
{
    struct Case {
        int draggedWidth, draggedHeight;
        int widthPart, heightPart;
        int laidWidth;
    };
    const Case cases[] = {
        { 333, 400, 33, 100, 330 },
        { 125, 400, 12, 100, 120 }, // 12.5 → 12
        { 135, 400, 14, 100, 140 }, // 13.5 → 14
        { 700, 400, 70, 100, 700 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draggedWidth);
        auto p = onePanel(1000, 400);
        splitChild(p, 0, CutVertical);
        layoutChildren(p, 1000, 400);
        p[0].rect.setSize(QSize(c.draggedWidth, c.draggedHeight));
        // The shares are recomputed from the dragged rectangle as whole percents of the area,
        // rounded half to even: 333 of 1000 gives 33, 125 gives 12.5, so 12, and 135 gives 13.5,
        // so 14. The height 400 of 400 stays 100.
        updateShares(p[0], 1000, 400);
        EXPECT_EQ(p[0].pos.widthPart, c.widthPart);
        EXPECT_EQ(p[0].pos.heightPart, c.heightPart);
        // Laying out again turns the share back into pixels, 10 per percent here, so a drag to 333
        // settles at 330 and the neighbour takes the rest.
        layoutChildren(p, 1000, 400);
        EXPECT_EQ(p[0].rect, QRect(0, 0, c.laidWidth, 400));
        EXPECT_EQ(p[1].rect, QRect(c.laidWidth, 0, 1000 - c.laidWidth, 400));
    }
}

// ---------------------------------------------------------------- arrangements

TEST(ChildLayout, DigitsArrangementTable)
{
    struct Case {
        const char* what;
        int n, w, h, digitalPart;
        int rows, columns, iw, ih;
    };
    const Case cases[] = {
        // 3 channels in a wide, low panel: one row of three (293 x 190) is the largest.
        { "3 wide low", 3, 900, 250, 0, 1, 3, 293, 190 },
        // One channel fills the panel inside its margins: 390 wide, 253.5 → 254 high.
        { "1 channel", 1, 400, 300, 0, 1, 1, 390, 254 },
        // 2 x 2 and 3 x 2 give the same area: the first found wins.
        { "4 square", 4, 400, 400, 0, 2, 2, 192, 125 },
        // 2 x 2 at full width (292 x 190) is too high for 300: the one row that fits wins,
        // (590 - 15) / 4 = 143.75 → 144 wide, 93.6 → 94 high.
        { "4 low", 4, 600, 300, 0, 1, 4, 144, 94 },
        // 6 in 500 x 400: two rows of three (480 / 3 = 160 x 104) fit, three rows of two
        // (242 x 157) do not.
        { "6 in two rows", 6, 500, 400, 0, 2, 3, 160, 104 },
        // One channel in a strip lower than its shape: as high as the margins allow.
        { "1 in a strip", 1, 900, 100, 0, 1, 1, 137, 89 },
        // Relay rows take 60 pixels: the one row shrinks to the height left.
        { "3 over relays", 3, 900, 250, 60, 1, 3, 275, 179 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In every case the indicator height is 0.65 of its width, rounded, and is limited to the
        // panel height less the relay part and 11 pixels of margin. Example: "3 over relays" has
        // 250 - 60 - 11 = 179 high, so 179 / 0.65 = 275.4, giving 275 wide.
        const GridPlan g = arrangeDigits(c.n, c.w, c.h, c.digitalPart);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.width, c.iw);
        EXPECT_EQ(g.height, c.ih);
    }
    // No channels, or a panel too small for one indicator, gives an empty plan rather than
    // zero-sized cells.
    EXPECT_TRUE(arrangeDigits(0, 900, 250, 0).empty());
    EXPECT_TRUE(arrangeDigits(2, 12, 12, 0).empty());
    // Indicator 3 of a 2 x 2 plan: first column, second row.
    const GridPlan g = arrangeDigits(4, 400, 400, 0);
    // Cells are numbered from 1, row by row, with a 5 px margin and 5 px gaps: cell 3 of a 2 × 2
    // plan starts the second row at y = 5 + 125 + 5, and cell 2 sits beside cell 1 at x = 5 + 192
    // + 5.
    EXPECT_EQ(digitRect(g, 3), QRect(5, 5 + 125 + 5, 192, 125));
    EXPECT_EQ(digitRect(g, 2), QRect(5 + 192 + 5, 5, 192, 125));
}

TEST(ChildLayout, RelayAndInputRows)
{
    struct Case {
        const char* what;
        int n, w, h;
        int rows, columns, itemWidth, top, placed, digitalPart;
    };
    const Case cases[] = {
        { "3 in one row", 3, 400, 300, 1, 3, 120, 243, 3, 57 },
        { "5 in two rows", 5, 200, 300, 2, 3, 63, 188, 5, 112 },
        { "a single one", 1, 400, 300, 1, 1, 50, 243, 1, 57 },
        { "narrow and low: what the height allows", 4, 100, 130, 2, 1, 50, 18, 2, 112 },
        { "too low for a row", 3, 400, 40, 0, 0, 0, 40, 0, 0 },
        { "none", 0, 400, 300, 0, 0, 0, 300, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row is 53 px high on a 55 px pitch, with 2 px below the last, so digitalPart is 57
        // for one row and 112 for two, and top is the panel height minus it (300 - 112 = 188). A
        // height under 57 places none and leaves top at the height.
        const DigitalRows d = arrangeDigital(c.n, c.w, c.h);
        EXPECT_EQ(d.rows, c.rows);
        EXPECT_EQ(d.columns, c.columns);
        EXPECT_EQ(d.itemWidth, c.itemWidth);
        EXPECT_EQ(d.top, c.top);
        EXPECT_EQ(d.placed, c.placed);
        EXPECT_EQ(d.digitalPart, c.digitalPart);
    }
    const DigitalRows d = arrangeDigital(5, 200, 300);
    // Items are numbered from 1 like the indicator cells: with three columns of 63, item 3 ends
    // the first row and item 4 starts the second row 55 px lower.
    EXPECT_EQ(d.itemRect(3), QRect(5 + 2 * 63, 188, 63, 53));
    EXPECT_EQ(d.itemRect(4), QRect(5, 188 + 55, 63, 53));
    EXPECT_EQ(d.itemRect(5), QRect(5 + 63, 188 + 55, 63, 53));
}

TEST(ChildLayout, BarsArrangement)
{
    struct Case {
        const char* what;
        int n, w, h, digitalPart;
        int rows, columns, bw, bh;
    };
    const Case cases[] = {
        { "4 in 2 x 2", 4, 300, 400, 0, 2, 2, 145, 195 },
        { "3 in a row", 3, 400, 400, 0, 1, 3, 130, 390 },
        { "narrow: one column at most", 3, 90, 400, 0, 3, 1, 80, 130 },
        { "relay rows below", 2, 400, 400, 57, 1, 2, 195, 333 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bars fill the panel inside 5 px margins with no gaps: 300 × 400 in two rows of two gives
        // 290 / 2 = 145 by 390 / 2 = 195. The relay part comes off the height: 400 - 57 - 10 =
        // 333.
        const GridPlan g = arrangeBars(c.n, c.w, c.h, c.digitalPart);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.width, c.bw);
        EXPECT_EQ(g.height, c.bh);
    }
    const GridPlan g = arrangeBars(4, 300, 400, 0);
    // barRect counts from 1 as digitRect does: bar 4 is the second column of the second row.
    EXPECT_EQ(barRect(g, 4), QRect(5 + 145, 5 + 195, 145, 195));
}

// ---------------------------------------------------------------- the panel widget

class ChildPanelTest : public ::testing::Test {
protected:
    // Program fonts are registered before any source is added, and the panel is shown at 900 × 250
    // so that the arrangement rules apply to it as a visible widget.
    void SetUp() override
    {
        velomark::ui::registerProgramFonts();
        panel.resize(900, 250);
        panel.show();
    }
    TChildPanel panel;
};

TEST_F(ChildPanelTest, SourcesFromTheSelectionString)
{
    // Items between '|' read as device;kind;index, with kind 0 a channel, 1 a relay and 2 a
    // digital input. Channels keep the order given, and one widget is made per item.
    panel.AddSource(QStringLiteral("|1;0;3|1;1;0|2;2;5|1;0;0|"));
    ASSERT_EQ(panel.FUChan.size(), 2u);
    EXPECT_EQ(panel.FUChan[0].DeviceID, 1);
    EXPECT_EQ(panel.FUChan[0].ChanID, 3);
    EXPECT_EQ(panel.FUChan[1].ChanID, 0);
    EXPECT_EQ(panel.FURelay, (std::vector<TDigitalInf> { { 1, 0 } }));
    EXPECT_EQ(panel.FUDigitalIn, (std::vector<TDigitalInf> { { 2, 5 } }));
    EXPECT_TRUE(panel.FVidgetCreateTF);
    EXPECT_EQ(panel.cVidgetDC.size(), 2u);
    EXPECT_EQ(panel.cVidgetDR.size(), 1u);
    EXPECT_EQ(panel.cVidgetDD.size(), 1u);
    // Back as the source panel gets it: channels, relays, inputs.
    EXPECT_EQ(panel.SourceString(), QStringLiteral("|1;0;3|1;0;0|1;1;0|2;2;5|"));

    // No item: the lists are emptied and the widgets stay, and are still arranged.
    panel.AddSource(QStringLiteral("|"));
    EXPECT_TRUE(panel.FUChan.empty());
    EXPECT_EQ(panel.cVidgetDC.size(), 2u);
    EXPECT_EQ(panel.SourceString(), QStringLiteral("|"));
    // The kept relay row is moved to the new bottom: 300 - 2 - 55 = 243.
    panel.resize(700, 300);
    EXPECT_EQ(panel.cVidgetDR.size(), 1u);
    EXPECT_EQ(panel.cVidgetDR[0]->gText(), QStringLiteral("1"));
    EXPECT_EQ(panel.cVidgetDR[0]->geometry().top(), 300 - 2 - 55);

    // Items outside what a recorder has, or not items at all, are left out.
    panel.AddSource(QStringLiteral("|1;0;48|x|1;1;16|1;2;12|0;0;1|1;0;-1|1;0;2|1;2;11|"));
    ASSERT_EQ(panel.FUChan.size(), 1u);
    EXPECT_EQ(panel.FUChan[0].ChanID, 2);
    EXPECT_TRUE(panel.FURelay.empty());
    EXPECT_EQ(panel.FUDigitalIn, (std::vector<TDigitalInf> { { 1, 11 } }));
}

TEST_F(ChildPanelTest, DigitsViewArrangesIndicatorsAndRelayRows)
{
    // At 900 × 250 three channels form one row of 293 × 190, so each indicator starts 298 px after
    // the one before.
    panel.AddSource(QStringLiteral("|1;0;0|1;0;1|1;0;2|"));
    ASSERT_EQ(panel.cVidgetDC.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(panel.cVidgetDC[std::size_t(k)]->geometry(), QRect(5 + k * (293 + 5), 5, 293, 190));
    EXPECT_EQ(panel.FDigitalPart, 0);

    panel.resize(400, 300);
    // Relays come first in the bottom row and inputs after them, each 120 wide, starting at x 5,
    // 125 and 245.
    panel.AddSource(QStringLiteral("|1;0;0|1;1;4|1;1;7|1;2;0|"));
    EXPECT_EQ(panel.FDigitalPart, 57);
    ASSERT_EQ(panel.cVidgetDR.size(), 2u);
    EXPECT_EQ(panel.cVidgetDR[0]->geometry(), QRect(5, 243, 120, 53));
    EXPECT_EQ(panel.cVidgetDR[1]->geometry(), QRect(125, 243, 120, 53));
    EXPECT_EQ(panel.cVidgetDD[0]->geometry(), QRect(245, 243, 120, 53));
    EXPECT_EQ(panel.cVidgetDR[0]->gText(), QStringLiteral("5")); // relay 4, shown as its number + 1
    EXPECT_EQ(panel.cVidgetDD[0]->gText(), QStringLiteral("1"));
    // The one indicator fills the width over the relay rows: 390 x 253.5→254 is too
    // high for 300 - 57, so it is as high as the margins leave (300 - 57 - 10 - 1).
    EXPECT_EQ(panel.cVidgetDC[0]->geometry(), QRect(5, 5, 357, 232));
}

TEST_F(ChildPanelTest, SettingsAreCopiedIntoTheIndicatorsOnce)
{
    // The settings are changed after the widgets exist, and CreateVidgets is called again to carry
    // them into the indicator.
    panel.AddSource(QStringLiteral("|1;0;0|"));
    // Settings the live area copies from the recorder before the widgets are made.
    panel.FUChan[0].ChanSettings.name_of_channel = QStringLiteral("Печь");
    panel.FUChan[0].ChanSettings.unit_of_measure = QStringLiteral("°C");
    panel.FUChan[0].ChanSettings.point_pos = 1;
    panel.FUChan[0].ChanSettings.count_of_bits = 4;
    panel.FUChan[0].ChanSettings.scale_min = -50;
    panel.CreateVidgets();
    ASSERT_EQ(panel.cVidgetDC.size(), 1u);
    EXPECT_TRUE(panel.FSettingsReadTF);
    TVidgetDC* dc = panel.cVidgetDC[0];
    EXPECT_EQ(dc->cNamePanel->gText(), QStringLiteral("Печь"));
    EXPECT_EQ(dc->cUnitPanel->gText(), QStringLiteral("°C"));
    // The value template follows the settings: four digit places for count_of_bits 4, the point
    // for point_pos 1, and the trailing '-' because scale_min is below zero. With a minimum of 0
    // the bars test expects no '-'.
    EXPECT_EQ(dc->ValueTemplate(), QStringLiteral("0000.-"));
}

TEST_F(ChildPanelTest, ColourSchemes)
{
    panel.AddSource(QStringLiteral("|1;0;0|1;0;1|1;0;2|"));
    struct Case {
        std::uint8_t scheme;
        QColor colours[3];
    };
    const Case cases[] = {
        { TChildPanel::csSignalling, { QColor(153, 255, 119), QColor(153, 255, 119), QColor(153, 255, 119) } },
        { TChildPanel::csIndication, { QColor(231, 76, 60), QColor(153, 255, 119), QColor(41, 128, 185) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.scheme));
        // Switching the scheme recolours the existing indicators in place. Signalling gives every
        // channel one colour; indication gives each position its own.
        panel.setgColorRegim(c.scheme);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(panel.cVidgetDC[std::size_t(k)]->cValuePanel->gFontColor(), c.colours[k]);
    }
    // A new panel starts in the indication scheme.
    EXPECT_EQ(TChildPanel().FColorRegim, TChildPanel::csIndication);
}

TEST_F(ChildPanelTest, EdgeBandsAndHitTestingInDesignMode)
{
    panel.resize(400, 300);
    // The move flags allow only the bottom and right edges, which is what makes those bands react.
    panel.FMoveSide = TMoveSide { 0, 0, 1, 1 };
    struct Case {
        bool design;
        QPoint at;
        TChildPanel::THitEdge edge;
    };
    const Case cases[] = {
        { true, QPoint(100, 295), TChildPanel::heBottom },
        { true, QPoint(100, 290), TChildPanel::heBottom },
        { true, QPoint(100, 289), TChildPanel::heNone },
        { true, QPoint(395, 100), TChildPanel::heRight },
        { true, QPoint(395, 295), TChildPanel::heBottom }, // the corner is the bottom's
        { true, QPoint(200, 150), TChildPanel::heNone },
        { false, QPoint(100, 295), TChildPanel::heNone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.design << " " << c.at.x() << "," << c.at.y());
        panel.setDesignMode(c.design);
        // The bottom band is the last 10 rows of the 300 px panel: y 290 hits and 289 does not.
        // The corner belongs to the bottom edge, and outside design mode nothing hits.
        EXPECT_EQ(panel.HitTest(c.at), c.edge);
    }
    panel.setDesignMode(true);
    panel.FMoveSide = TMoveSide { 1, 1, 0, 0 };
    EXPECT_EQ(panel.HitTest(QPoint(100, 295)), TChildPanel::heNone);

    struct Colour {
        QColor back, band;
    };
    const Colour colours[] = {
        { QColor(44, 62, 80), QColor(54, 72, 90) },
        { QColor(249, 250, 255), QColor(255, 250, 255) }, // 249 + 10 stops at 255
        { QColor(0, 245, 251), QColor(10, 255, 251) },
    };
    for (const Colour& c : colours) {
        panel.setgColor(c.back);
        // The band colour adds 10 to each channel and stops at 255: 249 gives 255, and 245 gives
        // 255 while 0 gives 10.
        EXPECT_EQ(panel.BandColor(), c.band);
    }
}

TEST_F(ChildPanelTest, DraggingTheBottomEdgeResizesAndReportsOnce)
{
    panel.resize(400, 300);
    panel.FMoveSide = TMoveSide { 0, 0, 1, 1 };
    panel.setDesignMode(true);
    int reported = 0;
    panel.FonSizePanel = [&](TChildPanel* p) {
        EXPECT_EQ(p, &panel);
        ++reported;
    };
    // The press at y 295 lands in the bottom band. The panel follows the pointer, and 245 leaves
    // 300 - 50 = 250 rows, but the size callback fires only on release.
    sendMouse(&panel, QEvent::MouseButtonPress, QPoint(100, 295), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&panel, QEvent::MouseMove, QPoint(100, 250), Qt::NoButton, Qt::LeftButton);
    sendMouse(&panel, QEvent::MouseMove, QPoint(100, 245), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(reported, 0);
    sendMouse(&panel, QEvent::MouseButtonRelease, QPoint(100, 245), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(panel.size(), QSize(400, 250));

    // Outside design mode the edges don't move.
    panel.setDesignMode(false);
    // The same drag outside design mode neither resizes the panel nor reports.
    sendMouse(&panel, QEvent::MouseButtonPress, QPoint(100, 245), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&panel, QEvent::MouseMove, QPoint(100, 200), Qt::NoButton, Qt::LeftButton);
    sendMouse(&panel, QEvent::MouseButtonRelease, QPoint(100, 200), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(panel.size(), QSize(400, 250));
}

TEST_F(ChildPanelTest, PopupMenuItemsAndTheirActions)
{
    // The same menu object is returned on each call, so the actions found here can be triggered
    // later in the test.
    QMenu* menu = panel.PopupMenu();
    QStringList top;
    for (QAction* a : menu->actions())
        top << a->text();
    EXPECT_EQ(top,
        (QStringList { "Изменить цвет", "Разделить по вертикали", "Разделить по горизонтали", "Вид отображения",
            "Цветовая схема", "Источники данных" }));
    struct Named {
        const char* name;
        const char* text;
    };
    const Named named[] = {
        { "subDC", "Цифры" },
        { "subDM", "Гистограммы" },
        { "subCh", "График" },
        { "subColor0", "Цветовая сигнализация" },
        { "subColor1", "Цветовая индикация" },
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.name);
        QAction* a = menu->findChild<QAction*>(QString::fromLatin1(n.name));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(n.text));
    }

    std::vector<std::pair<std::string, int>> events;
    // The cut callback reads FCutDirection after the action has set it: 1 for the horizontal
    // split, 0 for the vertical.
    panel.FonCutPanel = [&](TChildPanel* p) { events.emplace_back("cut", p->FCutDirection); };
    panel.FonSourcePanel = [&](TChildPanel*) { events.emplace_back("sources", 0); };
    findAction(menu, QStringLiteral("Разделить по горизонтали"))->trigger();
    findAction(menu, QStringLiteral("Разделить по вертикали"))->trigger();
    findAction(menu, QStringLiteral("Источники данных"))->trigger();
    EXPECT_EQ(events, (std::vector<std::pair<std::string, int>> { { "cut", 1 }, { "cut", 0 }, { "sources", 0 } }));

    panel.AddSource(QStringLiteral("|1;0;0|1;0;1|"));
    findAction(menu, QStringLiteral("Цветовая сигнализация"))->trigger();
    EXPECT_EQ(panel.FColorRegim, TChildPanel::csSignalling);
    EXPECT_EQ(panel.cVidgetDC[0]->cValuePanel->gFontColor(), QColor(153, 255, 119));
    // Switching to bars deletes the digit indicators, and switching back makes them again from the
    // two channels.
    findAction(menu, QStringLiteral("Гистограммы"))->trigger();
    EXPECT_EQ(panel.FTypeOfVidget, TChildPanel::vBars);
    EXPECT_TRUE(panel.cVidgetDC.empty());
    findAction(menu, QStringLiteral("Цифры"))->trigger();
    EXPECT_EQ(panel.cVidgetDC.size(), 2u);

    // The colour action is triggered 20 times, and after each one no channel of the new colour may
    // reach 255, so the band colour brightened by 10 still differs from it.
    for (int i = 0; i < 20; ++i) {
        findAction(menu, QStringLiteral("Изменить цвет"))->trigger();
        EXPECT_LE(std::max({ panel.FColor.red(), panel.FColor.green(), panel.FColor.blue() }), 254);
    }
    // SetWorkColor restores the working background, the same colour as the bar widget's
    // background.
    panel.SetWorkColor();
    EXPECT_EQ(panel.FColor, QColor(44, 62, 80));
}

TEST_F(ChildPanelTest, RightClickOpensTheMenuInDesignModeOnly)
{
    panel.AddSource(QStringLiteral("|1;0;0|"));
    for (bool design : { false, true }) {
        SCOPED_TRACE(design);
        panel.setDesignMode(design);
        // The click lands on the indicator's area: in design mode the panel takes it.
        QWidget* target = panel.childAt(QPoint(50, 50));
        if (!target)
            target = &panel;
        const QPoint local = target->mapFrom(&panel, QPoint(50, 50));
        QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, local);
        EXPECT_EQ(panel.PopupMenu()->isVisible(), design);
        // The menu is hidden so the next pass starts with it closed.
        panel.PopupMenu()->hide();
    }
}

TEST_F(ChildPanelTest, ValuesReachTheirChannelsRelaysFromServiceSourcesOnly)
{
    panel.resize(600, 300);
    panel.AddSource(QStringLiteral("|2;0;5|1;0;3|2;1;1|2;2;0|"));
    panel.FUChan[0].ChanSettings.point_pos = 2;
    auto text = [&](int k) { return panel.cVidgetDC[std::size_t(k)]->cValuePanel->gText(); };
    const QString before0 = text(0);
    const QString before1 = text(1);

    // A device no channel of this panel shows changes nothing.
    auto other = valuesOf(3, R_VELOWORKER_TCP);
    other.values.gRelay.fill(1);
    panel.ShowValues(other);
    EXPECT_EQ(text(0), before0);
    EXPECT_EQ(text(1), before1);
    EXPECT_EQ(panel.cVidgetDR[0]->gValue(), 0);

    struct Case {
        TConnection_regim kind;
        bool digitalUpdated;
    };
    // Only the worker connections carry relays and inputs: a Modbus reading updates the channel
    // text but leaves relay and input at the 0 set before each pass.
    const Case cases[] = {
        { R_MODBUS_TCP, false },
        { R_VELOWORKER_TCP, true },
        { R_VELOWORKER_485, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        panel.cVidgetDR[0]->setgValue(0);
        panel.cVidgetDD[0]->setgValue(0);
        auto v = valuesOf(2, c.kind);
        v.values.gRelay[1] = 1;
        v.values.gDigitalIn[0] = 3;
        panel.ShowValues(v);
        EXPECT_EQ(text(0), QStringLiteral("205.25")); // device 2, channel index 5, two decimals
        EXPECT_EQ(text(1), before1); // device 1's channel
        EXPECT_EQ(panel.cVidgetDR[0]->gValue(), c.digitalUpdated ? 1 : 0);
        EXPECT_EQ(panel.cVidgetDD[0]->gValue(), c.digitalUpdated ? 3 : 0);
    }
    panel.ShowValues(valuesOf(1, R_VELOWORKER_TCP));
    // Channel 3 of device 1 has no decimals, so 103.25 is shown as 103.
    EXPECT_EQ(text(1), QStringLiteral("103")); // no decimals: 103.25 rounded
    // Not a number, and the recorder's failed-measurement marker.
    auto odd = valuesOf(2, R_VELOWORKER_TCP);
    // A NaN shows the dashed text, while the recorder's failed-measurement marker -1000000000
    // shows "nan".
    odd.values.gChanValue[5] = std::nan("");
    panel.ShowValues(odd);
    EXPECT_EQ(text(0), QStringLiteral("----"));
    odd.values.gChanValue[5] = -1000000000.0;
    panel.ShowValues(odd);
    EXPECT_EQ(text(0), QStringLiteral("nan"));
}

TEST_F(ChildPanelTest, BarsViewMakesOneBarPerChannelWithItsSettingsAndColours)
{
    panel.resize(300, 400);
    panel.AddSource(QStringLiteral("|1;0;0|1;0;1|1;0;2|1;0;3|"));
    for (int k = 0; k < 4; ++k) {
        TChannel_settings& s = panel.FUChan[std::size_t(k)].ChanSettings;
        s.name_of_channel = QStringLiteral("K%1").arg(k);
        s.scale_min = -10 * k;
        s.scale_max = 100;
        s.point_pos = 1;
        s.count_of_bits = 3;
    }
    // The settings are written before the switch, so the bars are made from them: names, scale
    // minimums and point positions.
    panel.setgTypeOfVidget(TChildPanel::vBars);
    ASSERT_EQ(panel.cVidgetDM.size(), 4u);
    EXPECT_TRUE(panel.cVidgetDC.empty());
    // 4 bars of at least 100 pixels in 290: two rows of two, 145 x 195.
    const QRect expected[] = { { 5, 5, 145, 195 }, { 150, 5, 145, 195 }, { 5, 200, 145, 195 }, { 150, 200, 145, 195 } };
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        TVidgetDiagram* dm = panel.cVidgetDM[std::size_t(k)];
        EXPECT_EQ(dm->geometry(), expected[k]);
        EXPECT_EQ(dm->cVidgetDC->gName(), QStringLiteral("K%1").arg(k));
        EXPECT_EQ(dm->gminOfScale(), float(-10 * k));
        EXPECT_EQ(dm->gPointPos(), 1);
        // Bar 0 has a minimum of 0 and gets no '-' in its template; the others have negative
        // minimums and get one.
        EXPECT_EQ(dm->cVidgetDC->ValueTemplate(), k == 0 ? QStringLiteral("000.") : QStringLiteral("000.-"));
    }
    const QColor palette[] = { { 231, 76, 60 }, { 153, 255, 119 }, { 41, 128, 185 }, { 210, 0, 255 } };
    for (std::uint8_t scheme : { TChildPanel::csSignalling, TChildPanel::csIndication }) {
        SCOPED_TRACE(int(scheme));
        panel.setgColorRegim(scheme);
        for (int k = 0; k < 4; ++k) {
            // Both the bar and its indicator's value text follow the scheme: the second palette
            // colour for every bar in signalling, palette[k] for bar k in indication.
            const QColor c = scheme == TChildPanel::csSignalling ? palette[1] : palette[k];
            EXPECT_EQ(panel.cVidgetDM[std::size_t(k)]->gValueDColor(), c);
            EXPECT_EQ(panel.cVidgetDM[std::size_t(k)]->cVidgetDC->cValuePanel->gFontColor(), c);
        }
    }
    auto v = valuesOf(1, R_VELOWORKER_TCP);
    v.values.gChanValue[2] = 42.5;
    // Channel 2 of device 1 reaches the third bar, and the bar stores 42.5 as its value.
    panel.ShowValues(v);
    EXPECT_EQ(panel.cVidgetDM[2]->gValueD(), 42.5f);
}

TEST_F(ChildPanelTest, TrendViewIsOneChartWithoutRelayOrInputIndicators)
{
    panel.resize(400, 300);
    panel.AddSource(QStringLiteral("|1;0;0|1;0;1|1;1;0|1;2;0|"));
    const std::int32_t digitalPart = panel.FDigitalPart;
    // The relay row of the digits view sets the digital part to 57 before the switch; the trend
    // view keeps that number but draws no rows.
    ASSERT_EQ(digitalPart, 57); // the digits view's relay row
    panel.FUChan[0].ChanSettings.scale_min = -50;
    panel.FUChan[0].ChanSettings.scale_max = 50;
    panel.setgTypeOfVidget(TChildPanel::vTrend);
    ASSERT_NE(panel.cVidgetCh, nullptr);
    EXPECT_TRUE(panel.cVidgetDC.empty());
    EXPECT_TRUE(panel.cVidgetDR.empty());
    EXPECT_TRUE(panel.cVidgetDD.empty());
    EXPECT_EQ(panel.FDigitalPart, digitalPart);
    // The chart covers the whole panel, with nothing kept for relay or input rows.
    EXPECT_EQ(panel.cVidgetCh->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(panel.cVidgetCh->gCountOfTrends(), 2);
    EXPECT_EQ(panel.cVidgetCh->gOrientation(), 0);
    EXPECT_TRUE(panel.cVidgetCh->TimerActive());
    EXPECT_EQ(panel.cVidgetCh->gPeriod(), TChildPanel::kChartPeriod);

    auto v = valuesOf(1, R_VELOWORKER_TCP);
    v.values.gChanValue[1] = 7.5;
    v.values.gRelay.fill(1);
    panel.ShowValues(v);
    // Device 2 has no trend here, so it must add nothing: trend 1 keeps exactly one point, 7.5.
    panel.ShowValues(valuesOf(2, R_VELOWORKER_TCP)); // another device: no trend value
    ASSERT_NE(panel.cVidgetCh->buffT, nullptr);
    EXPECT_EQ(panel.cVidgetCh->buffT->gCount(1), 1);
    EXPECT_EQ(panel.cVidgetCh->buffT->GetValueByIndex(1, 0).Value, 7.5f);
    EXPECT_EQ(panel.cVidgetCh->buffT->GetValueByIndex(0, 0).Value, float(v.values.gChanValue[0]));

    panel.resize(500, 200);
    EXPECT_EQ(panel.cVidgetCh->geometry(), QRect(0, 0, 500, 200));
    // The QPointer goes null when the chart object is destroyed, which proves that switching back
    // to digits deletes the chart, not just hides it.
    QPointer<velomark::live::TChartPanel> chart = panel.cVidgetCh;
    panel.setgTypeOfVidget(TChildPanel::vDigits);
    EXPECT_TRUE(chart.isNull());
    EXPECT_EQ(panel.cVidgetDR.size(), 1u);
}

TEST_F(ChildPanelTest, BarsViewLogsEachBarItPlaces)
{
    // The temporary home holds a log setting at level 3. The log is reset so it reads that file
    // before any bar is placed.
    velomark::test::TempHome home;
    ASSERT_TRUE(velomark::test::writeFile(
        home.file(QStringLiteral("s_log.ini")), "level = 3\r\nrotate = 3\r\nmax_size = 1mb\r\n"));
    velomark::resetLogForTests();
    panel.resize(400, 300);
    panel.FTypeOfVidget = TChildPanel::vBars;
    panel.AddSource(QStringLiteral("|1;0;0|1;0;1|1;0;2|"));
    // The second reset writes the log out so its text can be read back from the file.
    velomark::resetLogForTests(); // the log written out
    const QStringList lines = velomark::test::logText(home.path()).split(QStringLiteral("\r\n"));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Unit and routine padded to 30 characters, each followed by ": ".
        const QString tail = QStringLiteral("[I] ") + QStringLiteral("ChildPanel").leftJustified(30)
            + QStringLiteral(": ") + QStringLiteral("ShowVidgetsDM").leftJustified(30) + QStringLiteral(": ")
            + QStringLiteral("Start for vidget %1").arg(k);
        EXPECT_GE(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(tail); }), 1);
    }
}

TEST_F(ChildPanelTest, PaintsItsColourBetweenItsWidgetsAsUnderThem)
{
    // The panel fills only what its indicators leave uncovered: shown or not, its picture
    // is the one of its colour everywhere with every widget painted over it.
    const auto picture = [](TChildPanel& p) {
        QImage img(p.size(), QImage::Format_ARGB32);
        img.fill(Qt::magenta);
        p.render(&img);
        return img;
    };
    const auto underAll = [&picture](TChildPanel& p) {
        // With no widget taken as covering its area, the panel fills all of itself.
        std::vector<QWidget*> opaque;
        // Direct children that claim to paint all of their area are cleared of that flag for one
        // render, so the panel also paints under them. Both pictures must match pixel for pixel.
        for (QWidget* w : p.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->testAttribute(Qt::WA_OpaquePaintEvent)) {
                opaque.push_back(w);
                w->setAttribute(Qt::WA_OpaquePaintEvent, false);
            }
        const QImage img = picture(p);
        for (QWidget* w : opaque)
            w->setAttribute(Qt::WA_OpaquePaintEvent, true);
        return img;
    };
    const struct {
        const char* what;
        std::uint8_t view;
        bool design;
    } cases[] = {
        { "digits", TChildPanel::vDigits, false },
        { "digits in design mode", TChildPanel::vDigits, true },
        { "bars", TChildPanel::vBars, false },
    };
    // A second panel that is never shown checks that layout and painting do not depend on the
    // widget being visible.
    TChildPanel hidden;
    hidden.resize(700, 320);
    for (TChildPanel* p : { &panel, &hidden }) {
        p->AddSource(QStringLiteral("|1;0;0|1;0;1|1;0;2|1;0;3|1;0;4|1;1;0|1;1;3|1;2;1|"));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (p == &hidden ? ", hidden" : ", shown"));
            p->setgTypeOfVidget(c.view);
            p->setDesignMode(c.design);
            const QImage a = picture(*p);
            ASSERT_FALSE(a.isNull());
            EXPECT_EQ(a, underAll(*p));
        }
    }
}

TEST_F(ChildPanelTest, SmallPanelsInEveryViewPlaceNothingOutsideThemselves)
{
    struct Size {
        int w, h;
    };
    // The sizes include 0 × 0 and strips below one relay row (59, 70) or narrower than a bar
    // (109).
    const Size sizes[] = { { 0, 0 }, { 30, 20 }, { 60, 60 }, { 109, 400 }, { 400, 59 }, { 400, 70 }, { 900, 100 } };
    for (std::uint8_t view : { TChildPanel::vDigits, TChildPanel::vBars, TChildPanel::vTrend }) {
        panel.resize(400, 300);
        panel.FTypeOfVidget = view;
        panel.AddSource(QStringLiteral("|1;0;0|1;0;1|1;0;2|1;1;0|1;1;1|1;2;0|"));
        for (const Size& s : sizes) {
            SCOPED_TRACE(testing::Message() << "view " << int(view) << ", " << s.w << " x " << s.h);
            panel.resize(s.w, s.h);
            // Pending events are processed so any layout deferred by the resize has run before
            // children are checked.
            QApplication::processEvents();
            for (QObject* o : panel.children()) {
                auto* w = qobject_cast<QWidget*>(o);
                if (!w || w->isHidden() || w->size().isEmpty() || qobject_cast<QMenu*>(w))
                    continue;
                // Edge bands are told apart by one side equal to kEdgeBand and are left out of the
                // containment check, as are hidden, empty and menu children.
                if (w->geometry().width() == TChildPanel::kEdgeBand || w->geometry().height() == TChildPanel::kEdgeBand)
                    continue; // an edge band
                EXPECT_TRUE(panel.rect().contains(w->geometry()))
                    << w->metaObject()->className() << " at " << w->x() << "," << w->y() << " " << w->width() << " x "
                    << w->height();
            }
        }
    }
}
