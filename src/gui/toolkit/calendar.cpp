#include "toolkit/calendar.h"

#include "foundation/arch_time.h"

#include <QChildEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QTableView>
#include <QTextCharFormat>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velomark::ui {

namespace {
const QDate kDayZero(1899, 12, 30);
}

QDate dateOf(double dt)
{
    return kDayZero.addDays(static_cast<qint64>(std::floor(dt)));
}

double dateValue(const QDate& d)
{
    return static_cast<double>(kDayZero.daysTo(d));
}

} // namespace velomark::ui

TFocusCalendar::TFocusCalendar(QWidget* owner)
    : QCalendarWidget(owner)
{
    using velomark::ui::themeColor;
    // Month and day names in the program's language, like every other caption; the
    // locale setting governs only how dates, times and numbers are written.
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The owner decides the size, even below what the title and the days would like.
    if (layout())
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
    setGridVisible(false);
    setFirstDayOfWeek(Qt::Monday);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    // Title in the dark bevel colour, the month on the light control colour, days of
    // the neighbouring months in the red accent.
    // Title in the dark bevel colour, the month on the light control colour, days of
    // the neighbouring months in the red accent (the view paints them in its disabled
    // text colour, so the view keeps its palette and only the title is styled).
    setStyleSheet(
        QStringLiteral("QWidget#qt_calendar_navigationbar { background-color: %1; }"
                       "QWidget#qt_calendar_navigationbar QToolButton { color: %2; background: transparent; }")
            .arg(themeColor(5).name(), themeColor(3).name()));
    QTextCharFormat header;
    header.setBackground(themeColor(4));
    header.setForeground(themeColor(3));
    setHeaderTextFormat(header);
    for (Qt::DayOfWeek d : { Qt::Saturday, Qt::Sunday }) {
        QTextCharFormat f = weekdayTextFormat(d);
        f.setForeground(themeColor(3));
        setWeekdayTextFormat(d, f);
    }
    if (auto* view = findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))) {
        QPalette p = view->palette();
        for (QPalette::ColorGroup g : { QPalette::Active, QPalette::Inactive }) {
            p.setColor(g, QPalette::Base, themeColor(4));
            p.setColor(g, QPalette::Text, themeColor(3));
            p.setColor(g, QPalette::Highlight, themeColor(8));
            p.setColor(g, QPalette::HighlightedText, themeColor(9));
        }
        p.setColor(QPalette::Disabled, QPalette::Text, themeColor(6)); // trailing days
        p.setColor(QPalette::Disabled, QPalette::Base, themeColor(4));
        view->setPalette(p);
        // The hidden headers still hold each column to the font's widest glyph, which
        // pushes the seventh column out of a small calendar; let the columns share the width.
        view->horizontalHeader()->setMinimumSectionSize(1);
        view->verticalHeader()->setMinimumSectionSize(1);
    }
    watchChildren();
}

// Day names as short as the columns need: "Mon" where it fits, else "M".
void TFocusCalendar::resizeEvent(QResizeEvent* event)
{
    QCalendarWidget::resizeEvent(event);
    const QFontMetrics fm(font());
    int widest = 0;
    for (int d = 1; d <= 7; ++d)
        widest = std::max(widest, fm.horizontalAdvance(locale().dayName(d, QLocale::ShortFormat)));
    const bool roomy = width() / 7 >= widest + 6;
    const auto format = roomy ? QCalendarWidget::ShortDayNames : QCalendarWidget::SingleLetterDayNames;
    if (horizontalHeaderFormat() != format)
        setHorizontalHeaderFormat(format);
}

bool TFocusCalendar::InTitleArea(const QPoint& p)
{
    return p.y() < TitleBottom && p.x() > TitleLeft && p.x() < TitleRight;
}

void TFocusCalendar::watchChildren()
{
    const QList<QWidget*> all = findChildren<QWidget*>();
    for (QWidget* w : all)
        w->installEventFilter(this);
}

void TFocusCalendar::childEvent(QChildEvent* event)
{
    QCalendarWidget::childEvent(event);
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

bool TFocusCalendar::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonRelease)
        && watched->isWidgetType()) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = static_cast<QWidget*>(watched)->mapTo(this, me->position().toPoint());
        if (type != QEvent::MouseButtonRelease && InTitleArea(p))
            return true; // the title does not open month or year choosers
        if (type == QEvent::MouseButtonRelease && p.y() >= TitleBottom) {
            // Reported after the view has taken the clicked day.
            QTimer::singleShot(0, this, [this] {
                if (FOnDateRelease)
                    FOnDateRelease(this);
            });
        }
    }
    return QCalendarWidget::eventFilter(watched, event);
}

TCalendar_panel::TCalendar_panel(QWidget* AOwner, double date)
    : TFocus_panel(AOwner)
{
    FColor = QColor(255, 0, 0);
    FCalendar = new TFocusCalendar(this);
    // Size 10; where Tahoma is missing a condensed face stands in, so a month fits 170 pixels.
    QFont f = velomark::ui::controlFont(10);
    f.setFamilies({ QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed") });
    FCalendar->setFont(f);
    FCalendar->setSelectedDate(velomark::ui::dateOf(date));
    FCalendar->FOnDateRelease = [this](QObject*) {
        if (FSelectDate)
            FSelectDate(this, Date());
    };
    resize(PanelSize, PanelSize);
    UpdatePanelRect();
}

double TCalendar_panel::Date() const
{
    return velomark::ui::dateValue(FCalendar->selectedDate());
}

void TCalendar_panel::UpdatePanelRect()
{
    TFocus_panel::UpdatePanelRect();
    if (FCalendar)
        FCalendar->setGeometry(rect().adjusted(1, 1, -1, -1));
}
