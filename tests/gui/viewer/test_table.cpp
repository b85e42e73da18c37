// The archive table: row heights, rows around the cursor, gap rows, clicks, channel
// groups, and the channel selector of the side panel.
#include "foundation/measurement.h"
#include "viewer/build_group_panel.h"
#include "viewer/grid_panel.h"
#include "viewer/query_data_group.h"
#include "viewer/trend_sett_dlg.h"
#include "viewer_fixture.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

using namespace velomark::test::viewer;

namespace {

// Owns the cache and every object whose address the panel is given through SetCashPtr. Members are
// destroyed in reverse order, so the panel goes before the revisions, pens, task and cache it
// points into.
struct TableRig {
    std::unique_ptr<Tarch_union_cash> cache;
    TRevision_data revisions;
    TLineMap pens;
    Texec_task task;
    TmyGridPanel panel { nullptr };
    // Counts onNewPos callbacks, which the click tests read as "the cursor moved".
    int newPos = 0;

    // A grid of `rows` rows (header included).
    TableRig(std::unique_ptr<Tarch_union_cash> c, int rows, int channels = 1, int width = 700)
        : cache(std::move(c))
    {
        // The header cell of a channel column is built from name and unit, so channel 1 reads
        // "K1;C". With digits 6 and point_pos 0, whole values print without a decimal point.
        revisions.channels_count = channels;
        for (int k = 0; k < channels; ++k) {
            revisions.rev_ch_sett[k].name = QByteArray("K") + QByteArray::number(k + 1);
            revisions.rev_ch_sett[k].unit = QByteArray("C");
            revisions.rev_ch_sett[k].digits = 6;
            revisions.rev_ch_sett[k].point_pos = 0;
        }
        cache->data.channels_count = channels;
        // For rows = 9 this is 50 + 31 + 8 * 21 = 249 pixels. The first test checks that this
        // height gives a grid of 9 rows, and rows = 2 gives 2.
        panel.resize(width, 50 + 31 + (rows - 1) * 21);
        panel.SetCashPtr(cache.get(), &revisions, &pens, &task);
        // The lambda captures this, so the rig has to stay where it was built while the panel can
        // still call it.
        panel.onNewPos = [this](QObject*) { ++newPos; };
        panel.SetGridSize();
        panel.SetPanelSettings(tf_SHORT, QStringLiteral("НАЗВАНИЕ КАН"), channels);
        panel.set_gShowDataOn(true);
        // Cells are filled last, once the cache pointers, grid size and panel settings are in
        // place.
        panel.UpdateGridDataFromCash();
    }
    TArchDataGrid& grid() { return *panel.ArchGrid; }
    // Column 1 is the time column and row 0 is the header.
    QString time(int row) { return grid().cell(1, row); }
    // The same formatting the table's time column is compared against, with the false flag the
    // table uses.
    QString lineTime(int line) { return arch_time_text(cache->ch_time[line], false); }
};

} // namespace

// At 200 and 220 pixels the heights split evenly into a 30-pixel header plus 8 or 9 data rows of
// 20. At 215 the eight data rows share 173 = 8 * 20 + 13 pixels, as 1, 2, 2, 2, 2, 2, 1, 1 extra.
TEST(ArchiveTable, RowHeightsSpreadTheRemainderOverTheRows)
{
    EXPECT_EQ(archGridRowHeights(200), QList<int>({ 30, 20, 20, 20, 20, 20, 20, 20, 20 }));
    EXPECT_EQ(archGridRowHeights(220), QList<int>({ 30, 20, 20, 20, 20, 20, 20, 20, 20, 20 }));
    // 184 = 8 * 21 + 16: 13 pixels handed out from row 7 backwards, wrapping.
    EXPECT_EQ(archGridRowHeights(215), QList<int>({ 30, 21, 22, 22, 22, 22, 22, 21, 21 }));
}

TEST(ArchiveTable, CursorLineStaysInTheMiddleRow)
{
    TableRig nine(makeCache(100, 50), 9);
    ASSERT_EQ(nine.grid().rowCount(), 9);
    EXPECT_EQ(nine.grid().gCursorRowId(), 4);
    EXPECT_EQ(nine.time(4), nine.lineTime(50));
    EXPECT_EQ(nine.time(1), nine.lineTime(47));
    EXPECT_EQ(nine.time(8), nine.lineTime(54));
    EXPECT_EQ(nine.grid().cell(1, 0), QStringLiteral("Время"));
    EXPECT_EQ(nine.grid().cell(0, 0), kHeaderMark);
    EXPECT_EQ(nine.grid().cell(2, 0), QStringLiteral("K1;C"));
    EXPECT_EQ(nine.grid().cell(2, 4), QStringLiteral("50"));
    // The date list holds only the date of the cursor line.
    EXPECT_EQ(nine.panel.dateList(), QStringList { arch_date_text(nine.cache->ch_time[50]) });

    TableRig two(makeCache(100, 50), 2);
    ASSERT_EQ(two.grid().rowCount(), 2);
    EXPECT_EQ(two.grid().gCursorRowId(), 1);
    EXPECT_EQ(two.time(1), two.lineTime(50));
}

TEST(ArchiveTable, RowsBeyondTheCacheAreHatchedAndGapsGetASeparatorRow)
{
    TableRig atStart(makeCache(100, 0), 9);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(atStart.time(row), kNoLineCell) << row;
    EXPECT_EQ(atStart.time(5), atStart.lineTime(1));

    TableRig atEnd(makeCache(100, 98), 9);
    EXPECT_EQ(atEnd.time(5), atEnd.lineTime(99));
    EXPECT_EQ(atEnd.time(6), kNoLineCell);

    // Lines 48 and 49 are 61 s apart with a 1 s main period.
    TableRig gap(makeCache(100, 50, 1000, 48), 9);
    EXPECT_EQ(gap.time(3), gap.lineTime(49));
    EXPECT_EQ(gap.time(2), kGapCell);
    EXPECT_EQ(gap.grid().cell(2, 2), kGapCell);
    EXPECT_EQ(gap.time(1), gap.lineTime(48));
}

TEST(ArchiveTable, CellWithoutAValueReadsAsNotANumber)
{
    // A channel whose recording ended before the line's time, another that failed.
    auto cache = makeCache(100, 50);
    const struct {
        int line;
        double value;
        const char* text;
    } cases[] = {
        { 49, velomark::kGapValue, "----" },
        { 50, velomark::kFailedMeasurement, "nan" },
        { 51, -9999998.0, "-9999998" },
        { 52, 7.0, "7" },
    };
    // The values go into the cache before the rig is built, because its constructor fills the
    // grid.
    for (const auto& c : cases)
        cache->data.chan[0][c.line] = c.value;
    TableRig rig(std::move(cache), 9);
    ASSERT_EQ(rig.grid().gCursorRowId(), 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(rig.grid().cell(2, 4 + c.line - 50), QString::fromLatin1(c.text));
    }
}

TEST(ArchiveTable, ClickOnARowMovesTheCursorByTheDataRowsBetween)
{
    // 11 rows, cursor in row 5; the gap between lines 48 and 49 sits in row 3.
    const struct {
        int row;
        int cursor;
        int events;
    } cases[] = {
        { 4, 49, 1 },
        { 2, 48, 1 }, // two data rows up, one separator between
        { 1, 47, 1 }, // three data rows up
        { 3, 48, 1 }, // the separator: the row above it is taken
        { 5, 50, 0 }, // the cursor row
        { 0, 50, 0 }, // the header
        { 8, 53, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // A fresh rig for each case, because a click moves the cursor and refills the grid.
        TableRig rig(makeCache(100, 50, 1000, 48), 11);
        ASSERT_EQ(rig.grid().gCursorRowId(), 5);
        rig.grid().clickCell(2, c.row);
        EXPECT_EQ(rig.cache->cursor_id, c.cursor);
        EXPECT_EQ(rig.newPos, c.events);
        if (c.events) {
            EXPECT_EQ(rig.time(5), rig.lineTime(c.cursor)); // refilled around the new cursor
        }
    }
}

TEST(ArchiveTable, ClickOnAHatchedRowDoesNothing)
{
    TableRig rig(makeCache(100, 1), 9);
    ASSERT_EQ(rig.time(1), kNoLineCell);
    rig.grid().clickCell(1, 1);
    EXPECT_EQ(rig.cache->cursor_id, 1);
    EXPECT_EQ(rig.newPos, 0);
}

// Channels are numbered from 1 and taken in order, group size at a time, so the last group is the
// short one: 8 by 3 gives {1,2,3}, {4,5,6}, {7,8}. GetAbsChanIndex takes a 1-based index within
// the current group: index 1 of group 2 is channel 11. An out-of-range group number leaves the
// current group unchanged.
TEST(ArchiveTable, ChannelsSplitIntoGroupsInOrder)
{
    const TQueryDataGroup eight(8, 3);
    EXPECT_EQ(eight.gGroupCount(), 3);
    EXPECT_EQ(eight.GetArrOfGroup(0), QList<int>({ 1, 2, 3 }));
    EXPECT_EQ(eight.GetArrOfGroup(2), QList<int>({ 7, 8 }));
    TQueryDataGroup twelve(12, 5);
    EXPECT_EQ(twelve.GetArrOfGroup(1), QList<int>({ 6, 7, 8, 9, 10 }));
    EXPECT_EQ(twelve.GetArrOfGroup(2), QList<int>({ 11, 12 }));
    twelve.set_gCurGroup(2);
    EXPECT_EQ(twelve.GetAbsChanIndex(1), 11);
    EXPECT_TRUE(twelve.IsChanalInCurGroup(12));
    twelve.set_gCurGroup(3); // not a group
    EXPECT_EQ(twelve.gCurGroup(), 2);
}

// With eight channels, a 900-pixel width gives more than one group and puts the selector buttons
// under the grid. A button click calls onChangeGroup once, and the first value column switches to
// the group's first channel.
TEST(ArchiveTable, GroupButtonsSwitchTheChannelColumns)
{
    // Eight channels in a narrow table: several groups, buttons below the grid.
    TableRig rig(makeCache(100, 50), 9, 8, 900);
    // A reference, so the later checks see the group the click selects.
    const TQueryDataGroup& g = rig.panel.groups();
    ASSERT_GT(g.gGroupCount(), 1);
    ASSERT_EQ(rig.panel.gGroupSelectorType(), gsButtons);
    EXPECT_EQ(rig.grid().gChanCount(), g.GetChanCountOfGroup(0));
    int changed = 0;
    rig.panel.onChangeGroup = [&](QObject*) { ++changed; };
    QTest::mouseClick(&rig.panel, Qt::LeftButton, {}, rig.panel.groupButtonRect(1).center());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(g.gCurGroup(), 1);
    const int first = g.GetArrOfGroup(1).first();
    EXPECT_EQ(rig.grid().cell(2, 0), QStringLiteral("K%1;C").arg(first));
}

// Button 0 is the colour swatch, 1 toggles visibility, 2 widens and 3 narrows the pen, and width
// stops at 5. onNewPos is replaced after the dialog opens, so the count of 3 is one per edit: plus
// at 5, minus, and the check.
TEST(ArchiveTable, HeaderClickOpensThePenDialogWhichEditsThePen)
{
    TableRig rig(makeCache(100, 50), 12);
    rig.pens.map[0] = { trendPaletteColor(0), 5, true };
    rig.grid().clickCell(2, 0);
    TTrendSettDlg* dlg = rig.grid().trendDialog();
    ASSERT_NE(dlg, nullptr);
    int repaints = 0;
    rig.panel.onNewPos = [&](QObject*) { ++repaints; };
    const QPoint plus = dlg->button(2).FRect.center();
    dlg->press(plus);
    dlg->release(plus);
    EXPECT_EQ(rig.pens.map[0].width, 5); // not above 5
    const QPoint minus = dlg->button(3).FRect.center();
    dlg->press(minus);
    dlg->release(minus);
    EXPECT_EQ(rig.pens.map[0].width, 4);
    const QPoint check = dlg->button(1).FRect.center();
    dlg->press(check);
    dlg->release(check);
    EXPECT_FALSE(rig.pens.map[0].visible);
    EXPECT_EQ(repaints, 3);
    // Colour: the swatch opens the colour view; a cell picks its colour.
    dlg->release(dlg->button(0).FRect.center());
    ASSERT_EQ(dlg->viewRegim(), tsCOLOR);
    // The colour view is a 4 x 6 grid inside a 5-pixel margin. Cell (row 1, column 1) is palette
    // entry 1 * 4 + 1 = 5, and picking it returns the dialog to tsBASE.
    const int cw = (dlg->width() - 10) / 4;
    const int ch = (dlg->height() - 10) / 6;
    dlg->release(QPoint(5 + cw + cw / 2, 5 + ch + ch / 2)); // row 1, column 1
    EXPECT_EQ(rig.pens.map[0].color, trendPaletteColor(5));
    EXPECT_EQ(dlg->viewRegim(), tsBASE);
}

// The leave event only schedules deletion: the dialog still exists when sendEvent returns. It
// disappears once deferred deletes are processed, and the grid then forgets it.
TEST(ArchiveTable, PenDialogClosesFromTheEventLoopWhenThePointerLeaves)
{
    TableRig rig(makeCache(100, 50), 12);
    rig.grid().clickCell(2, 0);
    QPointer<TTrendSettDlg> dlg(rig.grid().trendDialog());
    ASSERT_FALSE(dlg.isNull());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(dlg, &leave);
    EXPECT_FALSE(dlg.isNull()); // still there when its own leave event returns
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(rig.grid().trendDialog(), nullptr);
}

TEST(ArchiveTable, HeaderOfALaterGroupOpensThePenOfItsOwnChannel)
{
    // Eight channels, three columns a group: the header of a column in group 2 or 3
    // belongs to the channel the column shows, as does the colour bar above it.
    TableRig rig(makeCache(100, 50), 12, 8, 560);
    const TQueryDataGroup& g = rig.panel.groups();
    ASSERT_GE(g.gGroupCount(), 3);
    for (int group = 0; group < g.gGroupCount(); ++group) {
        rig.panel.selectGroup(group);
        for (int col = 2; col < rig.grid().colCount(); ++col) {
            SCOPED_TRACE(testing::Message() << "group " << group << " column " << col);
            for (TColorLineSett& pen : rig.pens.map)
                pen = { trendPaletteColor(0), 2, true };
            // Group arrays hold 1-based channel numbers, while pens are indexed from 0.
            const int position = g.GetArrOfGroup(group)[col - 2] - 1;
            ASSERT_EQ(rig.grid().cell(col, 0), QStringLiteral("K%1;C").arg(position + 1));
            rig.grid().clickCell(col, 0);
            TTrendSettDlg* dlg = rig.grid().trendDialog();
            ASSERT_NE(dlg, nullptr);
            const QPoint minus = dlg->button(3).FRect.center();
            dlg->press(minus);
            dlg->release(minus);
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(rig.pens.map[k].width, k == position ? 1 : 2) << "pen " << k;
        }
    }
}

// OpenPenDialog first selects the group that holds the position. Position 8 is past the eight
// channels: the call returns false and the group stays at 1, which the case before it selected, so
// the order of the cases matters.
TEST(ArchiveTable, PenDialogOfAChannelShowsItsGroupFirst)
{
    // Eight channels, three columns a group: positions 0..2, 3..5, 6..7.
    TableRig rig(makeCache(100, 50), 12, 8, 560);
    ASSERT_EQ(rig.panel.groups().gGroupCount(), 3);
    const struct {
        int position;
        bool opens;
        int group;
    } cases[] = { { 7, true, 2 }, { 1, true, 0 }, { 4, true, 1 }, { 8, false, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        for (TColorLineSett& pen : rig.pens.map)
            pen = { trendPaletteColor(0), 2, true };
        EXPECT_EQ(rig.panel.OpenPenDialog(c.position), c.opens);
        EXPECT_EQ(rig.panel.groups().gCurGroup(), c.group);
        if (!c.opens)
            continue;
        TTrendSettDlg* dlg = rig.grid().trendDialog();
        ASSERT_NE(dlg, nullptr);
        const QPoint minus = dlg->button(3).FRect.center();
        dlg->press(minus);
        dlg->release(minus);
        EXPECT_EQ(rig.pens.map[c.position].width, 1);
    }
}

namespace {

// Builds a selector for count channels whose ids are odd. The task records these ids, so item i
// appears in ch_index as 2 * i + 1.
struct SelectorRig {
    Texp_channels channels;
    Texec_task task;
    std::unique_ptr<TBuildGroupPanel> sel;
    int changes = 0;

    explicit SelectorRig(int count)
    {
        channels.channels_count = count;
        QString items;
        for (int i = 0; i < count; ++i) {
            channels.ch_id[i] = static_cast<std::uint8_t>(i * 2 + 1); // 1, 3, 5, ...
            // Items are joined into one semicolon-terminated string, such as "1: K;2: K;".
            items += QStringLiteral("%1: K;").arg(i + 1);
        }
        sel = std::make_unique<TBuildGroupPanel>(nullptr, 8, items, &task, &channels);
        sel->set_gDevideByPage(true);
        sel->resize(250, 320);
        sel->set_gShowCaption(true);
        sel->set_gShowCounter(true);
        sel->onChangeSelected = [this](QObject*) { ++changes; };
    }
    // A selection needs a press on the item followed by a release.
    void clickItem(int item)
    {
        sel->press(sel->itemRect(item).center());
        sel->release();
    }
};

} // namespace

// The ninth click is refused: item 8 stays unselected and the task keeps 8 channels, yet
// onChangeSelected still fires, giving 9 changes. Once item 0 is cleared, item 8 can be added, and
// its id 17 comes last in the task.
TEST(ChannelSelector, AtMostEightChannelsAreSelected)
{
    SelectorRig rig(12);
    for (int item = 0; item < 9; ++item)
        rig.clickItem(item);
    EXPECT_EQ(rig.sel->gSelCount(), 8);
    EXPECT_EQ(rig.sel->itemState(8), 0);
    EXPECT_EQ(rig.sel->counterText(), QStringLiteral("8 из 8"));
    EXPECT_EQ(rig.task.channels_count, 8);
    EXPECT_EQ(rig.changes, 9);
    rig.clickItem(0); // deselecting makes room again
    rig.clickItem(8);
    EXPECT_EQ(rig.sel->itemState(8), 1);
    EXPECT_EQ(rig.task.ch_index[7], 17);
}

// Clicking item 4 and then item 1 still lists id 3 before id 9, in the order of items, not of
// clicks.
TEST(ChannelSelector, TaskFollowsTheFilesChannelOrderNotTheClicks)
{
    SelectorRig rig(6);
    rig.clickItem(4);
    rig.clickItem(1);
    ASSERT_EQ(rig.task.channels_count, 2);
    EXPECT_EQ(rig.task.ch_index[0], 3);
    EXPECT_EQ(rig.task.ch_index[1], 9);
}

// Twenty channels need two pages of 16, and the second caption names the whole range 17..32. The
// item index stays absolute after the page switch: item 17 has id 35.
TEST(ChannelSelector, PagesOfSixteen)
{
    SelectorRig rig(20);
    ASSERT_EQ(rig.sel->gPageCount(), 2);
    EXPECT_EQ(rig.sel->pageCaption(0), QStringLiteral("1..16"));
    EXPECT_EQ(rig.sel->pageCaption(1), QStringLiteral("17..32"));
    rig.sel->press(rig.sel->pageButtonRect(1).center());
    EXPECT_EQ(rig.sel->currentPage(), 1);
    rig.clickItem(17);
    EXPECT_EQ(rig.task.ch_index[0], 35);
}

// Ids here are i + 1, so task ids 2 and 4 mark items 1 and 3 as selected when the selector is
// built.
TEST(ChannelSelector, ChannelsAlreadyInTheTaskStartSelected)
{
    Texp_channels channels;
    channels.channels_count = 4;
    for (int i = 0; i < 4; ++i)
        channels.ch_id[i] = static_cast<std::uint8_t>(i + 1);
    Texec_task task;
    task.channels_count = 2;
    task.ch_index[0] = 2;
    task.ch_index[1] = 4;
    TBuildGroupPanel sel(nullptr, 8, QStringLiteral("a;b;c;d;"), &task, &channels);
    EXPECT_EQ(sel.gSelCount(), 2);
    EXPECT_EQ(sel.itemState(1), 1);
    EXPECT_EQ(sel.itemState(3), 1);
    EXPECT_EQ(sel.itemState(0), 0);
}
