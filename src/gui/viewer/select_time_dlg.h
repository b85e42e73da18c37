#pragma once
// The time dialog of the archive viewer: the chosen date and time as two buttons
// (a calendar and a small hours/minutes/seconds spinner behind them), the archive's
// interval, "Применить" and "Отмена". A chosen time is always kept inside the interval.

#include "foundation/arch_time.h"
#include "toolkit/theme_colors.h"
#include "toolkit/widget_panel.h"
#include "viewer/drawn_button.h"

#include <QDate>
#include <QPointer>

#include <array>
#include <functional>

// Colours of the spinner (theme colours and black).
struct TTimePanelColorMap {
    TColor common_color = 0;
    TColor active_value = 0;
    TColor main_lines = 0;
    TColor controls_color = 0;
    TColor active_control = 0;
    TColor controls_line = 0;
    TColor active_lines = 0;
};

// The spinner: three columns (hours, minutes, seconds), arrows above and below.
// Tells its owner through FOnMouseLeave when the pointer leaves it.
class TTimeSelector : public TFocus_panel {
public:
    static constexpr int kWidth = 130;
    static constexpr int kHeight = 90;

    TTimeSelector(QWidget* owner, const Tarch_time& time);

    int hours() const { return FTime[0]; }
    int minutes() const { return FTime[1]; }
    int seconds() const { return FTime[2]; }
    // Seconds of the day the fields show, or -1 when they still show the initial
    // time (0 is midnight, a time like any other).
    int gTime() const;
    // A left click at a selector point (what the mouse does).
    void click(const QPoint& pos);

    TTimePanelColorMap FCMap;

protected:
    void PaintContent(QPainter& Canvas) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::array<int, 3> FTime {};
    std::array<int, 3> FInit {};
    int Active_part_H = -1;
    int Active_part_V = -1;
};

class TSelectTimeDlg : public TWidget_panel {
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 220;

    TSelectTimeDlg(QWidget* owner, const Tarch_time& current, const TTime_Interval& interval);
    // Closes an open calendar too: it stands on the dialog's owner, not on the dialog.
    ~TSelectTimeDlg() override;

    const Tarch_time& curTime() const { return Fcur_time; }
    const TTime_Interval& interval() const { return FInterval; }
    bool dateEnabled() const { return FDateBtn.FEnabled; }
    TDT_btn FOkBtn;
    TDT_btn FCancelBtn;
    TDT_btn FDateBtn;
    TDT_btn FTimeBtn;

    // A left press at a dialog point (what the mouse does).
    void press(const QPoint& pos);
    // The calendar's choice and the spinner's answer (what those panels give back);
    // each closes its panel from the event loop.
    void dateChosen(const QDate& date);
    void timeOfDayChosen(int secondsOfDay);
    QWidget* calendar() const { return FDateSelect; }
    TTimeSelector* timeSelector() const { return FTimeSelect; }

    std::function<void(QObject* sender)> onCloseDlg;
    std::function<void(QObject* sender, const Tarch_time& time)> onApplyTime;

protected:
    void PaintContent(QPainter& Canvas) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setTime(std::int64_t sec);
    void closeCalendar();
    void closeTimeSelector();

    TTime_Interval FInterval;
    Tarch_time Fcur_time;
    QPointer<QWidget> FDateSelect;
    QPointer<TTimeSelector> FTimeSelect;
};
