/*
 * Archive-viewer panel whose content is its own colour; paintPanel repeats the base paint order on
 * a caller's painter.
 */
#include "viewer/arch_view_panel.h"

#include <QPainter>

TArchView_Widget_panel::TArchView_Widget_panel(QWidget* owner)
    : TWidget_panel(owner)
{
    setgBorderColor(Qt::white);
}

void TArchView_Widget_panel::PaintContent(QPainter& p)
{
    p.fillRect(rect(), gColor());
}

void TArchView_Widget_panel::paintPanel(QPainter& p)
{
    p.fillRect(rect(), gColor());
    p.setPen(gFontColor());
    QPainter* bound = PanelText()->Canvas();
    PanelText()->setCanvas(&p);
    PaintContent(p);
    // Restores the helper's earlier painter instead of clearing it.
    PanelText()->setCanvas(bound);
    if (gBorder() != QLatin1String("0000"))
        DrawBorder(p);
}
