#include "viewer/arch_view_panel.h"

#include <QPainter>

TArchView_Widget_panel::TArchView_Widget_panel(QWidget* owner)
    : QWidget(owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TArchView_Widget_panel::set_gColor(const QColor& colour)
{
    FColor = colour;
    update();
}

void TArchView_Widget_panel::set_gBorder(const QString& mask)
{
    FBorder = mask;
    update();
}

void TArchView_Widget_panel::PaintContent(QPainter& p)
{
    p.fillRect(rect(), FColor);
}

void TArchView_Widget_panel::paintPanel(QPainter& p)
{
    p.fillRect(rect(), FColor);
    PaintContent(p);
    if (FBorder == QLatin1String("0000"))
        return;
    const int w = width();
    const int h = height();
    p.save();
    p.setPen(QPen(FBorderColor, 1));
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
    const auto on = [this](int i) { return FBorder.size() > i && FBorder.at(i) == u'1'; };
    if (on(0))
        p.drawLine(0, 0, 0, h);
    if (on(1))
        p.drawLine(0, 0, w, 0);
    if (on(2))
        p.drawLine(w - 1, 0, w - 1, h);
    if (on(3))
        p.drawLine(0, h - 1, w, h - 1);
    p.restore();
}

void TArchView_Widget_panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPanel(p);
}
