#include "live/child_layout.h"

#include <algorithm>
#include <cmath>

namespace velomark::live {
namespace {

int roundEven(double x)
{
    return static_cast<int>(std::nearbyint(x)); // the default rounding mode: ties to even
}

int ceilDiv(int n, int d)
{
    return (n + d - 1) / d;
}

bool valid(const std::vector<ChildPlace>& panels, int i)
{
    return i >= 0 && std::size_t(i) < panels.size();
}

// Column and row (both 1-based) of item k in c columns.
void cell(int k, int c, int& column, int& row)
{
    column = k % c == 0 ? c : k % c;
    row = ceilDiv(k, c);
}

} // namespace

int splitChild(std::vector<ChildPlace>& panels, int b, CutDirection direction)
{
    if (!valid(panels, b))
        return -1;
    panels.push_back(ChildPlace {});
    const int n = int(panels.size()) - 1;
    ChildPlace& B = panels[std::size_t(b)];
    ChildPlace& N = panels[std::size_t(n)];
    const std::int16_t oldBottom = B.pos.bottomIndex;
    const std::int16_t oldRight = B.pos.rightIndex;
    if (direction == CutVertical) {
        const int newWidth = B.rect.width() / 2;
        B.rect.setWidth(newWidth);
        B.move.sRight = 1;
        if (valid(panels, B.pos.bottomIndex))
            B.move.sBottom = newWidth >= panels[std::size_t(B.pos.bottomIndex)].rect.width() ? 1 : 0;
        B.pos.rightIndex = std::int16_t(n);
        B.pos.widthPart = std::int16_t(B.pos.widthPart / 2);
        if (panels.size() >= 3) {
            for (int i = 0; i < n; ++i) {
                if (panels[std::size_t(i)].pos.leftIndex == b)
                    panels[std::size_t(i)].pos.leftIndex = std::int16_t(n);
            }
        }
        N.pos = TPosPanel { std::int16_t(b), B.pos.topIndex, oldBottom, oldRight, B.pos.widthPart, B.pos.heightPart };
        N.move = TMoveSide { 1, 0, 0, 0 };
        N.rect = QRect(B.rect.left() + newWidth, B.rect.top(), newWidth, B.rect.height());
    } else {
        const int newHeight = B.rect.height() / 2;
        B.rect.setHeight(newHeight);
        B.move.sBottom = 1;
        if (valid(panels, B.pos.rightIndex))
            B.move.sRight = newHeight >= panels[std::size_t(B.pos.rightIndex)].rect.height() ? 1 : 0;
        B.pos.bottomIndex = std::int16_t(n);
        B.pos.heightPart = std::int16_t(B.pos.heightPart / 2);
        if (panels.size() >= 3) {
            for (int i = 0; i < n; ++i) {
                if (panels[std::size_t(i)].pos.topIndex == b)
                    panels[std::size_t(i)].pos.topIndex = std::int16_t(n);
            }
        }
        N.pos = TPosPanel { B.pos.leftIndex, std::int16_t(b), oldBottom, oldRight, B.pos.widthPart, B.pos.heightPart };
        N.move = TMoveSide { 1, 1, 0, 0 };
        N.rect = QRect(B.rect.left(), B.rect.top() + newHeight, B.rect.width(), newHeight);
    }
    return n;
}

void layoutChildren(std::vector<ChildPlace>& panels, int width, int height)
{
    if (panels.empty())
        return;
    if (panels.size() == 1) {
        panels.front().rect = QRect(0, 0, width, height);
        return;
    }
    // A panel may start at the edge of a later one, which may start at an earlier one's
    // edge and so on: passes in list order until nothing moves (one per panel at most,
    // so that a tree that names itself in a circle ends too).
    for (std::size_t pass = 0; pass <= panels.size(); ++pass) {
        bool moved = false;
        for (std::size_t i = 0; i < panels.size(); ++i) {
            ChildPlace& p = panels[i];
            const QRect* leftOf = valid(panels, p.pos.leftIndex) ? &panels[std::size_t(p.pos.leftIndex)].rect : nullptr;
            const QRect* topOf = valid(panels, p.pos.topIndex) ? &panels[std::size_t(p.pos.topIndex)].rect : nullptr;
            const int left = leftOf ? leftOf->left() + leftOf->width() : 0;
            const int top = topOf ? topOf->top() + topOf->height() : 0;
            int w = width - left;
            if (valid(panels, p.pos.rightIndex)) {
                const ChildPlace& r = panels[std::size_t(p.pos.rightIndex)];
                w = r.pos.leftIndex == int(i) ? roundEven(p.pos.widthPart * double(width) / 100.0)
                                              : r.rect.left() - left;
            }
            int h = height - top;
            if (valid(panels, p.pos.bottomIndex)) {
                const ChildPlace& b = panels[std::size_t(p.pos.bottomIndex)];
                h = b.pos.topIndex == int(i) ? roundEven(p.pos.heightPart * double(height) / 100.0)
                                             : b.rect.top() - top;
            }
            const QRect r(left, top, std::max(0, w), std::max(0, h));
            moved = moved || r != p.rect;
            p.rect = r;
        }
        if (!moved)
            break;
    }
}

void updateShares(ChildPlace& panel, int areaWidth, int areaHeight)
{
    if (areaWidth > 0)
        panel.pos.widthPart = std::int16_t(roundEven(panel.rect.width() * 100.0 / areaWidth));
    if (areaHeight > 0)
        panel.pos.heightPart = std::int16_t(roundEven(panel.rect.height() * 100.0 / areaHeight));
}

bool childrenTile(std::vector<ChildPlace>& panels, int width, int height)
{
    if (panels.empty() || width <= 0 || height <= 0)
        return false;
    layoutChildren(panels, width, height);
    const QRect area(0, 0, width, height);
    qint64 covered = 0;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const QRect& r = panels[i].rect;
        if (r.width() < 0 || r.height() < 0)
            return false;
        if (r.isEmpty())
            continue;
        if (!area.contains(r))
            return false;
        covered += qint64(r.width()) * r.height();
        for (std::size_t j = 0; j < i; ++j) {
            if (panels[j].rect.intersects(r))
                return false;
        }
    }
    return covered == qint64(width) * height;
}

namespace {

int emptyPanels(const std::vector<ChildPlace>& panels)
{
    return int(std::count_if(panels.begin(), panels.end(), [](const ChildPlace& p) { return p.rect.isEmpty(); }));
}

// The panels tile both the live area and the checking size, emptying none more there.
bool sound(std::vector<ChildPlace> panels, int width, int height, int emptyBefore)
{
    if (!childrenTile(panels, width, height) || emptyPanels(panels) > emptyBefore)
        return false;
    return childrenTile(panels, kTileCheckWidth, kTileCheckHeight);
}

// Steps `share` back towards `from` (one percent at a time) until the panels are sound.
bool stepBack(
    std::vector<ChildPlace>& panels, std::int16_t& share, std::int16_t from, int width, int height, int emptyBefore)
{
    while (!sound(panels, width, height, emptyBefore)) {
        if (share == from)
            return false;
        share = std::int16_t(share > from ? share - 1 : share + 1);
    }
    return true;
}

} // namespace

int splitChildKeepingTiles(std::vector<ChildPlace>& panels, int b, CutDirection direction, int width, int height)
{
    if (!valid(panels, b) || width <= 0 || height <= 0)
        return -1;
    std::vector<ChildPlace> was = panels;
    layoutChildren(was, width, height);
    std::vector<ChildPlace> split = panels;
    const int n = splitChild(split, b, direction);
    if (n < 0 || !sound(split, width, height, emptyPanels(was)))
        return -1;
    panels = std::move(split);
    return n;
}

void dragShares(std::vector<ChildPlace>& panels, int i, const TPosPanel& before, int width, int height)
{
    if (!valid(panels, i) || width <= 0 || height <= 0)
        return;
    ChildPlace& p = panels[std::size_t(i)];
    updateShares(p, width, height);
    p.pos.widthPart = std::int16_t(std::clamp<int>(p.pos.widthPart, 0, 100));
    p.pos.heightPart = std::int16_t(std::clamp<int>(p.pos.heightPart, 0, 100));
    const TPosPanel wanted = p.pos;
    std::vector<ChildPlace> was = panels;
    was[std::size_t(i)].pos = before;
    layoutChildren(was, width, height);
    const int emptyBefore = emptyPanels(was);
    // the width first (the height kept as dragged), then the height as well
    if (stepBack(panels, p.pos.widthPart, before.widthPart, width, height, emptyBefore))
        return;
    p.pos.widthPart = wanted.widthPart;
    if (stepBack(panels, p.pos.heightPart, before.heightPart, width, height, emptyBefore))
        return;
    if (stepBack(panels, p.pos.widthPart, before.widthPart, width, height, emptyBefore))
        return;
    p.pos = before; // nothing near the drag tiles: the panel stays as it was
}

// ---- relay and input indicators ----

QRect DigitalRows::itemRect(int k) const
{
    int column = 0;
    int row = 0;
    cell(k, std::max(1, columns), column, row);
    return QRect((column - 1) * itemWidth + 5, top + (row - 1) * kDigitalRowHeight, itemWidth, 53);
}

DigitalRows arrangeDigital(int n, int panelWidth, int panelHeight)
{
    DigitalRows d;
    d.top = panelHeight;
    if (n <= 0)
        return d;
    int rows = 0;
    int columns = 0;
    for (int r = 1; r <= n - 1; ++r) {
        const int c = ceilDiv(n, r);
        if (c * kDigitalMinWidth + 10 < panelWidth) {
            rows = r;
            columns = c;
            break;
        }
    }
    int width = kDigitalMinWidth;
    int placed = n;
    if (rows > 0) {
        for (int w = kDigitalMinWidth; w <= kDigitalMaxWidth; ++w) {
            if (w * columns + 10 < panelWidth)
                width = w;
        }
    } else {
        // No row count gives a row narrower than the panel (always so for one item):
        // rows of as many indicators of the minimum width as a row takes, as many rows
        // as the panel's height allows; the rest get no place.
        columns = 1;
        while ((columns + 1) * kDigitalMinWidth + 10 < panelWidth && columns < n)
            ++columns;
        rows = std::min(ceilDiv(n, columns), std::max(0, (panelHeight - 2) / kDigitalRowHeight));
        placed = std::min(n, rows * columns);
    }
    const int top = panelHeight - 2 - rows * kDigitalRowHeight;
    if (rows <= 0 || top < 0)
        return d; // too low for one row: nothing placed, the panel keeps its height
    d.rows = rows;
    d.columns = columns;
    d.itemWidth = width;
    d.top = top;
    d.placed = placed;
    d.digitalPart = panelHeight - top;
    return d;
}

// ---- digital indicators ----

GridPlan arrangeDigits(int n, int panelWidth, int panelHeight, int digitalPart, const DigitsParams& p)
{
    GridPlan best;
    if (n <= 0 || p.verticalPart <= 0)
        return best;
    const int avail = panelHeight - digitalPart;
    // The largest indicator among the row counts whose indicators, as wide as the columns
    // allow, fit the height. One column (n rows) is a candidate like any other, so a
    // single indicator fills the panel. When none fits (a strip lower than one row of
    // them), the indicators shrink to the height, keeping their shape.
    for (const bool shrink : { false, true }) {
        long long bestArea = 0;
        for (int r = 1; r <= n; ++r) {
            const int c = ceilDiv(n, r);
            int w = roundEven(double(panelWidth - 2 * p.marginPanel - p.marginDC * (c - 1)) / c);
            int h = roundEven(w * double(p.verticalPart) / 100.0);
            const int fixed = 2 * p.marginPanel + (r - 1) * p.marginDC;
            if (r * h + fixed >= avail) {
                if (!shrink)
                    continue;
                h = (avail - fixed - 1) / r;
                w = std::min(w, roundEven(h * 100.0 / p.verticalPart));
            }
            if (w <= 0 || h <= 0)
                continue;
            const long long area = static_cast<long long>(w) * h;
            if (area > bestArea) {
                bestArea = area;
                best = GridPlan { r, c, w, h };
            }
        }
        if (bestArea > 0)
            break;
    }
    return best;
}

QRect digitRect(const GridPlan& plan, int k, const DigitsParams& p)
{
    int column = 0;
    int row = 0;
    cell(k, std::max(1, plan.columns), column, row);
    return QRect(p.marginPanel + (column - 1) * (plan.width + p.marginDC),
        p.marginPanel + (row - 1) * (plan.height + p.marginDC), plan.width, plan.height);
}

// ---- bar widgets ----

GridPlan arrangeBars(int n, int panelWidth, int panelHeight, int digitalPart, int minWidth, int marginPanel)
{
    GridPlan plan;
    if (n <= 0)
        return plan;
    int rows = 1;
    int columns = n;
    int w = 0;
    for (int r = 1; r <= n; ++r) { // one column at most: a narrower panel keeps one column
        rows = r;
        columns = ceilDiv(n, r);
        w = roundEven(double(panelWidth - 2 * marginPanel) / columns);
        if (w >= minWidth)
            break;
    }
    const int h = roundEven(double(panelHeight - 2 * marginPanel) / rows) - digitalPart;
    return GridPlan { rows, columns, w, h };
}

QRect barRect(const GridPlan& plan, int k, int marginPanel)
{
    int column = 0;
    int row = 0;
    cell(k, std::max(1, plan.columns), column, row);
    return QRect(
        marginPanel + (column - 1) * plan.width, marginPanel + (row - 1) * plan.height, plan.width, plan.height);
}

} // namespace velomark::live
