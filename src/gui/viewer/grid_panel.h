#pragma once
// The archive table under the navigation bar: the lines of the view cache around
// the cursor line as rows of date, time and the values of the current channel
// group. The cursor line stays in the middle row; separator rows mark time gaps,
// hatched rows lie beyond the cache; a click on a row moves the cursor there.

#include "datafile/schema.h"
#include "view/view_cache.h"
#include "view/view_engine.h"
#include "viewer/arch_view_panel.h"
#include "viewer/query_data_group.h"
#include "viewer/viewer_types.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class TTrendSettDlg;

struct GridColors {
    TColor CellColor = 5258796;
    TColor SelectedCellColor = 255;
    TColor LineColor = 12632256;
    TColor TextColor = 16777215;
    TColor SelectedTextColor = 0;
    TColor CaptionCellColor = 8421504;
    TColor CaptionTextColor = 0;
    TColor SelectedCaptionCellColor = 32768;
    TColor SelectedCaptionTextColor = 65535;
    TColor CursorRowMarkColor = 12156969; // theme colour 10
    TColor GapLinesColor = 13104558;
};

// Texts with a meaning in the table's cells.
inline const QString kGapCell = QStringLiteral("gap");
inline const QString kNoLineCell = QStringLiteral("gap1");
inline const QString kHeaderMark = QStringLiteral("$$$C");

// A grid whose every cell the program draws; reports clicks with column and row.
class TArchDataGrid : public QWidget {
public:
    explicit TArchDataGrid(QWidget* owner);

    int colCount() const { return static_cast<int>(FColumnsWidth.size()); }
    int rowCount() const { return static_cast<int>(FRowHeights.size()); }
    void SetColumnsWidth(const QList<int>& widths);
    void SetRowsHeight(const QList<int>& heights);
    int rowHeight(int row) const { return FRowHeights.value(row); }
    int columnWidth(int col) const { return FColumnsWidth.value(col); }
    QRect cellRect(int col, int row) const;
    // Column and row under a point, or (-1, -1).
    QPoint cellAt(const QPoint& pos) const;

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    void clearCells();

    GridColors gGridColors() const { return FGridColor; }
    void set_gGridColors(const GridColors& c) { FGridColor = c; }
    TStrTimeFormat gTimeFormat() const { return FTimeFormat; }
    void set_gTimeFormat(TStrTimeFormat f) { FTimeFormat = f; }
    int gChanCount() const { return colCount() - 2; }
    QString gLongestWord() const { return FLongestWord; }
    void set_gLongestWord(const QString& w) { FLongestWord = w; }
    int gCursorRowId() const { return FCursorRowId; }
    void set_gCursorRowId(int r) { FCursorRowId = r; }
    void SetColorMap(TLineMap* pens) { FColorMap_ptr = pens; }
    // Task position (from 0) of the channel in column 2: the current group's first.
    int gFirstChanPos() const { return FFirstChanPos; }
    void set_gFirstChanPos(int position) { FFirstChanPos = position; }
    int GetColumnWidth(const QString& word) const;
    QPoint selectedCell() const { return FSelected; }

    // The grid's own click on a cell (column, row).
    std::function<void(int col, int row)> onCellClick;
    std::function<void(QObject* sender, TData_direction direction, int shift)> onShiftFromGrid;
    std::function<void(QObject* sender)> onTrendChange;

    void paintCells(QPainter& p);
    // What a click on a cell does (selection, shifting, the pen dialog).
    void clickCell(int col, int row);
    TTrendSettDlg* trendDialog() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void drawCell(QPainter& p, int col, int row, const QRect& r);
    void openTrendDialog(int col, int row);

    GridColors FGridColor;
    QList<int> FColumnsWidth;
    QList<int> FRowHeights;
    QList<QStringList> FCells; // [row][col]
    QString FLongestWord = QStringLiteral("999.99");
    TStrTimeFormat FTimeFormat = tf_SHORT;
    int FCursorRowId = 1;
    TLineMap* FColorMap_ptr = nullptr;
    int FFirstChanPos = 0;
    QPointer<TTrendSettDlg> FTrend_dlg;
    QPoint FSelected { -1, -1 };
};

class TmyGridPanel : public TArchView_Widget_panel {
public:
    explicit TmyGridPanel(QWidget* owner);

    TArchDataGrid* ArchGrid = nullptr;

    void SetCashPtr(Tarch_union_cash* cache, const TRevision_data* revisions, TLineMap* pens, const Texec_task* task);
    void SetPanelSettings(TStrTimeFormat format, const QString& longestWord, int chanCount);
    void SetGridSize();
    void UpdateGridDataFromCash();

    bool gShowDataOn() const { return FShowDataOn; }
    // Only while a cache is attached.
    void set_gShowDataOn(bool on);
    TGroupSelector gGroupSelectorType() const { return FGroupSelectorType; }
    int gRowCount() const { return ArchGrid->rowCount() - 1; }
    const TQueryDataGroup& groups() const { return FQueryGroups; }
    int visibleChanCount() const { return FVisibleChanCount; }
    const QStringList& dateList() const { return FDateList; }
    // The rectangle of group button i (panel coordinates).
    QRect groupButtonRect(int i) const;
    void selectGroup(int g);
    // Opens the pen dialog of task position `position` (from 0) over its channel's
    // header, showing the channel's group first. False when the table has no such channel.
    bool OpenPenDialog(int position);

    std::function<void(QObject* sender)> onNewPos;
    std::function<void(QObject* sender)> onChangeGroup;

protected:
    void PaintContent(QPainter& p) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void SetColumns();
    void fillLineRow(int row, int line);
    void fillMarkRow(int row, const QString& mark);
    void shiftFromGrid(TData_direction direction, int count);

    bool FQueryOn = false;
    int FQueryChanCount = 0;
    int FVisibleChanCount = 0;
    int FWidthForValColumns = 0;
    QString FLongestWord = QStringLiteral("999.99");
    TQueryDataGroup FQueryGroups;
    QList<int> FVisibleChanWidthArr;
    QStringList FDateList;
    TGroupSelector FGroupSelectorType = gsButtons;
    Tarch_union_cash* FData_ptr = nullptr;
    const TRevision_data* FRevision_ptr = nullptr;
    const Texec_task* FExecTask_ptr = nullptr;
    TLineMap* FColorMap_ptr = nullptr;
    bool FShowDataOn = false;
};

// Row heights for a grid of the given height: a 30-pixel header, rows of 20 and the
// remainder spread one pixel at a time.
QList<int> archGridRowHeights(int gridHeight);
