/*
 * Checks the selector widgets two ways. First, their pure helpers (checkedChannels,
 * progressFillWidth, InTitleArea) are run through tables of cases. Second, real widgets are built,
 * driven by setters or synthesized mouse clicks, and checked through their geometry, rendered
 * pixels, returned ranges and the callbacks they raise. Times are Unix seconds offset from kDay,
 * so each expected range can be checked by plain arithmetic.
 */
#include "toolkit/about_panel.h"
#include "toolkit/calendar.h"
#include "toolkit/dt_btn.h"
#include "toolkit/multi_select_panel.h"
#include "toolkit/progress.h"
#include "toolkit/time_interval_panel.h"
#include "toolkit_test_support.h"

#include "foundation/text_format.h"

#include <QTest>

#include <gtest/gtest.h>

using velomark::test::pixel;
using velomark::test::renderWidget;
using velomark::ui::themeColor;

namespace {

// Appends the ids in the order given and raises channels_count once for each; each id is narrowed
// to one byte.
Texp_channels channels(std::initializer_list<int> ids)
{
    Texp_channels c;
    for (int id : ids)
        c.ch_id[std::size_t(c.channels_count++)] = std::uint8_t(id);
    return c;
}

} // namespace

TEST(MultiSelect, OutputListKeepsTheCheckedIdsInOrder)
{
    const Texp_channels in = channels({ 3, 7, 12, 40 });
    struct Case {
        std::vector<bool> checked;
        Texp_channels out;
    };
    const Case cases[] = {
        { { true, true, true, true }, channels({ 3, 7, 12, 40 }) },
        { { false, true, false, true }, channels({ 7, 40 }) },
        { { false, false, false, false }, channels({}) },
        { { true, false, false, false }, channels({ 3 }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.channels_count);
        // The predicate receives a position in the input list, not a channel id, so the second
        // case keeps positions 1 and 3, that is ids 7 and 40.
        EXPECT_EQ(velomark::ui::checkedChannels(in, [&](int i) { return c.checked[std::size_t(i)]; }), c.out);
    }
    Texp_channels tooMany = in;
    tooMany.channels_count = 1000; // a count past the ids reads only the 48 there are
    EXPECT_EQ(velomark::ui::checkedChannels(tooMany, [](int) { return true; }).channels_count, 48);
}

TEST(MultiSelect, TheAllItemsBoxFollowsTheGridAndDrivesIt)
{
    const Texp_channels in = channels({ 1, 2, 5 });
    Texp_channels out;
    // The panel writes its selection into out and takes its choices from in; both are locals that
    // outlive the panel.
    TSelectChannelsPanel panel(nullptr, channel_names_list(3), &out, &in);
    panel.resize(400, panel.height());
    panel.show();
    EXPECT_EQ(panel.FCaption, QStringLiteral("Выбор каналов:"));
    EXPECT_EQ(out, in); // all checked at the start
    EXPECT_TRUE(panel.allItemsBox()->gValue());
    // The box is 30 by 30 at the 5 px margin, and the grid starts 5 px below it at y 40; after the
    // resize the grid is 400 - 2 * 5 = 390 wide.
    EXPECT_EQ(panel.allItemsBox()->geometry(), QRect(5, 5, 30, 30));
    EXPECT_EQ(panel.grid()->geometry(), QRect(5, 40, 390, 185));

    TMulti_select_grid* grid = panel.grid();
    // Items are laid out seven to a row, so item i sits at row i / 7, column i % 7; index 5 maps
    // to row 0, column 5.
    auto clickItem = [&](int i) {
        const QRect cell = grid->visualRect(grid->model()->index(i / 7, i % 7));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    clickItem(1); // unchecking any item clears the box
    EXPECT_FALSE(panel.allItemsBox()->gValue());
    EXPECT_EQ(out, channels({ 1, 5 }));
    clickItem(1); // checking the last unchecked one checks it
    EXPECT_TRUE(panel.allItemsBox()->gValue());
    EXPECT_EQ(out, in);
    clickItem(5); // no item there
    EXPECT_EQ(out, in);

    // Clicking the box drives every item: from all checked it empties the output, and a second
    // click restores the full input.
    QTest::mouseClick(panel.allItemsBox(), Qt::LeftButton);
    EXPECT_EQ(out, channels({}));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(grid->GetItemStatus(i));
    EXPECT_FALSE(grid->GetItemStatus(3)); // beyond the items
    QTest::mouseClick(panel.allItemsBox(), Qt::LeftButton);
    EXPECT_EQ(out, in);
}

TEST(Progress, ValueIsClampedAndFillsItsShare)
{
    struct Case {
        int set, shown, fill;
    };
    // bar 102 wide: the inner rectangle is 100 wide from x = 1
    const Case cases[] = { { 0, 0, 0 }, { 37, 37, 37 }, { 100, 100, 100 }, { 150, 100, 100 }, { -5, 0, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        TProgressPanel panel;
        panel.resize(200, panel.height());
        panel.setgProgressWidth(102);
        // The value is clamped into 0..100 before it is stored, as the 150 and -5 cases show by
        // reading back 100 and 0.
        panel.setgProgress(c.set);
        EXPECT_EQ(panel.gProgress(), c.shown);
        TProgressWidget* bar = panel.bar();
        // Hiding the value text keeps the sampled row free of digits, so only the fill and
        // background colours appear on it.
        bar->setShowValue(false);
        EXPECT_EQ(bar->ProgressRect(), QRect(1, 1, 100, 28));
        const QImage img = renderWidget(*bar);
        const int y = 15;
        for (int x = 1; x <= 100; ++x) {
            // Column x is filled when its offset from the inner left edge, x - 1, is below the
            // fill width; for example, fill 37 colours x 1 to 37 and leaves x 38 on in colour 5.
            const bool filled = x - 1 < c.fill;
            ASSERT_EQ(pixel(img, x, y), filled ? themeColor(8) : themeColor(5)) << x;
        }
        // The border columns at x 0 and x 101 stay in colour 5 whatever the value.
        EXPECT_EQ(pixel(img, 0, y), themeColor(5));
        EXPECT_EQ(pixel(img, 101, y), themeColor(5));
    }
    // The second argument is taken as a percentage of the first: 250 * 37 / 100 = 92.5, cut down
    // to 92.
    EXPECT_EQ(velomark::ui::progressFillWidth(250, 37), 92);
}

TEST(Progress, PanelPlacesItsBarByAlignment)
{
    struct Case {
        int alignment, left;
    };
    for (const Case& c : { Case { 0, 5 }, Case { 1, 95 }, Case { 2, 50 } }) {
        SCOPED_TRACE(c.alignment);
        TProgressPanel panel;
        panel.resize(300, panel.height());
        panel.setgProgressWidth(200);
        panel.setPrAlignment(c.alignment);
        // Alignment 0 puts the bar at the 5 px margin. Alignment 1 puts it at 300 - 200 - 5 = 95.
        // Alignment 2 centres it at (300 - 200) / 2 = 50. The bar's top is always 24, and the
        // panel height stays 55.
        EXPECT_EQ(panel.bar()->geometry(), QRect(c.left, 24, 200, 30));
        EXPECT_EQ(panel.height(), 55);
    }
}

TEST(Calendar, TitlePressesAreIgnoredAndReleasesOnTheDaysReported)
{
    struct Case {
        QPoint at;
        bool title;
    };
    // The cases bracket the title area: x 22 and x 148 with y up to 49 fall inside, while x 21, x
    // 149 and y 50 fall outside.
    for (const Case& c : { Case { { 22, 10 }, true }, Case { { 148, 49 }, true }, Case { { 21, 10 }, false },
             Case { { 149, 10 }, false }, Case { { 80, 50 }, false } }) {
        // Packs the point into one number so the trace shows both coordinates, for example (148,
        // 49) as 148049.
        SCOPED_TRACE(c.at.x() * 1000 + c.at.y());
        EXPECT_EQ(TFocusCalendar::InTitleArea(c.at), c.title);
    }

    const double day = velomark::ui::dateValue(QDate(2023, 11, 14));
    TCalendar_panel panel(nullptr, day);
    panel.show();
    EXPECT_EQ(panel.size(), QSize(170, 170));
    EXPECT_EQ(panel.Date(), day);
    std::vector<double> dates;
    panel.FSelectDate = [&](QObject* s, double d) {
        EXPECT_EQ(s, &panel);
        dates.push_back(d);
    };
    TFocusCalendar* cal = panel.calendar();
    // A press and release in the title changes nothing and is not reported.
    QWidget* title = cal->childAt(cal->mapFromParent(QPoint(85, 12)));
    ASSERT_NE(title, nullptr);
    const QPoint titlePoint = title->mapFrom(cal, cal->mapFromParent(QPoint(85, 12)));
    QTest::mouseClick(title, Qt::LeftButton, {}, titlePoint);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dates.empty());
    EXPECT_EQ(panel.Date(), day);

    // A click on a day below the title reports that day.
    auto* view = cal->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    QRect cell;
    // Row 0 is skipped and the search starts at row 1; the outer loop stops as soon as a cell
    // showing 20 is found.
    for (int r = 1; r < view->model()->rowCount() && cell.isNull(); ++r)
        for (int col = 0; col < view->model()->columnCount(); ++col) {
            const QModelIndex i = view->model()->index(r, col);
            if (view->model()->data(i).toInt() == 20) {
                cell = view->visualRect(i);
                break;
            }
        }
    ASSERT_FALSE(cell.isNull());
    // The chosen day must lie at y 50 or lower in calendar coordinates, outside the title area, so
    // the click cannot count as a title press.
    ASSERT_GE(view->viewport()->mapTo(cal, cell.center()).y(), 50);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    // The report may arrive through the event loop, so the test waits up to 5000 ms for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dates.empty(); }, 5000));
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0], velomark::ui::dateValue(QDate(2023, 11, 20)));
}

TEST(Calendar, EveryDayColumnFitsTheSmallPanel)
{
    // The panel is only 170 pixels wide: the seventh column must not be cut off.
    TCalendar_panel panel(nullptr, velomark::ui::dateValue(QDate(2023, 11, 14)));
    panel.show();
    auto* view = panel.calendar()->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    const int columns = view->model()->columnCount();
    for (int col = 0; col < columns; ++col) {
        SCOPED_TRACE(col);
        // Row 1 holds the first week of days; each of its cells must fit within the viewport's
        // width.
        const QRect cell = view->visualRect(view->model()->index(1, col));
        EXPECT_GE(cell.left(), 0);
        EXPECT_LE(cell.right(), view->viewport()->width() - 1);
    }
}

namespace {

constexpr std::int32_t kDay = 19675 * 86400; // 14.11.2023 00:00:00

TTime_Interval interval(std::int64_t from, std::int64_t to)
{
    // Narrowing to 32 bits lets cases write their bounds as 64-bit sums such as kDay - 1.
    return TTime_Interval { std::int32_t(from), std::int32_t(to) };
}

} // namespace

TEST(TimeInterval, DateModeFromTheRange)
{
    struct Case {
        TTime_Interval range;
        TRangeDateMode mode;
    };
    // One-day mode needs both ends within one day, as with kDay to kDay + 86399. An end one minute
    // into the next day switches the panel to date mode.
    const Case cases[] = {
        { interval(kDay + 3600, kDay + 7200), rOneDay }, { interval(kDay, kDay + 86399), rOneDay },
        { interval(kDay + 3600, kDay + 86400 + 60), rDays },
        { interval(0, 3600), rDays }, // starting at 0 never counts as one day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.time_from);
        TTime_interval_panel panel(nullptr, c.range);
        EXPECT_EQ(panel.DateMode(), c.mode);
        // Date buttons are shown only in date mode; isVisibleTo checks this against the panel
        // without showing it.
        EXPECT_EQ(panel.btnDateFrom->isVisibleTo(&panel), c.mode == rDays);
        // Freshly built, the panel returns the range it was given with both change flags false.
        EXPECT_EQ(panel.GetUser_Time_Range(), (TUser_Time_Interval { c.range, false, false }));
    }
    // A one-day editor given a range over several days gets its date buttons back, and back again.
    TTime_interval_panel panel(nullptr, interval(kDay + 3600, kDay + 7200));
    // Moving the start a day earlier switches the panel to date mode, and the start button shows
    // the earlier day's date.
    panel.setgUnixInterval(interval(kDay - 86400, kDay + 7200));
    EXPECT_EQ(panel.DateMode(), rDays);
    EXPECT_TRUE(panel.btnDateFrom->isVisibleTo(&panel));
    EXPECT_EQ(panel.btnDateFrom->text(), QStringLiteral("13.11.23"));
    EXPECT_EQ(panel.GetUser_Time_Range().time_interval, interval(kDay - 86400, kDay + 7200));
    // A range inside one day hides the date buttons again; the end edit shows kDay + 120 as a time
    // of day.
    panel.setgUnixInterval(interval(kDay + 60, kDay + 120));
    EXPECT_FALSE(panel.btnDateTO->isVisibleTo(&panel));
    EXPECT_EQ(panel.edtTimeTo->text(), QStringLiteral("00:02:00"));
}

TEST(TimeInterval, ComposingPutsAStartNotBeforeTheEndOneSecondBeforeIt)
{
    struct Case {
        const char* from;
        const char* to;
        TTime_Interval expected;
    };
    // one day: 01:00:00 .. 05:00:00
    const Case cases[] = {
        { "02:00:00", "03:00:00", interval(kDay + 7200, kDay + 10800) },
        { "04:00:00", "03:00:00", interval(kDay + 10799, kDay + 10800) },
        { "03:00:00", "03:00:00", interval(kDay + 10799, kDay + 10800) },
        { "00:00:00", "00:00:00", interval(kDay - 1, kDay) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        TTime_interval_panel panel(nullptr, interval(kDay + 3600, kDay + 18000));
        panel.edtTimeFrom->setText(QString::fromLatin1(c.from));
        // Both edits are committed, the start before the end, and the range is read only after the
        // end is committed.
        panel.edtTimeFrom->AcceptText();
        panel.edtTimeTo->setText(QString::fromLatin1(c.to));
        panel.edtTimeTo->AcceptText();
        const TUser_Time_Interval r = panel.GetUser_Time_Range();
        EXPECT_EQ(r.time_interval, c.expected);
        // change_from holds in every case because each start differs from 01:00:00; change_to
        // holds only when the end has moved off kDay + 18000.
        EXPECT_TRUE(r.change_from);
        EXPECT_EQ(r.change_to, c.expected.time_to != kDay + 18000);
        // The start edit is rewritten to show the corrected start's time of day.
        EXPECT_EQ(panel.edtTimeFrom->text(), datetime_time_text(unix_to_datetime(c.expected.time_from)));
    }
}

TEST(TimeInterval, EndDateStaysWithinTheDataAndAfterTheStart)
{
    // data 14.11 10:00:00 .. 17.11 12:00:00; user start moved to 15.11 10:00:00
    const TTime_Interval data = interval(kDay + 36000, kDay + 3 * 86400 + 43200);
    struct Case {
        int dayOffset; // end date chosen, days after 14.11
        TTime_Interval expected;
    };
    const Case cases[] = {
        { 2, interval(kDay + 86400 + 36000, kDay + 2 * 86400 + 43200) }, // a day in between keeps the end time
        { 1, interval(kDay + 86400 + 36000, kDay + 86400 + 43200) }, // the start's day, end time later: kept
        { 5, interval(kDay + 86400 + 36000, data.time_to) }, // after the data: the data's last moment
        { 0, interval(kDay + 86400 + 36000, kDay + 86400 + 36001) }, // before the start: start + 1 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dayOffset);
        TTime_interval_panel panel(nullptr, data);
        ASSERT_EQ(panel.DateMode(), rDays);
        panel.setgDateFrom(unix_to_datetime(kDay + 86400));
        // The 600 s in the chosen end date is dropped: only its day is used, and the end's time of
        // day is kept or corrected as the cases show.
        panel.setgDateTo(unix_to_datetime(kDay + c.dayOffset * 86400 + 600));
        EXPECT_EQ(panel.GetUser_Time_Range().time_interval, c.expected);
    }
    // The end on the start's day with an end time not after the start time moves to start + 1 s.
    TTime_interval_panel panel(nullptr, data);
    panel.setgDateFrom(unix_to_datetime(kDay + 86400));
    panel.edtTimeTo->setText(QStringLiteral("09:00:00"));
    panel.edtTimeTo->AcceptText();
    panel.setgDateTo(unix_to_datetime(kDay + 86400));
    EXPECT_EQ(panel.GetUser_Time_Range().time_interval, interval(kDay + 86400 + 36000, kDay + 86400 + 36001));
    // The end button shows the start's day, kDay + 86400.
    EXPECT_EQ(panel.btnDateTO->text(), QStringLiteral("15.11.23"));
}

TEST(TimeInterval, StartDateOutsideItsDaysIsRefusedAndResetRestoresTheData)
{
    const TTime_Interval data = interval(kDay + 36000, kDay + 3 * 86400 + 43200);
    TTime_interval_panel panel(nullptr, data);
    panel.setgDateTo(unix_to_datetime(kDay + 2 * 86400));
    // Offset -1 lies before the data, offset 3 lies after the end date set at offset 2, and offset
    // 10 lies past both; each is refused, so the start button keeps the first data day.
    for (int refused : { -1, 3, 10 }) {
        SCOPED_TRACE(refused);
        panel.setgDateFrom(unix_to_datetime(kDay + refused * 86400));
        EXPECT_EQ(panel.btnDateFrom->text(), QStringLiteral("14.11.23"));
    }
    // Offset 2, the end date's own day, is accepted and marks the start as changed.
    panel.setgDateFrom(unix_to_datetime(kDay + 2 * 86400));
    EXPECT_EQ(panel.btnDateFrom->text(), QStringLiteral("16.11.23"));
    EXPECT_TRUE(panel.GetUser_Time_Range().change_from);

    std::vector<int> asked;
    panel.FCalendarQuery = [&](QObject* s, int end) {
        EXPECT_EQ(s, &panel);
        asked.push_back(end);
    };
    panel.show();
    QTest::mouseClick(panel.btnDateTO, Qt::LeftButton);
    QTest::mouseClick(panel.btnDateFrom, Qt::LeftButton);
    // The query callback reports which button was clicked, 1 for the end and 0 for the start, in
    // click order.
    EXPECT_EQ(asked, (std::vector<int> { 1, 0 }));
    const TCalendar_sett s = panel.GetCalendarSettings(1);
    EXPECT_EQ(s.Date, unix_to_datetime(kDay + 2 * 86400));

    // Reset restores the data's range with both flags cleared and puts the data's end time back
    // into the end edit.
    QTest::mouseClick(panel.btnResetdate, Qt::LeftButton);
    EXPECT_EQ(panel.GetUser_Time_Range(), (TUser_Time_Interval { data, false, false }));
    EXPECT_EQ(panel.btnDateFrom->text(), QStringLiteral("14.11.23"));
    EXPECT_EQ(panel.edtTimeTo->text(), QStringLiteral("12:00:00"));
}

TEST(DateTimeButton, ColoursFollowHoverAndStyle)
{
    TDT_btn b(QRect(10, 10, 20, 10)); // inside: 10 < x < 30, 10 < y < 20
    EXPECT_EQ(b.FBrush_color, ThemeColors[5]);
    struct Case {
        int x, y;
        bool active, repaint;
    };
    // Bounds are strict, so x 10, x 30 and y 20 are outside. Repaint is raised only when the
    // active state flips, so a second move inside, or a second move outside, reports none.
    const Case moves[] = { { 11, 11, true, true }, { 12, 12, true, false }, { 10, 15, false, true },
        { 29, 19, true, true }, { 30, 19, false, true }, { 15, 20, false, false } };
    for (const Case& c : moves) {
        SCOPED_TRACE(c.x * 100 + c.y);
        bool repaint = false;
        b.CatchCursor(c.x, c.y, repaint);
        EXPECT_EQ(b.gActive(), c.active);
        EXPECT_EQ(repaint, c.repaint);
        EXPECT_EQ(b.FBrush_color, c.active ? ThemeColors[7] : ThemeColors[5]);
        EXPECT_EQ(b.FPen_color, c.active ? ThemeColors[6] : ThemeColors[9]);
    }
    // A disabled button ignores the cursor: it stays inactive and asks for no repaint.
    b.FEnabled = false;
    bool repaint = false;
    b.CatchCursor(15, 15, repaint);
    EXPECT_FALSE(b.gActive());
    EXPECT_FALSE(repaint);

    struct Style {
        TBtnColorStyle style;
        TColor accent;
    };
    for (const Style& s :
        { Style { cmRed, ThemeColors[6] }, Style { cmBlue, ThemeColors[10] }, Style { cmGreen, TColor(32768) } }) {
        SCOPED_TRACE(int(s.style));
        TDT_btn d(QRect(0, 0, 10, 10));
        d.SetgColorStyle(s.style);
        EXPECT_EQ(d.FColorMap.active_lines, s.accent);
        EXPECT_EQ(d.FColorMap.active_font, s.accent);
        EXPECT_EQ(d.FColorMap.font_color, ThemeColors[3]);
        d.SetgActive(true);
        EXPECT_EQ(d.FFont_color, s.accent);
    }
}

TEST(AboutPanel, FourLinesInsideTheDarkPanel)
{
    TAboutPanel about(nullptr, QPoint(7, 9));
    // The panel is placed at the given point with a fixed size of 320 by 100.
    EXPECT_EQ(about.geometry(), QRect(7, 9, 320, 100));
    EXPECT_EQ(TAboutPanel::Lines().value(1), QStringLiteral("Версия программы: v.3.25"));
    const QImage img = renderWidget(about);
    // The ink is measured against theme colour 0, and its box must leave margins of 3 px at the
    // left, 5 px at the top and 3 px at the right and bottom.
    const QRect ink = velomark::test::inkBox(img, themeColor(0));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 3);
    EXPECT_GE(ink.top(), 5);
    EXPECT_LT(ink.right(), 317);
    EXPECT_LT(ink.bottom(), 97);
    bool white = false; // text in theme colour 2
    // Stops at the first pixel in theme colour 2 inside the ink box, which shows that the text was
    // drawn in that colour.
    for (int y = ink.top(); y <= ink.bottom() && !white; ++y)
        for (int x = ink.left(); x <= ink.right() && !white; ++x)
            white = pixel(img, x, y) == themeColor(2);
    EXPECT_TRUE(white);
}
