#include "viewer/drawn_button.h"

#include "toolkit/theme_colors.h"

#include <QPainter>

using velomark::ui::toQColor;

TDT_btn makeViewerButton(const QRect& rect, const QString& caption)
{
    TDT_btn b(rect);
    b.SetgColorStyle(cmBlue);
    b.FCaption = caption;
    return b;
}

void paintViewerButton(QPainter& p, const TDT_btn& b, int corner, int fontSize)
{
    if (!b.FVisible)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(toQColor(b.FPen_color));
    p.setBrush(toQColor(b.FBrush_color));
    p.drawRoundedRect(b.Frect, corner, corner);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(fontSize);
    p.setFont(f);
    // A disabled button keeps its colours; its caption is greyed.
    p.setPen(b.FEnabled ? toQColor(b.FFont_color) : QColor(110, 110, 110));
    p.drawText(b.Frect, Qt::AlignCenter, b.FCaption);
    p.restore();
}
