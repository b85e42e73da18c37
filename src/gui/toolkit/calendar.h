#pragma once
// The month calendar in the theme's colours, and the small panel that holds one and
// reports the date the operator clicked.

#include "toolkit/widget_panel.h"

#include <QCalendarWidget>

class TFocusCalendar : public QCalendarWidget {
    Q_OBJECT

public:
    static constexpr int TitleBottom = 50; // y below this is the title (month, year, day names)
    static constexpr int TitleLeft = 21;
    static constexpr int TitleRight = 149;

    explicit TFocusCalendar(QWidget* owner = nullptr);

    // True for a press the calendar ignores: in the title, between the two arrows.
    static bool InTitleArea(const QPoint& p);

    TNotifyEvent FOnDateRelease; // a mouse release at y >= 50 (on the days)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void watchChildren();
};

class TCalendar_panel : public TFocus_panel {
    Q_OBJECT

public:
    static constexpr int PanelSize = 170;

    TCalendar_panel(QWidget* AOwner, double date);

    TFocusCalendar* calendar() const { return FCalendar; }
    // The calendar's date as a date-time value (midnight).
    double Date() const;

    // onSelectDate: (self, date) when the operator released the mouse on the days.
    std::function<void(QObject* Sender, double Date)> FSelectDate;

protected:
    void UpdatePanelRect() override;

private:
    TFocusCalendar* FCalendar = nullptr;
};

namespace velomark::ui {
// Date-time values (days since 1899-12-30) and calendar dates.
QDate dateOf(double dt);
double dateValue(const QDate& d);
} // namespace velomark::ui
