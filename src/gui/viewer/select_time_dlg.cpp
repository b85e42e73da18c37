#include "viewer/select_time_dlg.h"

#include "foundation/records.h"
#include "foundation/text_format.h"
#include "toolkit/calendar.h"
#include "toolkit/theme_colors.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using velomark::ui::themeColor;

namespace {

constexpr std::array<int, 3> kCycle { 23, 59, 59 };

QFont tahoma(int points)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(points);
    return f;
}

// Archive seconds count days from 1970-01-01 in the recorder's own time: no time zone applies.
const QDate kEpoch(1970, 1, 1);

std::int64_t floorDays(std::int64_t sec)
{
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
    const std::int64_t r = sec % 86400;
    return static_cast<int>(r < 0 ? r + 86400 : r);
}

} // namespace

// ---- TTimeSelector ----

TTimeSelector::TTimeSelector(QWidget* owner, const Tarch_time& time)
    : QWidget(owner)
{
    resize(130, 90);
    setMouseTracking(true);
    const int t = timeOfDay(time.sec_t);
    FTime = { t / 3600, t / 60 % 60, t % 60 };
    FInit = FTime;
}

int TTimeSelector::gTime() const
{
    if (FTime == FInit)
        return -1;
    return FTime[0] * 3600 + FTime[1] * 60 + FTime[2];
}

void TTimeSelector::click(const QPoint& pos)
{
    const int col = (pos.x() - 5) / 40;
    const int row = pos.y() / 30;
    if (pos.x() < 5 || col < 0 || col > 2 || row < 0 || row > 2)
        return;
    int& v = FTime[col];
    const int max = kCycle[col];
    if (row == 0)
        v = v >= max ? 0 : v + 1;
    else if (row == 2)
        v = v <= 0 ? max : v - 1;
    else
        v = v != 0 ? 0 : (max + 1) / 2;
    update();
}

void TTimeSelector::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), parentWidget() ? parentWidget()->palette().window().color() : themeColor(0));
    p.fillRect(rect(), themeColor(0));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(themeColor(4));
    p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 15, 15);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(5, 30, 125, 30);
    p.drawLine(5, 60, 125, 60);
    p.setFont(tahoma(12));
    for (int i = 0; i < 3; ++i) {
        const QRect cell(5 + 40 * i, 30, 40, 30);
        if (Active_part_H == i)
            p.fillRect(cell.adjusted(1, 1, -1, -1), themeColor(10));
        p.setPen(Qt::black);
        p.drawText(cell, Qt::AlignCenter, QStringLiteral("%1").arg(FTime[i], 2, 10, QLatin1Char('0')));
        const bool upActive = Active_part_H == i && Active_part_V == 0;
        const bool downActive = Active_part_H == i && Active_part_V == 2;
        const QPolygon up({ QPoint(5 + 40 * i, 25), QPoint(25 + 40 * i, 5), QPoint(45 + 40 * i, 25) });
        const QPolygon down({ QPoint(5 + 40 * i, 65), QPoint(25 + 40 * i, 85), QPoint(45 + 40 * i, 65) });
        p.setBrush(upActive ? themeColor(10) : themeColor(7));
        p.setPen(upActive ? themeColor(6) : QColor(Qt::black));
        p.drawPolygon(up);
        p.setBrush(downActive ? themeColor(10) : themeColor(7));
        p.setPen(downActive ? themeColor(6) : QColor(Qt::black));
        p.drawPolygon(down);
    }
}

void TTimeSelector::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int h = (pos.x() - 5) / 40;
    const int v = pos.y() / 30;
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

void TTimeSelector::leaveEvent(QEvent*)
{
    if (onLeave)
        onLeave(this);
}

// ---- TSelectTimeDlg ----

TSelectTimeDlg::TSelectTimeDlg(QWidget* owner, const Tarch_time& current, const TTime_Interval& interval)
    : QWidget(owner)
    , FOkBtn(makeViewerButton(QRect(kWidth - 100, kHeight - 35, 90, 30), QStringLiteral("Применить")))
    , FCancelBtn(makeViewerButton(QRect(kWidth - 190, kHeight - 35, 80, 30), QStringLiteral("Отмена")))
    , FDateBtn(makeViewerButton(QRect(10, 35, kWidth / 2 - 20, 40), QString()))
    , FTimeBtn(makeViewerButton(QRect(kWidth / 2 + 10, 35, kWidth / 2 - 20, 40), QString()))
    , FInterval(interval)
    , Fcur_time(current)
{
    resize(kWidth, kHeight);
    setMouseTracking(true);
    setVisible(false);
    FDateBtn.FEnabled = !time_interval_in_one_day(interval);
}

void TSelectTimeDlg::setTime(std::int64_t sec)
{
    const std::int64_t hi = std::max(FInterval.time_from, FInterval.time_to);
    Fcur_time.sec_t = static_cast<std::int32_t>(std::clamp<std::int64_t>(sec, FInterval.time_from, hi));
    Fcur_time.msec_t = 0;
    update();
}

void TSelectTimeDlg::dateChosen(const QDate& date)
{
    setTime(secOf(date, timeOfDay(Fcur_time.sec_t)));
    delete FDateSelect;
}

void TSelectTimeDlg::timeOfDayChosen(int secondsOfDay)
{
    if (secondsOfDay >= 0)
        setTime(secOf(dateOf(Fcur_time.sec_t), secondsOfDay));
    if (FTimeSelect)
        FTimeSelect->deleteLater();
}

void TSelectTimeDlg::closePopups()
{
    delete FDateSelect;
    delete FTimeSelect;
}

void TSelectTimeDlg::press(const QPoint& pos)
{
    if (FDateBtn.FEnabled && FDateBtn.Frect.contains(pos)) {
        closePopups();
        auto* cal = new TCalendar_panel(
            parentWidget() ? parentWidget() : this, velomark::ui::dateValue(dateOf(Fcur_time.sec_t)));
        cal->FSelectDate = [this](QObject*, double date) { dateChosen(velomark::ui::dateOf(date)); };
        cal->FOnMouseLeave = [cal](QObject*) { cal->deleteLater(); };
        cal->move(mapToParent(FDateBtn.Frect.topLeft()));
        cal->show();
        cal->raise();
        FDateSelect = cal;
    } else if (FTimeBtn.Frect.contains(pos)) {
        closePopups();
        auto* sel = new TTimeSelector(this, Fcur_time);
        sel->move(FTimeBtn.Frect.left(), FTimeBtn.Frect.center().y() - sel->height() / 2);
        sel->onLeave = [this](QObject*) {
            if (FTimeSelect)
                timeOfDayChosen(FTimeSelect->gTime());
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

void TSelectTimeDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = kWidth;
    p.fillRect(rect(), themeColor(0));
    p.setPen(Qt::white);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(tahoma(12));
    p.setPen(themeColor(9));
    p.drawText(QRect(5, 5, W / 2 - 5, 30), Qt::AlignCenter, QStringLiteral("Дата"));
    p.drawText(QRect(W / 2, 5, W / 2 - 5, 30), Qt::AlignCenter, QStringLiteral("Время"));
    TDT_btn date = FDateBtn;
    date.FCaption = arch_date_text(Fcur_time);
    paintViewerButton(p, date, 15, 14);
    TDT_btn time = FTimeBtn;
    time.FCaption = arch_time_text(Fcur_time, false);
    paintViewerButton(p, time, 15, 14);
    p.setFont(tahoma(12));
    p.setPen(themeColor(9));
    p.drawText(QRect(5, 90, W - 10, 30), Qt::AlignCenter, QStringLiteral("Интервал времени:"));
    p.drawText(QRect(20, 120, W - 40, 30), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("От:  ") + csv_date_time_text(FInterval.time_from, 0, DATETIME));
    p.drawText(QRect(20, 150, W - 40, 30), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("До:  ") + csv_date_time_text(FInterval.time_to, 0, DATETIME));
    paintViewerButton(p, FCancelBtn, 10, 12);
    paintViewerButton(p, FOkBtn, 10, 12);
}

void TSelectTimeDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    bool repaint = false;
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
