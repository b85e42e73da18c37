#pragma once
// The From/To editor of a time interval: the data's own interval narrowed by the
// operator with date buttons (which ask the owner for a calendar) and time edits.
// An interval inside one day shows that day instead of the date buttons.

#include "toolkit/buttons.h"
#include "toolkit/edits.h"
#include "toolkit/widget_panel.h"

#include "foundation/arch_time.h"

#include <cstdint>

enum TRangeDateMode { rOneDay = 0, rDays = 1 };

// Where to put a calendar for a date button, and the date it starts on.
struct TCalendar_sett {
    int Left = 0;
    int Top = 0;
    double Date = 0;
};

class TTime_interval_panel : public TWidget_panel {
    Q_OBJECT

public:
    static constexpr int PanelHeight = 100;

    TTime_interval_panel(QWidget* AOwner, const TTime_Interval& time_range);

    // A new data range: the user range becomes it and the controls show it.
    void setgUnixInterval(const TTime_Interval& range);
    // Start date (date-time value); accepted from the data's first day up to the user end's day.
    void setgDateFrom(double x);
    // End date; see the class notes in the source for what happens outside the allowed days.
    void setgDateTo(double x);
    // The user range in seconds, with change flags against the data range.
    TUser_Time_Interval GetUser_Time_Range();
    // btn 0: the start's date button, else the end's.
    TCalendar_sett GetCalendarSettings(int btn) const;
    // Makes the user range from the controls (see the source); public for owners that
    // read FUser_DT_Range directly.
    void ComposeUserRange();
    // What "Сброс" does: the user range becomes the data range again.
    void ResetRange();

    TRangeDateMode DateMode() const { return FDateMode; }

    // onCalendarQuery: (self, 0 for the start / 1 for the end) when a date button is clicked.
    std::function<void(QObject* Sender, int WhichEnd)> FCalendarQuery;

    TTime_Interval FTime_range;
    TDT_Interval FDT_range;
    TUser_DT_Interval FUser_DT_Range;
    TRangeDateMode FDateMode = rDays;
    double FonedayDate = 0;

    TTimeEdit* edtTimeFrom = nullptr;
    TTimeEdit* edtTimeTo = nullptr;
    TEditButton* btnDateFrom = nullptr;
    TEditButton* btnDateTO = nullptr;
    TBaseButton* btnResetdate = nullptr;

protected:
    void PaintContent(QPainter& Canvas) override;

private:
    void takeRange(const TTime_Interval& range);
    void showUserRange();
};

namespace velomark::ui {
// Whole-day start and time of day (seconds) of a date-time value.
std::int64_t daySeconds(double dt);
std::int64_t timeOfDaySeconds(double dt);
} // namespace velomark::ui
