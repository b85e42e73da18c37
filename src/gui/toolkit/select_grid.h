#pragma once
// Selection grids: items of a ";" list laid out in rows of a fixed number of
// columns, owner-drawn on the platform string grid. The single-selection grid marks
// one chosen item; the multi-selection grid keeps a checked state per item.

#include "toolkit/text_out.h"
#include "toolkit/widget_panel.h"

#include <QColor>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVector>

#include <functional>

namespace velomark::ui {

// ceil(items / columns) (0 for no columns).
int gridRowCount(int items, int columns);
// Width of each column of a grid `width` wide: width - 2 for one column of a
// single-selection grid, else (width - columns + 1) / columns.
int gridColumnWidth(int width, int columns, bool singleSelection);

// Hands every cell of an owner-drawn grid to the grid's own PaintCell(painter, rect,
// row, column).
template <class Grid> class GridCellPainter : public QStyledItemDelegate {
public:
    explicit GridCellPainter(Grid* grid)
        : QStyledItemDelegate(grid)
        , FGrid(grid)
    { }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        FGrid->PaintCell(*painter, option.rect, index.row(), index.column());
        painter->restore();
    }

private:
    Grid* FGrid;
};

} // namespace velomark::ui

// Shared drawing and geometry of both grids.
class TSelectGridBase : public QTableWidget {
    Q_OBJECT

public:
    static constexpr int RowHeight = 20; // plus the one-pixel grid line

    TSelectGridBase(QWidget* owner, const QString& source, int colCount, bool singleSelection);

    QString FSource_string;
    int FItem_count = 0;
    QColor FCellColorOn;
    QColor FCellColorOff;

    int columns() const { return columnCount(); }
    // The item under a point of the grid (-1 for none or a cell beyond the items).
    int ItemAt(const QPoint& pos) const;
    // Fill colour of the grid outside the items.
    void setGridColor(const QColor& c);
    QColor gridColor() const { return FGridColor; }
    // Recomputes the column widths from the current width.
    void FitColumns();
    // Height of all rows with their grid lines.
    int RowsHeight() const { return rowCount() * (RowHeight + 1); }

    // Draws cell (row, col) into rect; called by the grid's painter.
    virtual void PaintCell(QPainter& painter, const QRect& rect, int row, int col) = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Item `id`'s cell in the on or off colours with its text, or the grid colour for a
    // cell beyond the items.
    void PaintItem(QPainter& painter, const QRect& rect, int id, bool on, int fontSize, THorzAlign align);

    TTextOut Grid_Text;
    QColor FGridColor;

private:
    bool FSingle;
};

class TSingle_select_grid : public TSelectGridBase {
    Q_OBJECT

public:
    TSingle_select_grid(QWidget* AOwner, const QString& source_string, int col_count);

    int FCur_id = -1;
    TNotifyEvent FOnClick; // the grid's click event, after FCur_id changed

    void PaintCell(QPainter& painter, const QRect& rect, int row, int col) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TMulti_select_grid : public TSelectGridBase {
    Q_OBJECT

public:
    TMulti_select_grid(QWidget* AOwner, const QString& source_string, int col_count);

    // Checked state of an item; false for an index outside the items.
    bool GetItemStatus(int Item) const;
    bool gAllItems() const;
    // Checks or unchecks every item and repaints; raises nothing.
    void setgAllItems(bool on);
    // What a click on item i does: flips it, repaints, raises FChangeSelect.
    void ToggleItem(int i);

    QVector<bool> FCheckedArr;
    std::function<void(QObject* Sender, bool AllChecked)> FChangeSelect;

    void PaintCell(QPainter& painter, const QRect& rect, int row, int col) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
