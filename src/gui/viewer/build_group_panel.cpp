/*
 * A channel selector drawn as a grid of cells, one per channel of the copied channel list,
 * optionally split into pages of 16 with a row of page buttons underneath. Each cell keeps a state
 * byte: 0 unselected, 1 selected, 2 pressed while unselected, 3 pressed while selected. A left
 * press moves a cell into state 2 or 3, and the matching release settles it to 1 or 0 against the
 * limit. After every release the bound task's channel list is rebuilt and onChangeSelected is
 * called. Layout values come from relayout, which runs again whenever the size, caption or paging
 * changes.
 */
#include "viewer/build_group_panel.h"

#include "foundation/helpers.h"
#include "toolkit/theme_colors.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using velomark::ui::themeColor;

TBuildGroupPanel::TBuildGroupPanel(
    QWidget* owner, int limit, const QString& items, Texec_task* task, const Texp_channels* channels)
    : TWidget_panel(owner)
    , FData_out(task)
    , FSourceLine(items)
    , FLimit(limit)
{
    if (channels)
        FData_in = *channels;
    // The item count is clamped so that every later index into the 256-entry state buffer stays in
    // range, even when the channel list claims more channels.
    FItem_count = std::clamp(FData_in.channels_count, 0, Texp_channels::kMaxChannels);
    setgColor(themeColor(4));
    setgFontColor(Qt::black);
    InactiveColor = themeColor(4);
    ActiveColor = themeColor(8);
    DownColor = themeColor(7);
    if (FData_out) {
        // The task's 1-based channel indices mark the starting selection. Out-of-range entries,
        // repeats and anything past a nonzero limit are skipped, so FSelCount counts distinct
        // selected cells.
        for (int k = 0; k < FData_out->channels_count && k < kViewMaxChannels; ++k) {
            const int item = FData_out->ch_index[k] - 1;
            if (item >= 0 && item < FItem_count && (FLimit == 0 || FSelCount < FLimit) && FState_buff[item] != 1) {
                FState_buff[item] = 1;
                ++FSelCount;
            }
        }
    }
    if (FLimit > 0)
        FSelCount = std::min(FSelCount, FLimit);
    relayout();
}

void TBuildGroupPanel::set_gLimit(int limit)
{
    // Values outside 1..256 leave the old limit unchanged, and 0 can't be set here. A new, lower
    // limit doesn't unselect cells that are already selected.
    if (limit >= 1 && limit <= 256)
        FLimit = limit;
    update();
}

void TBuildGroupPanel::set_gShowCaption(bool on)
{
    FShowCaption = on;
    relayout();
}

void TBuildGroupPanel::set_gCaption(const QString& caption)
{
    FCaption = caption;
    update();
}

void TBuildGroupPanel::set_gDevideByPage(bool on)
{
    FDevideByPage = on;
    // Paged mode uses 2 columns (8 rows for 16 cells); the unpaged grid uses 7 columns.
    FColCount = on ? 2 : 7;
    relayout();
}

void TBuildGroupPanel::set_gShowCounter(bool on)
{
    FShowCounter = on;
    update();
}

void TBuildGroupPanel::set_gColCount(int cols)
{
    FColCount = std::max(1, cols);
    relayout();
}

QString TBuildGroupPanel::counterText() const
{
    return FLimit > 0 ? QString::number(FSelCount) + QStringLiteral(" из ") + QString::number(FLimit)
                      : QString::number(FSelCount);
}

void TBuildGroupPanel::relayout()
{
    // The caption band takes 5..40 px, so the grid starts at 45. Below the grid, 30 px are kept
    // for the page buttons; without pages, 25 of them are given back to the grid.
    const int top = FShowCaption ? 45 : 5;
    int h = height() - top - 30;
    if (!FDevideByPage)
        h += 25;
    FGridRect = QRect(5, top, std::max(0, width() - 10), std::max(0, h));
    // Rounds up: 20 items give (20+15)/16 = 2 pages, and 0 items still give 1 page.
    FPage_count = FDevideByPage ? std::max(1, (FItem_count + 15) / 16) : 1;
    // Keeps the current page valid when the page count shrinks.
    FCurrentPage = std::min(FCurrentPage, FPage_count - 1);
    FRowCount = std::max(1, (itemsPerPage() + FColCount - 1) / FColCount);
    update();
}

void TBuildGroupPanel::UpdatePanelRect()
{
    TWidget_panel::UpdatePanelRect();
    relayout();
}

QRect TBuildGroupPanel::itemRect(int item) const
{
    const int first = FCurrentPage * itemsPerPage();
    const int i = item - first;
    if (i < 0 || i >= itemsPerPage())
        return {};
    const int cw = FGridRect.width() / FColCount;
    return QRect(FGridRect.left() + (i % FColCount) * cw, FGridRect.top() + (i / FColCount) * 30, cw, 30);
}

QRect TBuildGroupPanel::pageButtonRect(int page) const
{
    // The buttons share the grid width equally and sit 3 px below the grid's last row.
    const int bw = FGridRect.width() / std::max(1, FPage_count);
    return QRect(5 + page * bw, FGridRect.bottom() + 1 + 3, bw, 25);
}

QString TBuildGroupPanel::pageCaption(int page) const
{
    // Always names a full block of 16; page 1 reads "17..32" even when fewer items exist.
    return QString::number(page * 16 + 1) + QStringLiteral("..") + QString::number(page * 16 + 16);
}

void TBuildGroupPanel::PaintContent(QPainter& Canvas)
{
    Canvas.setFont(velomark::ui::controlFont(12));
    if (FShowCaption)
        paintCaption(Canvas);
    TTextOut& text = *PanelText();
    TFunctionClass fc;
    const int first = FCurrentPage * itemsPerPage();
    for (int item = first; item < std::min(FItem_count, first + itemsPerPage()); ++item) {
        const QRect r = itemRect(item);
        const int st = FState_buff[item];
        // States 2 and 3 both use the pressed colour.
        Canvas.fillRect(r, st == 0 ? InactiveColor : st == 1 ? ActiveColor : DownColor);
        Canvas.setPen(QPen(Qt::black, 3));
        Canvas.setBrush(Qt::NoBrush);
        Canvas.drawRect(r.adjusted(1, 1, -1, -1));
        Canvas.setPen(gFontColor());
        text.setgFontSize(FCellFontSize);
        text.TextToCanvas(fc.ExtWord(FSourceLine, item, u';'), r, haCenter, vaCenter);
    }
    if (FDevideByPage)
        paintPageButtons(Canvas);
}

void TBuildGroupPanel::paintCaption(QPainter& Canvas)
{
    TTextOut& text = *PanelText();
    Canvas.setPen(gFontColor());
    text.setgFontSize(12);
    QRect band(5, 5, width() - 10, 35);
    if (FShowCounter) {
        // The counter at the right; the caption centred in what is left of the band.
        text.TextToCanvas(counterText(), band, haRight, vaCenter);
        band.setWidth(band.width() - text.GetWidthOfText(counterText()) - 2 * text.Margins().RightMargin());
    }
    text.TextToCanvas(FCaption, band, haCenter, vaCenter);
}

void TBuildGroupPanel::paintPageButtons(QPainter& Canvas)
{
    TTextOut& text = *PanelText();
    text.setgFontSize(10);
    for (int page = 0; page < FPage_count; ++page) {
        const QRect b = pageButtonRect(page);
        Canvas.fillRect(b, InactiveColor);
        Canvas.setPen(QPen(Qt::black, 1));
        Canvas.drawRect(b.adjusted(0, 0, -1, -1));
        text.TextToCanvas(pageCaption(page), b, haCenter, vaCenter);
        if (page == FCurrentPage) {
            Canvas.setPen(QPen(QColor(0, 255, 0), 3));
            Canvas.drawLine(b.left() + 5, b.bottom() - 5, b.right() - 5, b.bottom() - 5);
        }
    }
}

void TBuildGroupPanel::press(const QPoint& pos)
{
    // A press anywhere in the 30 px strip under the grid is taken by the page row, even when it
    // hits no button. The x offset of 5 matches pageButtonRect's left edge.
    if (FDevideByPage && pos.y() > FGridRect.bottom() && pos.y() <= FGridRect.bottom() + 30) {
        const int bw = FGridRect.width() / std::max(1, FPage_count);
        if (bw > 0) {
            const int page = (pos.x() - 5) / bw;
            if (page >= 0 && page < FPage_count) {
                FCurrentPage = page;
                update();
            }
        }
        return;
    }
    if (pos.x() <= 4 || !FGridRect.contains(pos))
        return;
    const int first = FCurrentPage * itemsPerPage();
    for (int item = first; item < std::min(FItem_count, first + itemsPerPage()); ++item) {
        if (itemRect(item).contains(pos)) {
            // Pressing a selected cell drops it from the count at once. The counter then shows the
            // cell as unselected while the button is still held.
            if (FState_buff[item] == 1) {
                FState_buff[item] = 3;
                --FSelCount;
            } else {
                FState_buff[item] = 2;
            }
            FCur_Down = item;
            update();
            return;
        }
    }
}

void TBuildGroupPanel::release()
{
    if (FCur_Down < 0)
        return;
    std::uint8_t& st = FState_buff[FCur_Down];
    if (st == 2) {
        // A cell pressed while unselected is only selected if the limit (0 meaning none) still has
        // room; otherwise it drops back to 0.
        if (FLimit == 0 || FSelCount < FLimit) {
            st = 1;
            ++FSelCount;
        } else {
            st = 0;
        }
    } else if (st == 3) {
        st = 0;
    }
    FCur_Down = -1;
    rewriteTask();
    update();
    if (onChangeSelected)
        onChangeSelected(this);
}

void TBuildGroupPanel::rewriteTask()
{
    if (!FData_out)
        return;
    // The task's list is rebuilt from scratch in cell order, not click order, and is capped at
    // kViewMaxChannels.
    FData_out->channels_count = 0;
    for (int item = 0; item < FItem_count; ++item) {
        if (FState_buff[item] == 1 && FData_out->channels_count < kViewMaxChannels)
            FData_out->ch_index[FData_out->channels_count++] = FData_in.ch_id[item];
    }
}

void TBuildGroupPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position().toPoint());
}

void TBuildGroupPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        release();
}
