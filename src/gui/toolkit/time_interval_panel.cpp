/*
 * Edits a From/To interval against a data range. takeRange stores the range in seconds and as
 * date-times and makes it the user range, showUserRange writes the user range into the two date
 * buttons and two time edits, and ComposeUserRange rebuilds the user range from those controls
 * whenever a time edit changes or a date is set. The owner answers FCalendarQuery with a calendar
 * placed by GetCalendarSettings and passes the chosen day back through setgDateFrom or setgDateTo.
 * GetUser_Time_Range then returns the result in seconds.
 */
#include "toolkit/time_interval_panel.h"

#include <QPainter>

namespace velomark::ui {

// Start of the day of dt in Unix seconds: a value 90000 seconds after the epoch gives 86400.
std::int64_t daySeconds(double dt)
{
    return floor_div(datetime_to_unix(dt), 86400) * 86400;
}

// Seconds since that day's start: 90000 gives 3600, so ComposeUserRange can join one control's day
// with another control's time.
std::int64_t timeOfDaySeconds(double dt)
{
    return floor_mod(datetime_to_unix(dt), 86400);
}

} // namespace velomark::ui

using velomark::ui::daySeconds;
using velomark::ui::timeOfDaySeconds;

TTime_interval_panel::TTime_interval_panel(QWidget* AOwner, const TTime_Interval& time_range)
    : TWidget_panel(AOwner)
{
    // Fixed layout: the date buttons are in the row at y 5, and the time edits and reset button
    // are in the row at y 37, with PaintContent's labels to their left.
    FColor = velomark::ui::themeColor(4);
    resize(AOwner ? AOwner->width() : 480, PanelHeight);

    edtTimeFrom = new TTimeEdit(this);
    edtTimeFrom->move(50, 37);
    edtTimeTo = new TTimeEdit(this);
    edtTimeTo->move(235, 37);
    btnDateFrom = new TEditButton(this);
    btnDateFrom->setObjectName(QStringLiteral("DateFrom"));
    btnDateFrom->move(50, 5);
    btnDateTO = new TEditButton(this);
    btnDateTO->setObjectName(QStringLiteral("DateTo"));
    btnDateTO->move(235, 5);
    btnResetdate = new TBaseButton(this);
    btnResetdate->setText(QStringLiteral("Сброс"));
    btnResetdate->setGeometry(365, 37, 90, 27);

    // The owner gets 0 for the start and 1 for the end; while FCalendarQuery is unset, a click
    // does nothing.
    connect(btnDateFrom, &QPushButton::clicked, this, [this] {
        if (FCalendarQuery)
            FCalendarQuery(this, 0);
    });
    connect(btnDateTO, &QPushButton::clicked, this, [this] {
        if (FCalendarQuery)
            FCalendarQuery(this, 1);
    });
    connect(btnResetdate, &QPushButton::clicked, this, [this] { ResetRange(); });
    edtTimeFrom->FOnTimeChange = [this](QObject*) { ComposeUserRange(); };
    edtTimeTo->FOnTimeChange = [this](QObject*) { ComposeUserRange(); };

    // This runs last because it writes into the controls created above.
    setgUnixInterval(time_range);
}

void TTime_interval_panel::takeRange(const TTime_Interval& range)
{
    FTime_range = range;
    FDT_range.time_from = unix_to_datetime(range.time_from);
    FDT_range.time_to = unix_to_datetime(range.time_to);
    FUser_DT_Range = TUser_DT_Interval { FDT_range, false, false };
    // An interval inside one day (that does not start at the epoch) is edited by its times only.
    if (time_interval_in_one_day(range) && range.time_from != 0) {
        FDateMode = rOneDay;
        // FonedayDate is that day's start and takes the place of both date buttons in
        // ComposeUserRange.
        FonedayDate = unix_to_datetime(daySeconds(FDT_range.time_from));
    } else {
        FDateMode = rDays;
    }
}

void TTime_interval_panel::setgUnixInterval(const TTime_Interval& range)
{
    takeRange(range);
    // In one-day mode the date buttons are hidden and PaintContent draws the day in their row.
    btnDateFrom->setVisible(FDateMode == rDays);
    btnDateTO->setVisible(FDateMode == rDays);
    showUserRange();
    update();
}

void TTime_interval_panel::showUserRange()
{
    btnDateFrom->setDate_value(FUser_DT_Range.time_interval.time_from);
    btnDateTO->setDate_value(FUser_DT_Range.time_interval.time_to);
    edtTimeFrom->setTime_value(FUser_DT_Range.time_interval.time_from);
    edtTimeTo->setTime_value(FUser_DT_Range.time_interval.time_to);
}

void TTime_interval_panel::ResetRange()
{
    FUser_DT_Range = TUser_DT_Interval { FDT_range, false, false };
    showUserRange();
}

// Each end is the day of its date button (or the one day) plus the time of its
// edit; a start not before the end is put one second before it.
void TTime_interval_panel::ComposeUserRange()
{
    const double dayFrom = FDateMode == rOneDay ? FonedayDate : btnDateFrom->Date_value();
    const double dayTo = FDateMode == rOneDay ? FonedayDate : btnDateTO->Date_value();
    // Example: start day D at 10:00 and end day D at 09:00 gives from >= to, so from becomes
    // 08:59:59 and the controls are rewritten to show it.
    std::int64_t from = daySeconds(dayFrom) + timeOfDaySeconds(edtTimeFrom->Time_value());
    const std::int64_t to = daySeconds(dayTo) + timeOfDaySeconds(edtTimeTo->Time_value());
    const bool moved = from >= to;
    if (moved)
        from = to - 1;
    FUser_DT_Range.time_interval.time_from = unix_to_datetime(from);
    FUser_DT_Range.time_interval.time_to = unix_to_datetime(to);
    if (moved)
        showUserRange();
}

TUser_Time_Interval TTime_interval_panel::GetUser_Time_Range()
{
    // Recomposes first so the result matches the controls as they are now.
    ComposeUserRange();
    TUser_Time_Interval r;
    r.time_interval.time_from = static_cast<std::int32_t>(datetime_to_unix(FUser_DT_Range.time_interval.time_from));
    r.time_interval.time_to = static_cast<std::int32_t>(datetime_to_unix(FUser_DT_Range.time_interval.time_to));
    // A flag is true when that end, in whole seconds, differs from the data range; both flags are
    // also copied into FUser_DT_Range.
    r.change_from = r.time_interval.time_from != FTime_range.time_from;
    r.change_to = r.time_interval.time_to != FTime_range.time_to;
    FUser_DT_Range.change_from = r.change_from;
    FUser_DT_Range.change_to = r.change_to;
    return r;
}

void TTime_interval_panel::setgDateFrom(double x)
{
    const std::int64_t day = daySeconds(x);
    // A day before the data's first day or after the user end's day is ignored. Only the date
    // changes, so ComposeUserRange can still pull the start to one second before the end.
    if (day < daySeconds(FDT_range.time_from) || day > daySeconds(FUser_DT_Range.time_interval.time_to))
        return;
    btnDateFrom->setDate_value(x);
    ComposeUserRange();
}

// Accepted days lie between the user start's day and the data's last day. The end
// never falls before the start: on the start's day its time is at least one second
// after the start time; a day after the data ends takes the data's last moment; a
// day before the start takes the start's day and time plus one second.
void TTime_interval_panel::setgDateTo(double x)
{
    const std::int64_t day = daySeconds(x);
    const double start = FUser_DT_Range.time_interval.time_from;
    const std::int64_t startDay = daySeconds(start);
    const std::int64_t startTime = timeOfDaySeconds(start);
    const std::int64_t lastDay = daySeconds(FDT_range.time_to);
    if (day <= lastDay && day >= startDay) {
        // The button gets the start of the chosen day, not x itself.
        btnDateTO->setDate_value(unix_to_datetime(day));
        if (day == startDay && timeOfDaySeconds(edtTimeTo->Time_value()) <= startTime)
            edtTimeTo->setTime_value(unix_to_datetime(startDay + startTime + 1));
    } else if (day > lastDay) {
        // If the data's last day is before the start's day, nothing is set and only
        // ComposeUserRange runs.
        if (lastDay >= startDay) {
            btnDateTO->setDate_value(FDT_range.time_to);
            edtTimeTo->setTime_value(FDT_range.time_to);
        }
    } else {
        btnDateTO->setDate_value(unix_to_datetime(startDay));
        edtTimeTo->setTime_value(unix_to_datetime(startDay + startTime + 1));
    }
    ComposeUserRange();
}

TCalendar_sett TTime_interval_panel::GetCalendarSettings(int btn) const
{
    const TEditButton* b = btn == 0 ? btnDateFrom : btnDateTO;
    QWidget* owner = parentWidget();
    // Position in the owner's coordinates, or in this panel's when there is no parent; the
    // calendar opens at the start of the button's day.
    const QPoint at = owner ? b->mapTo(owner, QPoint(0, 0)) : b->pos();
    return TCalendar_sett { at.x(), at.y(), unix_to_datetime(daySeconds(b->Date_value())) };
}

void TTime_interval_panel::PaintContent(QPainter& Canvas)
{
    TTextOut* t = PanelText();
    Canvas.setPen(velomark::ui::themeColor(3));
    Canvas.setFont(velomark::ui::controlFont(12));
    t->setAutoFontSizeOn(true);
    t->TextToCanvas(QStringLiteral("От:"), QRect(5, 37, 45, 27), haRight, vaCenter);
    Canvas.setFont(velomark::ui::controlFont(12));
    t->setAutoFontSizeOn(true);
    t->TextToCanvas(QStringLiteral("До:"), QRect(150, 37, 85, 27), haRight, vaCenter);
    if (FDateMode == rOneDay) {
        Canvas.setFont(velomark::ui::controlFont(12, true));
        // setgFontSize(12) turns automatic sizing off, so the day is drawn bold at 12 points,
        // centred in the date buttons' row.
        t->setgFontSize(12);
        t->TextToCanvas(datetime_date_text(FonedayDate), QRect(50, 5, 285, 27), haCenter, vaCenter);
    }
}
