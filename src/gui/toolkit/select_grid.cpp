/*
 * Lays out the items of a list string row by row in a table with a fixed column count and paints
 * every cell itself: GridCellPainter hands each cell to the grid's PaintCell, which turns row and
 * column into an item index and calls PaintItem. The base hides headers, scroll bars, editing and
 * the table's own selection, and refits the column widths on every resize. The single grid keeps
 * one current index that a left click sets; the multi grid keeps one flag per item that each left
 * click flips.
 */
#include "toolkit/select_grid.h"

#include "foundation/text_format.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace velomark::ui {

int gridRowCount(int items, int columns)
{
    if (columns <= 0 || items <= 0)
        return 0;
    // Rounds up so that a partly filled last row still counts: 10 items in 3 columns give (10 + 2)
    // / 3 = 4 rows.
    return (items + columns - 1) / columns;
}

int gridColumnWidth(int width, int columns, bool singleSelection)
{
    if (columns <= 0)
        return 0;
    // A lone column of a single-selection grid spans the width less two pixels; FitColumns adds
    // one back, so it ends up width - 1 wide.
    if (singleSelection && columns == 1)
        return width - 2;
    // One pixel per column is kept for the grid line before dividing: 300 pixels over 3 columns
    // give (300 - 3 + 1) / 3 = 99, and FitColumns then sets each column to 100, filling the 300
    // exactly.
    return (width - columns + 1) / columns;
}

} // namespace velomark::ui

TSelectGridBase::TSelectGridBase(QWidget* owner, const QString& source, int colCount, bool singleSelection)
    : QTableWidget(owner)
    , FSource_string(source)
    , FItem_count(list_count(source))
    , FSingle(singleSelection)
{
    // A count below one becomes one, so the grid always has a column and every item gets a row.
    colCount = std::max(1, colCount);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(RowHeight + 1);
    horizontalHeader()->setDefaultSectionSize(150 + 1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setShowGrid(true);
    setItemDelegate(new velomark::ui::GridCellPainter<TSelectGridBase>(this));
    setColumnCount(colCount);
    setRowCount(velomark::ui::gridRowCount(FItem_count, colCount));
    setGridColor(velomark::ui::themeColor(4));
    FCellColorOff = velomark::ui::themeColor(4);
    FCellColorOn = velomark::ui::themeColor(10);
}

void TSelectGridBase::setGridColor(const QColor& c)
{
    FGridColor = c;
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Window, c);
    setPalette(p);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; background: %2; border: none; }")
                      .arg(velomark::ui::themeColor(5).name(), c.name()));
    viewport()->update();
}

int TSelectGridBase::ItemAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return -1;
    // Cells are numbered row by row: with 3 columns, row 3 column 1 is item 10, which in a 10-item
    // grid lies past the end and gives -1.
    const int id = index.row() * columnCount() + index.column();
    return id < FItem_count ? id : -1;
}

void TSelectGridBase::FitColumns()
{
    const int cw = velomark::ui::gridColumnWidth(width(), columnCount(), FSingle);
    // cw + 1 adds back the pixel kept for the grid line; the floor of 1 keeps a very narrow grid
    // from getting zero-width columns.
    for (int c = 0; c < columnCount(); ++c)
        setColumnWidth(c, std::max(1, cw + 1));
}

void TSelectGridBase::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    FitColumns();
}

void TSelectGridBase::PaintItem(QPainter& painter, const QRect& rect, int id, bool on, int fontSize, THorzAlign align)
{
    if (id >= FItem_count) {
        painter.fillRect(rect, FGridColor);
        return;
    }
    painter.fillRect(rect, on ? FCellColorOn : FCellColorOff);
    painter.setPen(velomark::ui::themeColor(on ? 9 : 3));
    painter.setFont(velomark::ui::controlFont(fontSize));
    // The shared text writer borrows this painter only for this call and is detached again
    // afterwards, so it never holds a painter between paints.
    Grid_Text.setCanvas(&painter);
    Grid_Text.setgFontSize(fontSize);
    Grid_Text.TextToCanvas(list_item(FSource_string, id), rect, align, vaCenter);
    Grid_Text.setCanvas(nullptr);
}

// ---- single selection ----

TSingle_select_grid::TSingle_select_grid(QWidget* AOwner, const QString& source_string, int col_count)
    : TSelectGridBase(AOwner, source_string, col_count, true)
{ }

void TSingle_select_grid::PaintCell(QPainter& painter, const QRect& rect, int row, int col)
{
    const int id = row * columnCount() + col;
    PaintItem(painter, rect, id, id == FCur_id, 12, haLeft);
}

void TSingle_select_grid::mousePressEvent(QMouseEvent* event)
{
    const int id = ItemAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || id < 0)
        return;
    // The current index changes and a repaint is queued before FOnClick runs, so a handler reads
    // the new FCur_id; clicking the item that is already current still raises FOnClick.
    FCur_id = id;
    viewport()->update();
    if (FOnClick)
        FOnClick(this);
}

// ---- multi selection ----

TMulti_select_grid::TMulti_select_grid(QWidget* AOwner, const QString& source_string, int col_count)
    : TSelectGridBase(AOwner, source_string, col_count, false)
    , FCheckedArr(FItem_count, true)
{ }

bool TMulti_select_grid::GetItemStatus(int Item) const
{
    return Item >= 0 && Item < FCheckedArr.size() && FCheckedArr[Item];
}

bool TMulti_select_grid::gAllItems() const
{
    return std::all_of(FCheckedArr.cbegin(), FCheckedArr.cend(), [](bool b) { return b; });
}

void TMulti_select_grid::setgAllItems(bool on)
{
    FCheckedArr.fill(on);
    viewport()->update();
}

void TMulti_select_grid::ToggleItem(int i)
{
    if (i < 0 || i >= FCheckedArr.size())
        return;
    FCheckedArr[i] = !FCheckedArr[i];
    viewport()->update();
    if (FChangeSelect)
        FChangeSelect(this, gAllItems());
}

void TMulti_select_grid::PaintCell(QPainter& painter, const QRect& rect, int row, int col)
{
    const int id = row * columnCount() + col;
    // The id bound is checked first, so cells past the last item never index FCheckedArr.
    PaintItem(painter, rect, id, id < FItem_count && FCheckedArr[id], 8, haCenter);
}

void TMulti_select_grid::mousePressEvent(QMouseEvent* event)
{
    const int id = ItemAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && id >= 0)
        ToggleItem(id);
}
