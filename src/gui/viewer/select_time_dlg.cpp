/*
 * Implements the time dialog and its spinner. Archive seconds are split into a day and a second of
 * the day, so the calendar changes only the date and the spinner only the time of day, and setTime
 * clamps the result into the interval. A press on the date or time button first closes any open
 * pop-up and then opens a new one. The calendar answers through FSelectDate and the spinner when
 * the pointer leaves it, and dismiss removes either through deleteLater. Apply and cancel are only
 * passed on to onApplyTime and onCloseDlg.
 */
#include "viewer/select_time_dlg.h"

#include "foundation/records.h"
#include "foundation/text_format.h"
#include "toolkit/calendar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using velomark::ui::themeColor;
using velomark::ui::toQColor;

namespace {

// The largest value of each spinner column (hours, minutes, seconds); clicks wrap around these.
constexpr std::array<int, 3> kCycle { 23, 59, 59 };

// Archive seconds count days from 1970-01-01 in the recorder's own time: no time zone applies.
const QDate kEpoch(1970, 1, 1);

std::int64_t floorDays(std::int64_t sec)
{
    // Rounds toward minus infinity so that times before the epoch fall on the previous day: -1
    // gives day -1, -86400 gives -1, -86401 gives -2.
    return sec >= 0 ? sec / 86400 : -((-sec + 86399) / 86400);
}

QDate dateOf(std::int64_t sec)
{
    return kEpoch.addDays(floorDays(sec));
}

std::int64_t secOf(const QDate& date, int secondsOfDay)
{
    return kEpoch.daysTo(date) * 86400 + secondsOfDay;
}

int timeOfDay(std::int64_t sec)
{
    // In C++ % keeps the sign of sec, so a negative remainder is moved into 0..86399: -1 gives
    // 86399.
    const std::int64_t r = sec % 86400;
    return static_cast<int>(r < 0 ? r + 86400 : r);
}

// A pop-up that closes itself does so from the event loop: the choice that closes it
// arrives inside its own event handler.
template <typename T> void dismiss(QPointer<T>& popup)
{
    // The member is cleared before hiding, so a callback that compares its panel with the member
    // already sees it as no longer current.
    T* w = popup.data();
    popup = nullptr;
    if (w) {
        w->hide();
        w->deleteLater();
    }
}

} // namespace

// ---- TTimeSelector ----

TTimeSelector::TTimeSelector(QWidget* owner, const Tarch_time& time)
    : TFocus_panel(owner)
{
    FCMap.common_color = ThemeColors[4];
    FCMap.active_value = ThemeColors[10];
    FCMap.main_lines = 0;
    FCMap.controls_color = ThemeColors[7];
    FCMap.active_control = ThemeColors[10];
    FCMap.controls_line = 0;
    FCMap.active_lines = ThemeColors[6];
    // The corners outside the rounded body show the owner's colour.
    const auto* ownerPanel = qobject_cast<TWidget_panel*>(owner);
    setgColor(ownerPanel ? ownerPanel->gColor() : themeColor(0));
    resize(kWidth, kHeight);
    setMouseTracking(true);
    // The spinner starts from the time of day of the given time (45296 seconds becomes 12, 34,
    // 56), and FInit keeps that start for gTime.
    const int t = timeOfDay(time.sec_t);
    FTime = { t / 3600, t / 60 % 60, t % 60 };
    FInit = FTime;
}

int TTimeSelector::gTime() const
{
    // An untouched spinner reports -1, which timeOfDayChosen reads as no choice.
    if (FTime == FInit)
        return -1;
    return FTime[0] * 3600 + FTime[1] * 60 + FTime[2];
}

void TTimeSelector::click(const QPoint& pos)
{
    // Columns are 40 pixels wide from x = 5 and rows 30 high: row 0 is the up arrow, row 1 the
    // value, row 2 the down arrow. The x < 5 test is needed because division truncates x = 1..4 to
    // column 0.
    const int col = (pos.x() - 5) / 40;
    const int row = pos.y() / 30;
    if (pos.x() < 5 || col < 0 || col > 2 || row < 0 || row > 2)
        return;
    int& v = FTime[col];
    const int max = kCycle[col];
    // Up and down wrap around (hours 23 up gives 0, minutes 0 down gives 59). A click on the value
    // switches between 0 and the middle, which is 12 for hours and 30 for minutes or seconds.
    if (row == 0)
        v = v >= max ? 0 : v + 1;
    else if (row == 2)
        v = v <= 0 ? max : v - 1;
    else
        v = v != 0 ? 0 : (max + 1) / 2;
    update();
}

void TTimeSelector::PaintContent(QPainter& Canvas)
{
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setPen(QPen(toQColor(FCMap.main_lines), 1));
    Canvas.setBrush(toQColor(FCMap.common_color));
    Canvas.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    Canvas.setRenderHint(QPainter::Antialiasing, false);
    Canvas.setPen(QPen(toQColor(FCMap.main_lines), 2));
    Canvas.drawLine(5, 30, 125, 30);
    Canvas.drawLine(5, 60, 125, 60);
    TTextOut& text = *PanelText();
    Canvas.setFont(velomark::ui::controlFont(12));
    text.setgFontSize(12);
    for (int i = 0; i < 3; ++i) {
        const QRect cell(5 + 40 * i, 30, 40, 30);
        // The hover indices come unchecked from mouseMoveEvent; values outside 0..2 simply
        // highlight nothing.
        if (Active_part_H == i)
            Canvas.fillRect(cell.adjusted(1, 2, -1, -1), toQColor(FCMap.active_value));
        Canvas.setPen(toQColor(FCMap.main_lines));
        text.TextToCanvas(QStringLiteral("%1").arg(FTime[i], 2, 10, QLatin1Char('0')), cell, haCenter, vaCenter);
        const bool upActive = Active_part_H == i && Active_part_V == 0;
        const bool downActive = Active_part_H == i && Active_part_V == 2;
        const QPolygon up({ QPoint(5 + 40 * i, 25), QPoint(25 + 40 * i, 5), QPoint(45 + 40 * i, 25) });
        const QPolygon down({ QPoint(5 + 40 * i, 65), QPoint(25 + 40 * i, 85), QPoint(45 + 40 * i, 65) });
        Canvas.setPen(QPen(toQColor(upActive ? FCMap.active_lines : FCMap.controls_line), 1));
        Canvas.setBrush(toQColor(upActive ? FCMap.active_control : FCMap.controls_color));
        Canvas.drawPolygon(up);
        Canvas.setPen(QPen(toQColor(downActive ? FCMap.active_lines : FCMap.controls_line), 1));
        Canvas.setBrush(toQColor(downActive ? FCMap.active_control : FCMap.controls_color));
        Canvas.drawPolygon(down);
    }
}

void TTimeSelector::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int h = (pos.x() - 5) / 40;
    const int v = pos.y() / 30;
    // Only a change of the hovered cell repaints.
    if (h != Active_part_H || v != Active_part_V) {
        Active_part_H = h;
        Active_part_V = v;
        update();
    }
}

void TTimeSelector::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        click(event->position().toPoint());
}

// ---- TSelectTimeDlg ----

TSelectTimeDlg::TSelectTimeDlg(QWidget* owner, const Tarch_time& current, const TTime_Interval& interval)
    : TWidget_panel(owner)
    , FOkBtn(makeViewerButton(QRect(kWidth - 100, kHeight - 35, 90, 30), QStringLiteral("Применить")))
    , FCancelBtn(makeViewerButton(QRect(kWidth - 190, kHeight - 35, 80, 30), QStringLiteral("Отмена")))
    , FDateBtn(makeViewerButton(QRect(10, 35, kWidth / 2 - 20, 40), QString()))
    , FTimeBtn(makeViewerButton(QRect(kWidth / 2 + 10, 35, kWidth / 2 - 20, 40), QString()))
    , FInterval(interval)
    , Fcur_time(current)
{
    setgColor(themeColor(0));
    setgFontColor(themeColor(9));
    setgBorderColor(Qt::white);
    setgBorder(QStringLiteral("1111"));
    resize(kWidth, kHeight);
    setMouseTracking(true);
    setVisible(false);
    // The date button is disabled when time_interval_in_one_day holds for the interval; press
    // ignores a disabled date button.
    FDateBtn.FEnabled = !time_interval_in_one_day(interval);
}

TSelectTimeDlg::~TSelectTimeDlg()
{
    // Neither pop-up may call back into a dialog that is gone.
    if (auto* cal = qobject_cast<TCalendar_panel*>(FDateSelect.data())) {
        // The calendar stands on the owner and lives on until deleteLater runs, so its callbacks,
        // which capture this, are cleared first.
        cal->FSelectDate = nullptr;
        cal->FOnMouseLeave = nullptr;
    }
    if (FTimeSelect)
        FTimeSelect->FOnMouseLeave = nullptr;
    closeCalendar();
}

void TSelectTimeDlg::setTime(std::int64_t sec)
{
    // The upper bound is the larger end, so clamp's rule lo <= hi holds even for a reversed
    // interval; milliseconds are reset because the dialog sets whole seconds.
    const std::int64_t hi = std::max(FInterval.time_from, FInterval.time_to);
    Fcur_time.sec_t = static_cast<std::int32_t>(std::clamp<std::int64_t>(sec, FInterval.time_from, hi));
    Fcur_time.msec_t = 0;
    update();
}

void TSelectTimeDlg::dateChosen(const QDate& date)
{
    // Keeps the current time of day and moves only the date. Clamping may still change it:
    // choosing the interval's first day at a time before its start gives the start.
    setTime(secOf(date, timeOfDay(Fcur_time.sec_t)));
    closeCalendar();
}

void TSelectTimeDlg::timeOfDayChosen(int secondsOfDay)
{
    // A -1 from an untouched spinner leaves the time as it is, but the spinner is closed either
    // way.
    if (secondsOfDay >= 0)
        setTime(secOf(dateOf(Fcur_time.sec_t), secondsOfDay));
    closeTimeSelector();
}

void TSelectTimeDlg::closeCalendar()
{
    dismiss(FDateSelect);
}

void TSelectTimeDlg::closeTimeSelector()
{
    dismiss(FTimeSelect);
}

void TSelectTimeDlg::press(const QPoint& pos)
{
    if (FDateBtn.FEnabled && FDateBtn.Frect.contains(pos)) {
        closeCalendar();
        closeTimeSelector();
        // The calendar goes on the dialog's owner when there is one, so it may reach past the
        // dialog; this is why its position is mapped to the parent and the destructor cleans it
        // up.
        auto* cal = new TCalendar_panel(
            parentWidget() ? parentWidget() : this, velomark::ui::dateValue(dateOf(Fcur_time.sec_t)));
        cal->FSelectDate = [this](QObject*, double date) { dateChosen(velomark::ui::dateOf(date)); };
        // Each callback checks that its panel is still the current one, so a leave from a panel
        // already replaced does nothing.
        cal->FOnMouseLeave = [this, cal](QObject*) {
            if (FDateSelect == cal)
                closeCalendar();
        };
        cal->move(mapToParent(FDateBtn.Frect.topLeft()));
        cal->show();
        cal->raise();
        FDateSelect = cal;
    } else if (FTimeBtn.Frect.contains(pos)) {
        closeCalendar();
        closeTimeSelector();
        // The spinner is a child of the dialog, centred vertically on the time button, and its
        // value is applied when the pointer leaves it, not on a click.
        auto* sel = new TTimeSelector(this, Fcur_time);
        sel->move(FTimeBtn.Frect.left(), FTimeBtn.Frect.center().y() - sel->height() / 2);
        sel->FOnMouseLeave = [this, sel](QObject*) {
            if (FTimeSelect == sel)
                timeOfDayChosen(sel->gTime());
        };
        sel->show();
        FTimeSelect = sel;
    } else if (FOkBtn.Frect.contains(pos)) {
        if (onApplyTime)
            onApplyTime(this, Fcur_time);
    } else if (FCancelBtn.Frect.contains(pos)) {
        if (onCloseDlg)
            onCloseDlg(this);
    }
}

void TSelectTimeDlg::PaintContent(QPainter& Canvas)
{
    constexpr int W = kWidth;
    TTextOut& text = *PanelText();
    Canvas.setFont(velomark::ui::controlFont(12));
    Canvas.setPen(gFontColor());
    text.setgFontSize(12);
    text.TextToCanvas(QStringLiteral("Дата"), QRect(5, 5, W / 2 - 5, 30), haCenter, vaCenter);
    text.TextToCanvas(QStringLiteral("Время"), QRect(W / 2, 5, W / 2 - 5, 30), haCenter, vaCenter);

    // Copies of the buttons get the current captions; the stored buttons keep their empty ones.
    TDT_btn date = FDateBtn;
    date.FCaption = arch_date_text(Fcur_time);
    paintViewerButton(Canvas, text, date, 15, 14);
    TDT_btn time = FTimeBtn;
    time.FCaption = arch_time_text(Fcur_time, false);
    paintViewerButton(Canvas, text, time, 15, 14);

    Canvas.setPen(gFontColor());
    text.setgFontSize(12);
    text.TextToCanvas(QStringLiteral("Интервал времени:"), QRect(5, 90, W - 10, 30), haCenter, vaCenter);
    text.TextToCanvas(QStringLiteral("От:  ") + csv_date_time_text(FInterval.time_from, 0, DATETIME),
        QRect(20, 120, W - 40, 30), haCenter, vaTop);
    text.TextToCanvas(QStringLiteral("До:  ") + csv_date_time_text(FInterval.time_to, 0, DATETIME),
        QRect(20, 150, W - 40, 30), haCenter, vaTop);
    paintViewerButton(Canvas, text, FCancelBtn, 10, 12);
    paintViewerButton(Canvas, text, FOkBtn, 10, 12);
}

void TSelectTimeDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    bool repaint = false;
    // Each button updates its hover state and sets repaint when that changed, so a single update
    // covers all four.
    for (TDT_btn* b : { &FOkBtn, &FCancelBtn, &FDateBtn, &FTimeBtn })
        b->CatchCursor(pos.x(), pos.y(), repaint);
    if (repaint)
        update();
}

void TSelectTimeDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position().toPoint());
}
