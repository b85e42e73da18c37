/*
 * Shows the archive cache as a table: a header row, then one row per cache line around the cursor
 * line, with gap rows where neighbouring lines lie more than the main channel's period apart and
 * hatched rows past either end of the cache. TArchDataGrid holds only strings and geometry; each
 * cell's text decides how it is drawn, and column 0 has zero width, holding a row's date or the
 * header mark. TmyGridPanel fills those strings from the cache, splits the channels into groups of
 * columns that fit the width, and draws colour bars, the cursor's date and the group buttons
 * around the grid. A click on a line moves the cache cursor through shiftFromGrid, which refills
 * the grid; a click on a channel header opens the pen dialog for that channel.
 */
#include "viewer/grid_panel.h"

#include "foundation/measurement.h"
#include "foundation/text_format.h"
#include "toolkit/theme_colors.h"
#include "viewer/trend_sett_dlg.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

using velomark::ui::themeColor;
using velomark::ui::toQColor;

namespace {

// The grid's offset in the panel leaves room for the 25-pixel date box to its left and the
// 15-pixel colour-bar boxes above it.
constexpr int kGridLeft = 40;
constexpr int kGridTop = 20;
// Fill of the current group's button.
constexpr TColor kCurrentGroupFill = 16443110;

QFont tahoma(int points)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(points);
    return f;
}

// The largest size from `start` down to 6 at which every line fits the rectangle.
int fittedSize(const QStringList& lines, const QRect& r, int start)
{
    // Sizes stop at 7 inside the loop; when none fits, 6 is returned without being measured.
    for (int size = start; size > 6; --size) {
        const QFontMetrics fm(tahoma(size));
        bool fits = fm.height() * lines.size() <= r.height();
        for (const QString& l : lines)
            fits = fits && fm.horizontalAdvance(l) <= r.width();
        if (fits)
            return size;
    }
    return 6;
}

} // namespace

QList<int> archGridRowHeights(int gridHeight)
{
    // The header row takes 30 pixels and each line row a 21-pixel step. For example, height 100
    // gives h 69, so 4 rows {30,20,20,20}; the 6 spare pixels less 3 add one each to rows 1, 3 and
    // 2, giving {30,21,21,21}.
    const int h = gridHeight - 31;
    if (h < 0)
        return { 30 };
    const int rows = h / 21 + 1;
    QList<int> heights(rows, 20);
    heights[0] = 30;
    if (rows > 1) {
        // n % (rows - 1) spreads the extra pixels over the line rows only, never the header.
        for (int n = h % 21 - 3; n >= 1; --n)
            ++heights[1 + n % (rows - 1)];
    }
    return heights;
}

// ---- TArchDataGrid ----

TArchDataGrid::TArchDataGrid(QWidget* owner)
    : QWidget(owner)
{
    // paintCells fills the whole rectangle first, so no background needs to be erased.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FGridColor.CursorRowMarkColor = ThemeColors[10];
    FGridColor.CellColor = ThemeColors[0];
}

void TArchDataGrid::SetColumnsWidth(const QList<int>& widths)
{
    FColumnsWidth = widths;
    // Every row keeps one string per column, so cell() and setCell() can index by column.
    for (QStringList& row : FCells)
        row.resize(colCount());
    update();
}

void TArchDataGrid::SetRowsHeight(const QList<int>& heights)
{
    FRowHeights = heights;
    // Rows added here get their columns in the loop below.
    FCells.resize(rowCount());
    for (QStringList& row : FCells)
        row.resize(colCount());
    update();
}

QRect TArchDataGrid::cellRect(int col, int row) const
{
    int x = 0;
    // col and row must not exceed the list sizes; value() yields 0 width or height for an index
    // just past the end.
    for (int c = 0; c < col; ++c)
        x += FColumnsWidth[c];
    int y = 0;
    for (int r = 0; r < row; ++r)
        y += FRowHeights[r];
    return QRect(x, y, FColumnsWidth.value(col), FRowHeights.value(row));
}

QPoint TArchDataGrid::cellAt(const QPoint& pos) const
{
    int col = -1;
    for (int c = 0, x = 0; c < colCount(); ++c) {
        // Zero-width columns, such as column 0, can never be hit.
        if (FColumnsWidth[c] > 0 && pos.x() >= x && pos.x() < x + FColumnsWidth[c]) {
            col = c;
            break;
        }
        x += FColumnsWidth[c];
    }
    int row = -1;
    for (int r = 0, y = 0; r < rowCount(); ++r) {
        if (pos.y() >= y && pos.y() < y + FRowHeights[r]) {
            row = r;
            break;
        }
        y += FRowHeights[r];
    }
    if (col < 0 || row < 0)
        return { -1, -1 };
    return { col, row };
}

QString TArchDataGrid::cell(int col, int row) const
{
    // An index outside the table reads as an empty string.
    if (row < 0 || row >= FCells.size() || col < 0 || col >= FCells[row].size())
        return {};
    return FCells[row][col];
}

void TArchDataGrid::setCell(int col, int row, const QString& text)
{
    if (row < 0 || row >= FCells.size() || col < 0 || col >= FCells[row].size())
        return;
    FCells[row][col] = text;
}

void TArchDataGrid::clearCells()
{
    // Keeps the table's shape; only the texts are emptied.
    for (QStringList& row : FCells)
        std::fill(row.begin(), row.end(), QString());
}

int TArchDataGrid::GetColumnWidth(const QString& word) const
{
    // 20 pixels of padding around the word at the 10-point size used by the header text.
    return QFontMetrics(tahoma(10)).horizontalAdvance(word) + 20;
}

void TArchDataGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintCells(p);
}

void TArchDataGrid::paintCells(QPainter& p)
{
    p.fillRect(rect(), toQColor(FGridColor.CellColor));
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < colCount(); ++c) {
            const QRect cr = cellRect(c, r);
            // Skips the zero-width column 0, so its date and mark texts are never drawn.
            if (cr.width() > 0)
                drawCell(p, c, r, cr);
        }
    }
}

void TArchDataGrid::drawCell(QPainter& p, int col, int row, const QRect& r)
{
    const QString s = cell(col, row);
    // Gap and no-line cells are recognised by their whole text and show no text.
    if (s == kGapCell) {
        p.fillRect(r, toQColor(FGridColor.GapLinesColor));
        return;
    }
    if (s == kNoLineCell) {
        p.fillRect(r, toQColor(FGridColor.CellColor));
        p.fillRect(r, QBrush(toQColor(FGridColor.LineColor), Qt::DiagCrossPattern));
        return;
    }
    // A row is a header when its hidden column 0 holds the header mark; header cells are never
    // drawn as selected.
    const bool header = cell(0, row) == kHeaderMark;
    const bool selected = !header && FSelected == QPoint(col, row);
    QColor fill;
    QColor text;
    if (header) {
        fill = toQColor(FGridColor.CaptionCellColor);
        text = toQColor(FGridColor.CaptionTextColor);
    } else if (selected) {
        fill = toQColor(FGridColor.SelectedCellColor);
        text = toQColor(FGridColor.SelectedTextColor);
    } else {
        fill = toQColor(FGridColor.CellColor);
        text = toQColor(FGridColor.TextColor);
    }
    p.fillRect(r, fill);
    // Only the header row gets grid lines: a left and bottom edge per cell, plus the right edge on
    // the last column.
    if (row == 0) {
        p.setPen(QPen(toQColor(FGridColor.LineColor), 1));
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        if (col == colCount() - 1)
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    }
    const QRect inner = r.adjusted(5, 0, -5, 0);
    p.setPen(text);
    if (header) {
        // A header text "name;unit" is split at the first ';' into two half-height lines set at
        // one size that fits both.
        if (s.contains(u';')) {
            const QStringList parts { s.section(u';', 0, 0), s.section(u';', 1) };
            p.setFont(tahoma(fittedSize(parts, inner, 10)));
            p.drawText(QRect(inner.left(), r.top(), inner.width(), r.height() / 2), Qt::AlignCenter, parts[0]);
            p.drawText(QRect(inner.left(), r.top() + r.height() / 2, inner.width(), r.height() / 2), Qt::AlignCenter,
                parts[1]);
        } else {
            p.setFont(tahoma(fittedSize({ s }, inner, 10)));
            p.drawText(inner, Qt::AlignCenter, s);
        }
        return;
    }
    if (row == FCursorRowId) {
        p.setPen(QPen(toQColor(FGridColor.CursorRowMarkColor), 2));
        p.drawLine(r.left() + 5, r.top() + 2, r.right() - 5, r.top() + 2);
        p.drawLine(r.left() + 5, r.bottom() - 2, r.right() - 5, r.bottom() - 2);
        p.setPen(text);
    }
    p.setFont(tahoma(fittedSize({ s }, inner, 12)));
    // The time column is centred; values sit at the bottom of their cells.
    p.drawText(inner, col == 1 ? Qt::AlignCenter : (Qt::AlignHCenter | Qt::AlignBottom), s);
}

void TArchDataGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint c = cellAt(event->position().toPoint());
    // cellAt gives -1 for both coordinates or for neither, so checking x is enough.
    if (c.x() >= 0)
        clickCell(c.x(), c.y());
}

void TArchDataGrid::clickCell(int col, int row)
{
    // Fires for every click, including those ignored below.
    if (onCellClick)
        onCellClick(col, row);
    // Hatched rows and the cursor row select nothing; row 0 never matches the cursor row, which
    // UpdateGridDataFromCash always puts at row 1 or below.
    if (row < 0 || row >= rowCount() || cell(1, row) == kNoLineCell || row == FCursorRowId)
        return;
    if (row == 0) {
        if (col >= 2)
            openTrendDialog(col, row);
        return;
    }
    if (col == 0)
        return;
    // A click on a gap row moves to the line beyond it, away from the cursor: above the cursor
    // that is the row above, below it the row below.
    int target = row;
    const int last = rowCount() - 1;
    if (cell(1, row) == kGapCell) {
        if (row < FCursorRowId) {
            if (row == 1)
                return;
            target = row - 1;
        } else {
            if (row == last)
                return;
            target = row + 1;
        }
        if (cell(1, target) == kNoLineCell || cell(1, target) == kGapCell)
            return;
    }
    FSelected = QPoint(col, target);
    // Counts the lines between the target and the cursor, leaving out the cursor row and gap rows.
    // For example, with the cursor at row 5, a click on row 2 and a gap at row 3, rows 2 and 4
    // count, so the cursor moves back 2 lines.
    int count = 0;
    const int from = std::min(target, FCursorRowId);
    const int to = std::max(target, FCursorRowId);
    for (int r = from; r <= to; ++r) {
        if (r != FCursorRowId && cell(1, r) != kGapCell)
            ++count;
    }
    update();
    if (onShiftFromGrid)
        onShiftFromGrid(this, target < FCursorRowId ? BACKWARD : DFORWARD, count);
}

TTrendSettDlg* TArchDataGrid::trendDialog() const
{
    return FTrend_dlg.data();
}

void TArchDataGrid::openTrendDialog(int col, int row)
{
    // The header shows the current group: its columns hold the task positions from
    // the group's first on, and the dialog edits the pen of the channel clicked.
    const int position = FFirstChanPos + col - 2;
    // Nothing opens without pens or for a position outside the channel range.
    if (!FColorMap_ptr || position < 0 || position >= kViewMaxChannels)
        return;
    // Only one pen dialog exists at a time; the previous one is destroyed before the new one is
    // made.
    delete FTrend_dlg;
    const QRect cr = cellRect(col, row);
    QWidget* host = parentWidget() ? parentWidget() : this;
    QSize size(240, 200);
    // A grid shorter than 200 pixels gets a wider dialog of the grid's own height.
    if (height() < 200)
        size = QSize(340, height());
    // The dialog edits the pen in the shared line map in place.
    FTrend_dlg = new TTrendSettDlg(host, &FColorMap_ptr->map[position], size);
    FTrend_dlg->move(mapTo(host, cr.topLeft()));
    // Pen changes reach the owner through onTrendChange.
    FTrend_dlg->onNeedRepaint = [this](QObject*) {
        if (onTrendChange)
            onTrendChange(this);
    };
    FTrend_dlg->show();
    FTrend_dlg->raise();
}

// ---- TmyGridPanel ----

TmyGridPanel::TmyGridPanel(QWidget* owner)
    : TArchView_Widget_panel(owner)
{
    set_gColor(themeColor(0));
    ArchGrid = new TArchDataGrid(this);
    // The grid starts with placeholder rows and columns and stays hidden until SetPanelSettings
    // turns the table mode on.
    ArchGrid->move(kGridLeft, kGridTop);
    ArchGrid->SetRowsHeight({ 30, 20 });
    ArchGrid->SetColumnsWidth({ 0, 100 });
    ArchGrid->setVisible(false);
    ArchGrid->onShiftFromGrid = [this](QObject*, TData_direction d, int count) { shiftFromGrid(d, count); };
    // A pen change repaints the panel's colour bars and is passed on as onNewPos.
    ArchGrid->onTrendChange = [this](QObject*) {
        update();
        if (onNewPos)
            onNewPos(this);
    };
}

void TmyGridPanel::SetCashPtr(
    Tarch_union_cash* cache, const TRevision_data* revisions, TLineMap* pens, const Texec_task* task)
{
    FData_ptr = cache;
    FRevision_ptr = revisions;
    FColorMap_ptr = pens;
    FExecTask_ptr = task;
    // The grid needs the pens to open its pen dialog.
    ArchGrid->SetColorMap(pens);
}

void TmyGridPanel::set_gShowDataOn(bool on)
{
    // Without a cache the flag stays as it was.
    if (!FData_ptr)
        return;
    FShowDataOn = on;
    update();
}

void TmyGridPanel::SetPanelSettings(TStrTimeFormat format, const QString& longestWord, int chanCount)
{
    FQueryOn = true;
    ArchGrid->setVisible(true);
    FQueryChanCount = chanCount;
    FLongestWord = longestWord;
    ArchGrid->set_gTimeFormat(format);
    // 147 pixels are taken by the long time column and the margins; the short time column is 100
    // pixels instead of 140, so 40 more go to the values.
    FWidthForValColumns = ArchGrid->width() - 147 + (format == tf_SHORT ? 40 : 0);
    SetColumns();
}

void TmyGridPanel::SetGridSize()
{
    // The grid fills the panel less 45 pixels across and 50 down, clamped at 0.
    ArchGrid->resize(std::max(0, width() - 45), std::max(0, height() - 50));
    // A grid under 50 pixels high keeps its old rows and columns.
    if (ArchGrid->height() >= 50) {
        ArchGrid->SetRowsHeight(archGridRowHeights(ArchGrid->height()));
        if (FQueryOn) {
            FWidthForValColumns = ArchGrid->width() - 147 + (ArchGrid->gTimeFormat() == tf_SHORT ? 40 : 0);
            SetColumns();
        }
    }
}

void TmyGridPanel::resizeEvent(QResizeEvent* event)
{
    // The grid is sized only by SetGridSize, not here.
    TArchView_Widget_panel::resizeEvent(event);
}

void TmyGridPanel::SetColumns()
{
    const int w = ArchGrid->GetColumnWidth(FLongestWord);
    // Each value column needs w plus 2 pixels, and at least one column is shown.
    FVisibleChanCount = std::max(1, FWidthForValColumns / (w + 2));
    // The pixels left over after the w-wide columns are shared out. For example, width 500 and w
    // 80 give 6 columns and 20 spare pixels, so the widths are 84, 84, 83, 83, 83, 83, summing to
    // 500.
    const int rest = FWidthForValColumns > 0 ? FWidthForValColumns % w : 0;
    FVisibleChanWidthArr.clear();
    for (int i = 0; i < FVisibleChanCount; ++i)
        FVisibleChanWidthArr.append(w + rest / FVisibleChanCount + (i < rest % FVisibleChanCount ? 1 : 0));
    // The current group survives a rebuild, lowered to the last group when fewer groups remain.
    const int previous = FQueryGroups.gCurGroup();
    FQueryGroups = TQueryDataGroup(FQueryChanCount, FVisibleChanCount);
    int g = previous;
    while (g > 0 && g >= FQueryGroups.gGroupCount())
        --g;
    FQueryGroups.set_gCurGroup(g);
    // Column 0 is the hidden mark-and-date column and column 1 the time column; one value column
    // follows for each channel of the current group.
    QList<int> widths { 0, ArchGrid->gTimeFormat() == tf_SHORT ? 100 : 140 };
    for (int i = 0; i < FQueryGroups.gCurGroupChanCount(); ++i)
        widths.append(FVisibleChanWidthArr.value(i, w));
    ArchGrid->SetColumnsWidth(widths);
    // The grid maps a header column back to a task position from this first position.
    ArchGrid->set_gFirstChanPos(FQueryGroups.GetAbsChanIndex(0));
    const int groups = FQueryGroups.gGroupCount();
    // Buttons are 100 pixels wide with 20-pixel gaps, so 3 groups need 340 pixels; a narrower grid
    // uses the one-button selector instead.
    FGroupSelectorType = ArchGrid->width() < groups * 100 + groups * 20 - 20 ? gsOneButton : gsButtons;
    update();
}

void TmyGridPanel::selectGroup(int g)
{
    if (g < 0 || g >= FQueryGroups.gGroupCount())
        return;
    FQueryGroups.set_gCurGroup(g);
    SetColumns();
    UpdateGridDataFromCash();
    if (onChangeGroup)
        onChangeGroup(this);
}

bool TmyGridPanel::OpenPenDialog(int position)
{
    // Works only in table mode with data shown.
    if (!FQueryOn || !FShowDataOn)
        return false;
    for (int g = 0; g < FQueryGroups.gGroupCount(); ++g) {
        // A group's array holds positions counted from 1, and its index is the value column, which
        // is grid column index + 2.
        const int column = static_cast<int>(FQueryGroups.GetArrOfGroup(g).indexOf(position + 1));
        if (column < 0)
            continue;
        if (g != FQueryGroups.gCurGroup())
            selectGroup(g);
        // The pen dialog opens through the same path as a click on that channel's header.
        ArchGrid->clickCell(column + 2, 0);
        return ArchGrid->trendDialog() != nullptr;
    }
    return false;
}

void TmyGridPanel::fillMarkRow(int row, const QString& mark)
{
    // Column 0 is left empty so the row is not taken for a header.
    ArchGrid->setCell(0, row, QString());
    for (int c = 1; c < ArchGrid->colCount(); ++c)
        ArchGrid->setCell(c, row, mark);
}

void TmyGridPanel::fillLineRow(int row, int line)
{
    const Tarch_time& t = FData_ptr->ch_time[line];
    // The date goes to the hidden column 0; PaintContent shows only the cursor line's date.
    ArchGrid->setCell(0, row, arch_date_text(t));
    ArchGrid->setCell(1, row, arch_time_text(t, ArchGrid->gTimeFormat() == tf_LONG));
    for (int c = 2; c < ArchGrid->colCount(); ++c) {
        const int k = FQueryGroups.GetAbsChanIndex(c - 2);
        // Columns without a valid channel stay blank.
        if (k < 0 || k >= kViewMaxChannels) {
            ArchGrid->setCell(c, row, QString());
            continue;
        }
        const Trev_ch_sett* s = FRevision_ptr ? &FRevision_ptr->rev_ch_sett[k] : nullptr;
        // A channel without a sample at the line's time holds the gap marker: it reads as
        // not a number, never as the marker's digits.
        double v = FData_ptr->data.chan[k][line];
        if (v == velomark::kGapValue)
            v = std::numeric_limits<double>::quiet_NaN();
        // Without revision data, values are formatted with point position 1 and 6 digits.
        ArchGrid->setCell(c, row, format_value_width(s ? s->point_pos : 1, s ? s->digits : 6, v));
    }
}

void TmyGridPanel::UpdateGridDataFromCash()
{
    const int rows = ArchGrid->rowCount();
    // Needs a cache, at least one line row and at least one channel group.
    if (!FData_ptr || rows <= 1 || FQueryGroups.gGroupCount() == 0)
        return;
    FDateList.clear();
    // The cursor line sits at row rows / 2, or at row 1 when there are 3 rows or fewer. For
    // example, 7 rows put it at row 3.
    const int r = rows > 3 ? (rows - 1 + 1) / 2 : 1;
    ArchGrid->set_gCursorRowId(r);
    ArchGrid->clearCells();
    ArchGrid->setCell(0, 0, kHeaderMark);
    // Column 1 of the header holds the time column's caption.
    ArchGrid->setCell(1, 0, QStringLiteral("Время"));
    for (int c = 2; c < ArchGrid->colCount(); ++c) {
        const int k = FQueryGroups.GetAbsChanIndex(c - 2);
        if (FRevision_ptr && k >= 0 && k < kViewMaxChannels) {
            const Trev_ch_sett& s = FRevision_ptr->rev_ch_sett[k];
            // Written as "name;unit" so drawCell sets it on two lines.
            ArchGrid->setCell(c, 0, s.nameText() + u';' + s.unitText());
        }
    }
    const Tarch_union_cash& d = *FData_ptr;
    const int c = d.cursor_id;
    const std::int64_t P = d.main_chan_inf.period;
    // A gap is any step between neighbouring lines longer than the main channel's period.
    const auto gap = [&](int earlier, int later) { return msBetween(d.ch_time[earlier], d.ch_time[later]) > P; };
    // An empty cache or a cursor outside it leaves every line row hatched.
    if (d.rec_count <= 0 || c < 0 || c >= d.rec_count) {
        for (int row = 1; row < rows; ++row)
            fillMarkRow(row, kNoLineCell);
    } else if (rows == 2) {
        fillLineRow(1, c);
        FDateList.append(arch_date_text(d.ch_time[c]));
    } else {
        fillLineRow(r, c);
        FDateList.append(arch_date_text(d.ch_time[c]));
        int row = r - 1;
        int line = c - 1;
        // Walks up from the row above the cursor through ever earlier lines; once the lines run
        // out, the remaining rows are hatched.
        while (row >= 1) {
            if (line < 0) {
                fillMarkRow(row--, kNoLineCell);
                continue;
            }
            // A gap row goes between a line and the later line under it, and it costs a row; when
            // it takes the last one, the line is not shown.
            if (gap(line, line + 1)) {
                fillMarkRow(row--, kGapCell);
                if (row < 1)
                    break;
            }
            fillLineRow(row--, line--);
        }
        row = r + 1;
        line = c + 1;
        // Mirrors the upward walk, going down through later lines and putting a gap row before any
        // line that follows a gap.
        while (row <= rows - 1) {
            if (line > d.rec_count - 1) {
                fillMarkRow(row++, kNoLineCell);
                continue;
            }
            if (gap(line - 1, line)) {
                fillMarkRow(row++, kGapCell);
                if (row > rows - 1)
                    break;
            }
            fillLineRow(row++, line++);
        }
    }
    ArchGrid->update();
    update();
}

void TmyGridPanel::shiftFromGrid(TData_direction direction, int count)
{
    if (!FData_ptr)
        return;
    Tarch_union_cash& d = *FData_ptr;
    // The cursor is clamped to the cache's lines. For example, cursor 3 moved back 5 lands at 0.
    if (direction == BACKWARD)
        d.cursor_id = std::max(0, d.cursor_id - count);
    else
        d.cursor_id = std::min(d.cursor_id + count, std::max(0, d.rec_count - 1));
    // The grid is refilled around the new cursor before the owner hears of the move.
    UpdateGridDataFromCash();
    if (onNewPos)
        onNewPos(this);
}

QRect TmyGridPanel::groupButtonRect(int i) const
{
    const QRect g = ArchGrid->geometry();
    // Buttons are 100 by 20 pixels, 120 apart, 5 pixels below the grid; mousePressEvent hit-tests
    // with this same rectangle.
    return QRect(g.left() + 120 * i, g.top() + g.height() + 5, 100, 20);
}

void TmyGridPanel::PaintContent(QPainter& p)
{
    p.fillRect(rect(), gColor());
    // Without shown data or a visible grid, the panel is only its background.
    if (!FShowDataOn || !ArchGrid->isVisible())
        return;
    const QRect g = ArchGrid->geometry();
    // Colour bars over the channel columns.
    for (int c = 2; c < ArchGrid->colCount(); ++c) {
        const QRect cr = ArchGrid->cellRect(c, 0).translated(g.topLeft());
        // Each value column gets a 15-pixel box ending one pixel above the grid.
        const QRect box(QPoint(cr.left() + 2, g.top() - 15), QPoint(cr.right() + 3, g.top() - 1));
        p.setPen(Qt::white);
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
        const int k = FQueryGroups.GetAbsChanIndex(c - 2);
        // Only positions below 9 get a colour bar.
        if (FColorMap_ptr && k >= 0 && k < 9) {
            const TColorLineSett& pen = FColorMap_ptr->map[k];
            // A hidden pen shows a 20-pixel stub instead of a bar across the box.
            const int right = pen.visible ? box.right() - 10 : box.left() + 10 + 20;
            p.fillRect(
                QRect(QPoint(box.left() + 10, box.top() + 2), QPoint(right, box.bottom() - 5)), toQColor(pen.color));
        }
    }
    // The date column.
    const int top = g.top() + ArchGrid->rowHeight(0);
    // The date box is 25 pixels wide, left of the grid, running from below the header row to the
    // grid's bottom.
    const QRect dateBox(QPoint(g.left() - 25, top), QPoint(g.left() - 1, g.bottom()));
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    p.drawRect(dateBox);
    if (FDateList.size() == 1) {
        p.save();
        QFont f(QStringLiteral("Tahoma"));
        int size = 12;
        // Tries 12 down to 7 points; the rotated date's length must fit the box height and its
        // line height the box width, and 6 is used when neither fits.
        for (; size > 6; --size) {
            f.setPointSize(size);
            const QFontMetrics fm(f);
            if (fm.horizontalAdvance(FDateList[0]) <= dateBox.height() - 6 && fm.height() <= dateBox.width() - 2)
                break;
        }
        f.setPointSize(size);
        p.setFont(f);
        p.setPen(Qt::white);
        // The date is turned to read upward; after the translate and rotate, the text rectangle is
        // centred on the origin with width and height swapped.
        p.translate(dateBox.center().x() + 1, dateBox.center().y() + 1);
        p.rotate(-90);
        p.drawText(QRect(-dateBox.height() / 2, -dateBox.width() / 2, dateBox.height(), dateBox.width()),
            Qt::AlignCenter, FDateList[0]);
        p.restore();
    }
    // Group buttons.
    if (FGroupSelectorType == gsButtons && FQueryGroups.gGroupCount() > 1) {
        for (int i = 0; i < FQueryGroups.gGroupCount(); ++i) {
            const QRect b = groupButtonRect(i);
            if (i == FQueryGroups.gCurGroup())
                p.fillRect(b.adjusted(1, 1, -1, -1), toQColor(kCurrentGroupFill));
            p.setPen(Qt::white);
            p.setBrush(Qt::NoBrush);
            p.drawRect(b.adjusted(0, 0, -1, -1));
            // The current group's button has a filled face and a black caption.
            p.setPen(i == FQueryGroups.gCurGroup() ? Qt::black : Qt::white);
            const QString text = QStringLiteral("Группа ") + QString::number(i + 1);
            p.setFont(tahoma(fittedSize({ text }, b.adjusted(3, 1, -3, -1), 10)));
            p.drawText(b, Qt::AlignCenter, text);
        }
    }
}

void TmyGridPanel::mousePressEvent(QMouseEvent* event)
{
    // Only the button selector takes clicks here; the one-button selector does nothing in this
    // handler.
    if (event->button() == Qt::RightButton || FGroupSelectorType != gsButtons)
        return;
    const QPoint pos = event->position().toPoint();
    const QRect g = ArchGrid->geometry();
    // A quick band test before hit-testing each button.
    if (pos.y() < g.bottom() + 5 || pos.y() > g.bottom() + 25 || pos.x() < g.left() || pos.x() > g.right())
        return;
    for (int i = 0; i < FQueryGroups.gGroupCount(); ++i) {
        if (groupButtonRect(i).contains(pos)) {
            selectGroup(i);
            return;
        }
    }
}
