#pragma once
// The arithmetic of the live area without widgets: how a child panel is split in two,
// where every child panel goes when the live area changes size, the shares a panel
// takes after its edge was dragged, and how the indicators, bars and the relay and
// input indicators are arranged inside one child panel.
//
// Rounding is to the nearest integer, halves to even.

#include <QRect>

#include <cstdint>
#include <vector>

// Which edges of a child panel may be dragged (only bottom and right are acted on).
struct TMoveSide {
    std::uint8_t sLeft = 0;
    std::uint8_t sTop = 0;
    std::uint8_t sBottom = 0;
    std::uint8_t sRight = 0;
    friend bool operator==(const TMoveSide&, const TMoveSide&) = default;
};

// A child panel's neighbours and its shares of the live area: leftIndex/topIndex name
// the panel whose right/bottom edge this one starts at (-1: the area's edge);
// bottomIndex/rightIndex the panel that starts at this one's bottom/right edge (-1:
// this panel reaches the area's edge); widthPart/heightPart in percent.
struct TPosPanel {
    std::int16_t leftIndex = -1;
    std::int16_t topIndex = -1;
    std::int16_t bottomIndex = -1;
    std::int16_t rightIndex = -1;
    std::int16_t widthPart = 100;
    std::int16_t heightPart = 100;
    friend bool operator==(const TPosPanel&, const TPosPanel&) = default;
};

namespace velomark::live {

// One child panel as the layout sees it.
struct ChildPlace {
    TPosPanel pos;
    TMoveSide move;
    QRect rect; // in the live area
};

enum CutDirection : std::uint8_t { CutVertical = 0, CutHorizontal = 1 };

// Splits panel `b` by a vertical (side by side) or horizontal (one above the other)
// line: a new panel is appended and its index returned; `b` and the panels that
// started at its edge are updated. -1 (nothing changed) for an index outside the list.
int splitChild(std::vector<ChildPlace>& panels, int b, CutDirection direction);

// Places every panel in an area of width x height: one panel covers it all; more are
// placed by passes in list order until none moves (a position may depend on a later
// panel, and that one's on a later one still).
void layoutChildren(std::vector<ChildPlace>& panels, int width, int height);

// The shares a panel takes after the user resized it to its current rectangle.
void updateShares(ChildPlace& panel, int areaWidth, int areaHeight);

// Whether the panels, laid out in an area of width x height, cover it exactly: none
// outside it, no two overlapping, no gap (an empty panel covers nothing). Lays them out.
bool childrenTile(std::vector<ChildPlace>& panels, int width, int height);

// The saved screen is checked at this size when it is read.
inline constexpr int kTileCheckWidth = 1200;
inline constexpr int kTileCheckHeight = 900;

// splitChild when the panels still tile the area of width x height and the checking
// size after it, with no panel emptied: shares are whole percents, so a panel too small
// for two is not split (-1, nothing changed).
int splitChildKeepingTiles(std::vector<ChildPlace>& panels, int b, CutDirection direction, int width, int height);

// Panel `i`'s edge was dragged (its rectangle is where the drag left it; `before` is
// its position until then): the shares it takes, as near to the dragged size as the
// panels still tile the area of width x height and the checking size, with no panel
// emptied that was not empty before. An edge dragged past the area stops there.
void dragShares(std::vector<ChildPlace>& panels, int i, const TPosPanel& before, int width, int height);

// ---- inside one child panel ----

// Relay and digital-input indicators: one sequence of n items (relays first) in rows at
// the bottom of a panel.
struct DigitalRows {
    int rows = 0;
    int columns = 0;
    int itemWidth = 0;
    int top = 0; // top of the row area; the panel height when there is nothing to show
    int placed = 0; // items that get a place (the first `placed` ones)
    int digitalPart = 0; // height the rows take: panel height - top
    QRect itemRect(int k) const; // item k, 1-based
};
inline constexpr int kDigitalMinWidth = 50;
inline constexpr int kDigitalMaxWidth = 120;
inline constexpr int kDigitalRowHeight = 55;
DigitalRows arrangeDigital(int n, int panelWidth, int panelHeight);

// Digital indicators: columns x rows of w x h, the largest indicator area wins.
struct GridPlan {
    int rows = 0;
    int columns = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};
struct DigitsParams {
    int marginPanel = 5;
    int marginDC = 5;
    int verticalPart = 65; // indicator height in percent of its width
};
GridPlan arrangeDigits(int n, int panelWidth, int panelHeight, int digitalPart, const DigitsParams& p = {});
// Indicator k (1-based) of a digits plan.
QRect digitRect(const GridPlan& plan, int k, const DigitsParams& p = {});

// Bar widgets: the fewest rows at which a column is at least minWidth wide, one column
// at most.
GridPlan arrangeBars(int n, int panelWidth, int panelHeight, int digitalPart, int minWidth = 100, int marginPanel = 5);
QRect barRect(const GridPlan& plan, int k, int marginPanel = 5);

} // namespace velomark::live
