#include "viewer/drawn_button.h"

#include "toolkit/theme_colors.h"

#include <QPainter>

using velomark::ui::themeColor;

void TSideBtn::CatchCursor(int x, int y, bool& need_repaint)
{
    if (!FEnabled)
        return;
    const bool inside = x > Frect.left() && x < Frect.right() && y > Frect.top() && y < Frect.bottom();
    if (inside != FActive) {
        FActive = inside;
        need_repaint = true;
    }
}

void TSideBtn::paint(QPainter& p, int corner) const
{
    const QColor brush = FActive ? themeColor(7) : themeColor(5);
    const QColor pen = FActive ? themeColor(10) : themeColor(9);
    const QColor font = FActive ? themeColor(10) : (FEnabled ? themeColor(3) : QColor(110, 110, 110));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(pen);
    p.setBrush(brush);
    p.drawRoundedRect(Frect, corner, corner);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(FFontSize);
    p.setFont(f);
    p.setPen(font);
    p.drawText(Frect, Qt::AlignCenter, FCaption);
    p.restore();
}
