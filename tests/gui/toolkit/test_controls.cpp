/*
 * Tests for the toolkit's panels, buttons, edits and select grids. Most cases render a widget off
 * screen and compare single pixels with theme colours. Others click with QTest and record what the
 * widget reports through its function members. The pure size formulas behind the layouts are
 * checked from tables of worked cases. Some formula results are then checked again on real
 * widgets, such as the button bar's button geometry and the list's height.
 */
#include "toolkit/buttons.h"
#include "toolkit/check_panel.h"
#include "toolkit/edits.h"
#include "toolkit/select_grid.h"
#include "toolkit/select_text_panel.h"
#include "toolkit/widget_panel.h"
#include "toolkit_test_support.h"

#include "foundation/arch_time.h"

#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using velomark::test::pixel;
using velomark::test::renderWidget;
using velomark::ui::themeColor;

TEST(WidgetPanel, EdgeMaskDrawsOnlyTheChosenEdges)
{
    struct Case {
        const char* mask;
        bool left, top, right, bottom;
    };
    // The mask is read position by position as left, top, right, bottom, and only a "1" draws its
    // edge. A mask shorter than four characters leaves the missing edges undrawn.
    const Case cases[] = {
        { "0000", false, false, false, false }, { "1111", true, true, true, true },
        { "1000", true, false, false, false }, { "0100", false, true, false, false },
        { "0011", false, false, true, true }, { "1010", true, false, true, false }, { "1101", true, true, false, true },
        { "x1y", false, true, false, false }, // only "1" draws; a short mask misses the rest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        TWidget_panel p;
        p.SetSize(QRect(0, 0, 20, 10));
        p.setgColor(Qt::white);
        p.setgBorderColor(Qt::red);
        p.setgBorder(QString::fromLatin1(c.mask));
        const QImage img = renderWidget(p);
        // Each edge is sampled at the middle of its side of the 20 x 10 panel.
        auto red = [&](int x, int y) { return pixel(img, x, y) == QColor(Qt::red); };
        EXPECT_EQ(red(0, 5), c.left);
        EXPECT_EQ(red(10, 0), c.top);
        EXPECT_EQ(red(19, 5), c.right);
        EXPECT_EQ(red(10, 9), c.bottom);
        // The centre and the inside corner stay white even with all four edges drawn, so each edge
        // is one pixel thick.
        EXPECT_EQ(pixel(img, 10, 5), QColor(Qt::white));
        EXPECT_EQ(pixel(img, 1, 1), QColor(Qt::white));
    }
}

// PanelRect keeps the geometry in parent coordinates, and LocalRect keeps the same size at the
// origin.
TEST(WidgetPanel, RememberedRectangleFollowsSizeAndResize)
{
    QWidget parent;
    parent.resize(300, 200);
    auto* p = new TWidget_panel(&parent);
    p->SetSize(QRect(10, 20, 30, 40));
    EXPECT_EQ(p->PanelRect(), QRect(10, 20, 30, 40));
    EXPECT_EQ(p->LocalRect(), QRect(0, 0, 30, 40));
    parent.show();
    // A resize through Qt's own setGeometry after showing must update both rectangles too, not
    // only SetSize.
    p->setGeometry(5, 6, 70, 80);
    EXPECT_EQ(p->PanelRect(), QRect(5, 6, 70, 80));
    EXPECT_EQ(p->LocalRect(), QRect(0, 0, 70, 80));
}

TEST(GroupButton, BevelAndMarkFollowTheCheckedState)
{
    struct Case {
        bool checked;
        TGroupBtnStyle style;
    };
    // A checked button has a dark top-left and a light bottom-right; an unchecked one has the
    // reverse.
    const Case cases[]
        = { { true, gr_btn_style1 }, { false, gr_btn_style1 }, { true, gr_btn_style2 }, { false, gr_btn_style2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.checked) * 10 + c.style);
        TGroupButton b;
        b.resize(60, 30);
        b.setChecked(c.checked);
        b.setButtonStyle(c.style);
        const QImage img = renderWidget(b);
        const QColor dark = themeColor(5), light = themeColor(7);
        EXPECT_EQ(pixel(img, 0, 15), c.checked ? dark : light);
        EXPECT_EQ(pixel(img, 30, 0), c.checked ? dark : light);
        EXPECT_EQ(pixel(img, 59, 15), c.checked ? light : dark);
        EXPECT_EQ(pixel(img, 30, 29), c.checked ? light : dark);
        // Only a checked button in the second style draws the mark, in themeColor(8). It is three
        // rows tall on a 30-high button and spans from column 5 to short of column 55, where the
        // background shows.
        const bool mark = c.checked && c.style == gr_btn_style2;
        for (int y : { 26, 27, 28 }) // 3 pixels centred on row h - 3
            EXPECT_EQ(pixel(img, 30, y) == themeColor(8), mark) << y;
        EXPECT_NE(pixel(img, 30, 25), themeColor(8));
        EXPECT_EQ(pixel(img, 5, 27) == themeColor(8), mark);
        EXPECT_EQ(pixel(img, 4, 27), themeColor(4));
        EXPECT_EQ(pixel(img, 55, 27), themeColor(4));
    }
}

TEST(ButtonBar, WidthFormula)
{
    struct Case {
        int left, widest, count, gap, barWidth, itemWidth;
    };
    // Bar width is twice the left margin, plus each button's widest caption plus 10, plus a gap
    // between neighbours. For example, 5, 40, 3, 2 gives 10 + 3 * 50 + 2 * 2 = 164.
    const Case cases[] = {
        { 5, 40, 3, 2, 164, 50 }, { 0, 30, 1, 7, 40, 40 }, { 0, 21, 3, 0, 93, 31 },
        { 4, 11, 4, 3, 101, 21 }, // (101 - 8 - 9) / 4 = 21
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.barWidth);
        EXPECT_EQ(velomark::ui::buttonBarWidth(c.left, c.widest, c.count, c.gap), c.barWidth);
        // the buttons share the bar so sized: each as wide as the widest caption plus 10
        EXPECT_EQ(velomark::ui::buttonBarItemWidth(c.barWidth, c.left, c.count, c.gap), c.itemWidth);
    }
    // The item width divides what is left after margins and gaps by the count. Integer division
    // truncates, so 100 over 3 gives 33. A count of 0 gives 0 rather than dividing.
    EXPECT_EQ(velomark::ui::buttonBarItemWidth(101, 4, 4, 3), 21);
    EXPECT_EQ(velomark::ui::buttonBarItemWidth(100, 0, 3, 0), 33);
    EXPECT_EQ(velomark::ui::buttonBarItemWidth(100, 0, 0, 0), 0);
}

TEST(ButtonBar, SizesItselfFromTheWidestCaption)
{
    // The captions are separated by ';', and the trailing one ends the list, giving three buttons.
    TMultiButtonPanel bar(nullptr, QStringLiteral("*.RAD;*.CSV;Журнал событий;"));
    bar.setMargins(6, 0, 4);
    bar.SetSize(QRect(0, 0, bar.width(), 30));
    const QFontMetrics fm(velomark::ui::controlFont(12, true));
    const int widest = fm.horizontalAdvance(QStringLiteral("Журнал событий"));
    // Here the left margin is 6, counted on both sides, and the gap is 4 between three buttons.
    // The caption width is measured in the bar's control font.
    EXPECT_EQ(bar.width(), 12 + (widest + 10) * 3 + 8);
    // Buttons sit at 6 + i * (width + 4), each the full bar height.
    const int bw = (bar.width() - 12 - 8) / 3;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bar.button(i)->geometry(), QRect(6 + i * (bw + 4), 0, bw, 30));
    }
    EXPECT_EQ(bar.button(2)->FCaption, QStringLiteral("Журнал событий"));
}

TEST(ButtonBar, ClickChecksOneButtonAndReportsOnlyAChange)
{
    QWidget host;
    auto* bar = new TMultiButtonPanel(&host, QStringLiteral("A;B;C;"));
    bar->resize(bar->width(), 30);
    host.show();
    std::vector<std::pair<QObject*, int>> events;
    // The sender passed to FChangeIndex is the bar itself, not the clicked button.
    bar->FChangeIndex = [&](QObject* s, int i) { events.emplace_back(s, i); };

    QTest::mouseClick(bar->button(2), Qt::LeftButton);
    QTest::mouseClick(bar->button(2), Qt::LeftButton); // already checked: nothing
    QTest::mouseClick(bar->button(0), Qt::LeftButton);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], std::make_pair(static_cast<QObject*>(bar), 2));
    EXPECT_EQ(events[1].second, 0);
    EXPECT_TRUE(bar->button(0)->FChecked);
    EXPECT_FALSE(bar->button(2)->FChecked);

    // With three buttons, any index outside 0 .. 2 is ignored and the checked button stays.
    for (int rejected : { -1, 3, 10 }) {
        bar->setgItemIndex(rejected);
        EXPECT_EQ(bar->gItemIndex(), 0);
    }
    bar->setgItemIndex(1);
    EXPECT_EQ(bar->gItemIndex(), 1);
    EXPECT_TRUE(bar->button(1)->FChecked);
    EXPECT_FALSE(bar->button(0)->FChecked);
    EXPECT_EQ(events.size(), 2u); // setting the index raises nothing
}

TEST(CheckPanel, CheckedBoxShowsABlackRing)
{
    for (bool checked : { false, true }) {
        SCOPED_TRACE(checked);
        TCheck_panel box;
        // setgSize makes the box square, so 30 gives 30 x 30.
        box.setgSize(30);
        box.setgColor(themeColor(7));
        box.setgValue(checked);
        EXPECT_EQ(box.size(), QSize(30, 30));
        const QImage img = renderWidget(box);
        // Outer square: side 23 from 3; inner: side 15 from 7.
        EXPECT_EQ(pixel(img, 3, 15), checked ? QColor(Qt::black) : themeColor(7));
        EXPECT_EQ(pixel(img, 25, 15), checked ? QColor(Qt::black) : themeColor(7));
        EXPECT_EQ(pixel(img, 6, 6), checked ? QColor(Qt::black) : themeColor(7));
        EXPECT_EQ(pixel(img, 7, 7), themeColor(7));
        EXPECT_EQ(pixel(img, 15, 15), themeColor(7));
        EXPECT_EQ(pixel(img, 2, 15), themeColor(7));
        EXPECT_EQ(pixel(img, 26, 15), themeColor(7));
        // The one-pixel black frame at the widget edge is drawn whatever the value.
        EXPECT_EQ(pixel(img, 0, 15), QColor(Qt::black)); // the frame
    }
    EXPECT_EQ(velomark::ui::checkOuterSquare(31), QRect(3, 3, 24, 24));
    EXPECT_EQ(velomark::ui::checkInnerSquare(31), QRect(7, 7, 16, 16));
}

TEST(CheckPanel, ClickFlipsAndReports)
{
    TCheck_panel box;
    box.show();
    int raised = 0;
    box.FChangeValue = [&](QObject* s) {
        EXPECT_EQ(s, &box);
        ++raised;
    };
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_TRUE(box.gValue());
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(box.gValue());
    EXPECT_EQ(raised, 2);
    // Setting the value from code changes it without calling FChangeValue.
    box.setgValue(true);
    EXPECT_EQ(raised, 2);
}

TEST(TimeEdit, LeavingAcceptsAValidTimeAndRestoresAnInvalidOne)
{
    TTimeEdit edit;
    // The day number of 100 days after the Unix epoch, with one hour added, shows as 01:00:00.
    const double day = unix_to_datetime(86400 * 100);
    edit.setTime_value(day + 3600.0 / 86400);
    EXPECT_EQ(edit.text(), QStringLiteral("01:00:00"));
    struct Case {
        const char* typed;
        const char* shown;
        int secondsOfDay;
    };
    // 12:34:56 is 12 * 3600 + 34 * 60 + 56 = 45296 s. An out-of-range hour or non-time text
    // restores the last accepted time and text. The date part never changes.
    const Case cases[] = { { "12:34:56", "12:34:56", 45296 }, { "25:00:00", "12:34:56", 45296 },
        { "abc", "12:34:56", 45296 }, { "00:00:01", "00:00:01", 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit.setText(QString::fromLatin1(c.typed));
        edit.AcceptText();
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(datetime_to_unix(edit.Time_value()), 86400 * 100 + c.secondsOfDay);
    }
}

TEST(EditButton, ShowsTheDate)
{
    TEditButton b;
    b.setDate_value(unix_to_datetime(1700000000)); // 14.11.2023 22:13:20
    // The date is shown day first with a two-digit year. The button takes the fixed size 100 x 27
    // without a resize.
    EXPECT_EQ(b.text(), QStringLiteral("14.11.23"));
    EXPECT_EQ(b.size(), QSize(100, 27));
}

TEST(SelectGrid, RowsAndColumnWidths)
{
    struct Case {
        int items, columns, rows;
    };
    // The row count rounds up, so 5 items in 2 columns need 3 rows and 48 in 7 need 7. No items
    // give no rows.
    for (const Case& c :
        { Case { 5, 2, 3 }, Case { 6, 2, 3 }, Case { 1, 7, 1 }, Case { 0, 3, 0 }, Case { 48, 7, 7 } }) {
        SCOPED_TRACE(c.items * 10 + c.columns);
        EXPECT_EQ(velomark::ui::gridRowCount(c.items, c.columns), c.rows);
    }
    struct Width {
        int width, columns;
        bool single;
        int column;
    };
    // A single-select grid loses 2 pixels of width before splitting, so 100 into one column is 98.
    // Without it, 300 into 7 truncates to 42.
    for (const Width& c : { Width { 100, 1, true, 98 }, Width { 301, 2, true, 150 }, Width { 100, 1, false, 100 },
             Width { 300, 7, false, 42 } }) {
        SCOPED_TRACE(c.width * 10 + c.columns);
        EXPECT_EQ(velomark::ui::gridColumnWidth(c.width, c.columns, c.single), c.column);
    }
}

TEST(SelectGrid, FiveItemsInTwoColumnsLeaveTheSixthCellPlain)
{
    TSingle_select_grid grid(nullptr, QStringLiteral("a;b;c;d;e;"), 2);
    grid.resize(201, grid.RowsHeight());
    grid.setGridColor(QColor(10, 20, 30));
    grid.show();
    EXPECT_EQ(grid.rowCount(), 3);
    // Three rows of 21 pixels each.
    EXPECT_EQ(grid.RowsHeight(), 63);
    // Items fill the grid row by row, so cell (2, 1) would be item 5, which doesn't exist. It
    // hit-tests to -1, ignores clicks and leaves FCur_id at -1.
    const QRect sixth = grid.visualRect(grid.model()->index(2, 1));
    EXPECT_EQ(grid.ItemAt(sixth.center()), -1);
    int clicks = 0;
    grid.FOnClick = [&](QObject*) { ++clicks; };
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, sixth.center());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(grid.FCur_id, -1);

    const QRect fifth = grid.visualRect(grid.model()->index(2, 0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, fifth.center());
    EXPECT_EQ(clicks, 1);
    // Cell (2, 0) is item 2 * 2 + 0 = 4.
    EXPECT_EQ(grid.FCur_id, 4);
    const QImage img = renderWidget(grid);
    // The empty cell shows the grid colour. The clicked item is drawn in themeColor(10) and the
    // others in themeColor(4).
    EXPECT_EQ(pixel(img, sixth.center().x(), sixth.center().y()), QColor(10, 20, 30));
    EXPECT_EQ(pixel(img, fifth.left() + 1, fifth.top() + 1), themeColor(10));
    const QRect first = grid.visualRect(grid.model()->index(0, 0));
    EXPECT_EQ(pixel(img, first.left() + 1, first.top() + 1), themeColor(4));
}

TEST(SelectTextPanel, IndexAcceptsUpToTheItemCount)
{
    // The last argument is the list's column count, and the initial index shows the first item.
    TSelectTextPanel field(nullptr, QStringLiteral("один;два;три;"), QStringLiteral("Число"), 1);
    EXPECT_EQ(field.gTextValue(), QStringLiteral("один"));
    struct Case {
        int value, index;
        const char* text;
    };
    // An index equal to the item count (3) is accepted and shows empty text. Values below 0 or
    // above the count leave the index unchanged.
    const Case cases[] = { { 2, 2, "три" }, { -1, 2, "три" }, { 4, 2, "три" }, { 3, 3, "" }, { 1, 1, "два" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        field.setgIndex(c.value);
        EXPECT_EQ(field.gIndex(), c.index);
        EXPECT_EQ(field.gTextValue(), QString::fromUtf8(c.text));
    }
}

TEST(SelectTextPanel, ClickOpensTheListOverTheFieldAndAChoiceClosesIt)
{
    QWidget host;
    host.resize(400, 300);
    auto* field = new TSelectTextPanel(&host, QStringLiteral("a;b;c;d;e;"), QStringLiteral("Буквы"), 2);
    field->SetSize(QRect(40, 30, 200, 50));
    host.show();
    std::vector<int> chosen;
    field->FSelectIndex = [&](QObject* s, int i) {
        EXPECT_EQ(s, field);
        chosen.push_back(i);
    };
    QTest::mouseClick(field, Qt::LeftButton);
    TFocus_select_panel* list = field->SelectPanel();
    ASSERT_NE(list, nullptr);
    // The list is parented to the host, not the field. It covers the field's position and width,
    // with three rows of 21 for five items in two columns.
    EXPECT_EQ(list->parentWidget(), &host);
    EXPECT_EQ(list->geometry(), QRect(40, 30, 200, 3 * 21));

    TSingle_select_grid* grid = list->grid();
    // Cell (1, 1) is item 1 * 2 + 1 = 3, "d".
    const QRect cell = grid->visualRect(grid->model()->index(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // The choice is reported only after a delay, so nothing arrives during the click itself. The
    // list closes once it is reported.
    EXPECT_TRUE(chosen.empty()); // the choice is shown a moment first
    EXPECT_TRUE(QTest::qWaitFor([&] { return !chosen.empty(); }, 5000));
    EXPECT_EQ(chosen, std::vector<int> { 3 });
    EXPECT_EQ(field->gIndex(), 3);
    EXPECT_EQ(field->gTextValue(), QStringLiteral("d"));
    EXPECT_EQ(field->SelectPanel(), nullptr);

    // Leaving the list with the pointer closes it without a choice.
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_NE(field->SelectPanel(), nullptr);
    // A Leave event on the open list closes it and keeps the previous index.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(field->SelectPanel(), &leave);
    EXPECT_EQ(field->SelectPanel(), nullptr);
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(field->gIndex(), 3);

    // Leaving right after a click, while the choice is still shown, does not lose it.
    QTest::mouseClick(field, Qt::LeftButton);
    list = field->SelectPanel();
    ASSERT_NE(list, nullptr);
    grid = list->grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    // Leaving during the delay must still deliver the pending choice. The list closes afterwards,
    // not at once.
    QCoreApplication::sendEvent(list, &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen.size() == 2; }, 5000));
    EXPECT_EQ(chosen.back(), 1);
    EXPECT_EQ(field->gTextValue(), QStringLiteral("b"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->SelectPanel() == nullptr; }, 5000));
}

TEST(SelectTextPanel, ValueAndCaptionStayInsideTheField)
{
    TSelectTextPanel field(nullptr, QStringLiteral("Оперативный архив;"), QStringLiteral("Диапазон"), 1);
    field.resize(180, 56);
    const QImage img = renderWidget(field);
    // The crop leaves out the last two columns and rows, where the black right and bottom edges
    // are. The ink box then measures only the caption and value.
    const QRect ink = velomark::test::inkBox(img.copy(0, 0, 178, 54), themeColor(4));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 2);
    EXPECT_GE(ink.top(), 2);
    EXPECT_LE(ink.right(), 176);
    EXPECT_LE(ink.bottom(), 53);
    EXPECT_EQ(pixel(img, 179, 20), QColor(Qt::black)); // right edge
    EXPECT_EQ(pixel(img, 90, 55), QColor(Qt::black)); // bottom edge
    // The left edge has no frame and shows the background colour.
    EXPECT_EQ(pixel(img, 0, 20), themeColor(4));
}
