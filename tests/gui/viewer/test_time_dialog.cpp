// The time dialog: the date button, limits of the interval, the hours/minutes/seconds
// spinner, and how its pop-ups close.
#include "toolkit/calendar.h"
#include "viewer/select_time_dlg.h"
#include "viewer_fixture.h"

#include <QApplication>
#include <QDate>
#include <QPointer>

using namespace velomark::test::viewer;

namespace {

QDate dayOf(std::int64_t sec)
{
    return QDate(1970, 1, 1).addDays(sec / 86400);
}

// 2023-11-14 22:13:20 .. 2023-11-16 10:00:00 (kT0 is 1700000000).
const TTime_Interval kDays { kT0, kT0 + 128800 };

} // namespace

TEST(TimeDialog, DateButtonIsInactiveForAnArchiveWithinOneDay)
{
    TSelectTimeDlg oneDay(nullptr, Tarch_time { kT0 + 10, 0 }, TTime_Interval { kT0, kT0 + 3600 });
    EXPECT_FALSE(oneDay.dateEnabled());
    oneDay.press(oneDay.FDateBtn.Frect.center());
    EXPECT_EQ(oneDay.calendar(), nullptr);
    TSelectTimeDlg days(nullptr, Tarch_time { kT0 + 10, 0 }, kDays);
    EXPECT_TRUE(days.dateEnabled());
    days.press(days.FDateBtn.Frect.center());
    EXPECT_NE(days.calendar(), nullptr);
}

TEST(TimeDialog, ChosenDateKeepsTheTimeOfDayAndStaysInsideTheInterval)
{
    const struct {
        QDate date;
        std::int32_t expected;
    } cases[] = {
        { dayOf(kT0).addDays(-3), kDays.time_from }, // before the first day: the first second
        { dayOf(kT0).addDays(1), kT0 + 86400 + 7 }, // the next day, same time of day
        { dayOf(kT0).addDays(5), kDays.time_to }, // after the last day: the last second
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString().toStdString());
        TSelectTimeDlg dlg(nullptr, Tarch_time { kT0 + 7, 450 }, kDays);
        dlg.dateChosen(c.date);
        EXPECT_EQ(dlg.curTime().sec_t, c.expected);
        EXPECT_EQ(dlg.curTime().msec_t, 0);
    }
}

TEST(TimeDialog, ApplyAndCancelReportToTheOwner)
{
    TSelectTimeDlg dlg(nullptr, Tarch_time { kT0 + 100, 0 }, kDays);
    std::vector<std::int32_t> applied;
    int closed = 0;
    dlg.onApplyTime = [&](QObject*, const Tarch_time& t) { applied.push_back(t.sec_t); };
    dlg.onCloseDlg = [&](QObject*) { ++closed; };
    dlg.timeOfDayChosen(23 * 3600 + 0 * 60 + 5);
    dlg.press(dlg.FOkBtn.Frect.center());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], kT0 - (kT0 % 86400) + 23 * 3600 + 5);
    dlg.press(dlg.FCancelBtn.Frect.center());
    EXPECT_EQ(closed, 1);
}

TEST(TimeSelector, ArrowsWrapAndTheMiddleRowTogglesZeroAndHalf)
{
    // Columns: hours x 5..44, minutes 45..84, seconds 85..124; rows: up 0..29, value 30..59, down 60..89.
    const struct {
        int h, m, s;
        QPoint at;
        int eh, em, es;
    } cases[] = {
        { 23, 10, 10, QPoint(20, 10), 0, 10, 10 },
        { 10, 10, 0, QPoint(100, 70), 10, 10, 59 },
        { 10, 17, 10, QPoint(60, 40), 10, 0, 10 },
        { 10, 0, 10, QPoint(60, 40), 10, 30, 10 },
        { 0, 0, 0, QPoint(20, 40), 12, 0, 0 },
        { 5, 59, 5, QPoint(60, 10), 5, 0, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.x() * 1000 + c.at.y());
        TTimeSelector sel(nullptr, Tarch_time { c.h * 3600 + c.m * 60 + c.s, 0 });
        sel.click(c.at);
        EXPECT_EQ(sel.hours(), c.eh);
        EXPECT_EQ(sel.minutes(), c.em);
        EXPECT_EQ(sel.seconds(), c.es);
    }
}

TEST(TimeSelector, LeavingUnchangedKeepsTheDialogsTime)
{
    TSelectTimeDlg dlg(nullptr, Tarch_time { kT0 + 100, 300 }, kDays);
    dlg.press(dlg.FTimeBtn.Frect.center());
    TTimeSelector* sel = dlg.timeSelector();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->gTime(), -1);
    dlg.timeOfDayChosen(sel->gTime());
    EXPECT_EQ(dlg.curTime().sec_t, kT0 + 100);
    EXPECT_EQ(dlg.curTime().msec_t, 300);
}

TEST(TimeSelector, MidnightCanBeChosen)
{
    // 12:00:00 on 2023-11-15; the middle row turns 12 hours into 0: midnight of that
    // day (1700006400), inside the interval, is what the dialog takes when the
    // pointer leaves the spinner.
    const std::int32_t noon = 1700006400 + 12 * 3600;
    TSelectTimeDlg dlg(nullptr, Tarch_time { noon, 0 }, kDays);
    dlg.press(dlg.FTimeBtn.Frect.center());
    TTimeSelector* sel = dlg.timeSelector();
    ASSERT_NE(sel, nullptr);
    sel->click(QPoint(20, 40));
    EXPECT_EQ(sel->gTime(), 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(sel, &leave);
    EXPECT_EQ(dlg.curTime().sec_t, 1700006400);
    EXPECT_EQ(dlg.timeSelector(), nullptr);
}

TEST(TimeDialog, PopupsCloseFromTheEventLoopNotInsideTheirOwnEvent)
{
    // The calendar reports its date from inside its own mouse event, the spinner its
    // time from inside its leave event: neither may be gone when that call returns.
    TSelectTimeDlg dlg(nullptr, Tarch_time { kT0 + 100, 0 }, kDays);
    dlg.press(dlg.FDateBtn.Frect.center());
    auto* cal = qobject_cast<TCalendar_panel*>(dlg.calendar());
    ASSERT_NE(cal, nullptr);
    QPointer<QWidget> calendar(cal);
    cal->FSelectDate(cal, velomark::ui::dateValue(dayOf(kT0).addDays(1)));
    EXPECT_EQ(dlg.curTime().sec_t, kT0 + 100 + 86400);
    EXPECT_EQ(dlg.calendar(), nullptr);
    EXPECT_FALSE(calendar.isNull());

    dlg.press(dlg.FTimeBtn.Frect.center());
    QPointer<QWidget> spinner(dlg.timeSelector());
    ASSERT_FALSE(spinner.isNull());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(spinner, &leave);
    EXPECT_EQ(dlg.timeSelector(), nullptr);
    EXPECT_FALSE(spinner.isNull());

    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(calendar.isNull());
    EXPECT_TRUE(spinner.isNull());
}
