#include "viewer/select_time_dlg.h"

#include "foundation/records.h"
#include "foundation/text_format.h"
#include "toolkit/theme_colors.h"

#include <QCalendarWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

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

// A calendar that reports the day clicked and closes when the mouse leaves it.
class CalendarPopup : public QWidget {
public:
    CalendarPopup(QWidget* owner, const QDate& date, std::function<void(const QDate&)> chosen)
        : QWidget(owner)
    {
        resize(170 + 80, 170);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* cal = new QCalendarWidget(this);
        cal->setSelectedDate(date);
        cal->setFont(tahoma(10));
        layout->addWidget(cal);
        QObject::connect(cal, &QCalendarWidget::clicked, this, [chosen](const QDate& d) { chosen(d); });
    }

protected:
    void leaveEvent(QEvent*) override { deleteLater(); }
};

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
    , FInterval(interval)
    , Fcur_time(current)
{
    resize(kWidth, kHeight);
    setMouseTracking(true);
    setVisible(false);
    const int W = kWidth;
    const int H = kHeight;
    FDateBtn.Frect = QRect(10, 35, W / 2 - 20, 40);
    FDateBtn.FFontSize = 14;
    FTimeBtn.Frect = QRect(W / 2 + 10, 35, W / 2 - 20, 40);
    FTimeBtn.FFontSize = 14;
    FCancelBtn.Frect = QRect(W - 190, H - 35, 80, 30);
    FCancelBtn.FCaption = QStringLiteral("Отмена");
    FOkBtn.Frect = QRect(W - 100, H - 35, 90, 30);
    FOkBtn.FCaption = QStringLiteral("Применить");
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
    if (FDateBtn.FEnabled && FDateBtn.contains(pos)) {
        closePopups();
        auto* cal = new CalendarPopup(
            parentWidget() ? parentWidget() : this, dateOf(Fcur_time.sec_t), [this](const QDate& d) { dateChosen(d); });
        cal->move(mapToParent(FDateBtn.Frect.topLeft()));
        cal->show();
        cal->raise();
        FDateSelect = cal;
    } else if (FTimeBtn.contains(pos)) {
        closePopups();
        auto* sel = new TTimeSelector(this, Fcur_time);
        sel->move(FTimeBtn.Frect.left(), FTimeBtn.Frect.center().y() - sel->height() / 2);
        sel->onLeave = [this](QObject*) {
            if (FTimeSelect)
                timeOfDayChosen(FTimeSelect->gTime());
        };
        sel->show();
        FTimeSelect = sel;
    } else if (FOkBtn.contains(pos)) {
        if (onApplyTime)
            onApplyTime(this, Fcur_time);
    } else if (FCancelBtn.contains(pos)) {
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
    TSideBtn date = FDateBtn;
    date.FCaption = arch_date_text(Fcur_time);
    date.paint(p, 15);
    TSideBtn time = FTimeBtn;
    time.FCaption = arch_time_text(Fcur_time, false);
    time.paint(p, 15);
    p.setFont(tahoma(12));
    p.setPen(themeColor(9));
    p.drawText(QRect(5, 90, W - 10, 30), Qt::AlignCenter, QStringLiteral("Интервал времени:"));
    p.drawText(QRect(20, 120, W - 40, 30), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("От:  ") + csv_date_time_text(FInterval.time_from, 0, DATETIME));
    p.drawText(QRect(20, 150, W - 40, 30), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("До:  ") + csv_date_time_text(FInterval.time_to, 0, DATETIME));
    FCancelBtn.paint(p, 10);
    FOkBtn.paint(p, 10);
}

void TSelectTimeDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    bool repaint = false;
    for (TSideBtn* b : { &FOkBtn, &FCancelBtn, &FDateBtn, &FTimeBtn })
        b->CatchCursor(pos.x(), pos.y(), repaint);
    if (repaint)
        update();
}

void TSelectTimeDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position().toPoint());
}
