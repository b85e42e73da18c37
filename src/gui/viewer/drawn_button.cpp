#include "viewer/drawn_button.h"

#include "toolkit/text_out.h"
#include "toolkit/theme_colors.h"

#include <QFontMetrics>
#include <QPainter>

using velomark::ui::toQColor;

TDT_btn makeViewerButton(const QRect& rect, const QString& caption)
{
    TDT_btn b(rect);
    b.SetgColorStyle(cmBlue);
    b.FCaption = caption;
    return b;
}

void paintViewerButton(QPainter& p, TTextOut& text, const TDT_btn& b, int corner, int fontSize)
{
    if (!b.FVisible)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(toQColor(b.FPen_color));
    p.setBrush(toQColor(b.FBrush_color));
    p.drawRoundedRect(QRectF(b.Frect).adjusted(0.5, 0.5, -0.5, -0.5), corner / 2.0, corner / 2.0);
    // A disabled button keeps its colours; its caption is greyed.
    p.setPen(b.FEnabled ? toQColor(b.FFont_color) : QColor(110, 110, 110));
    QPainter* previous = text.Canvas();
    text.setCanvas(&p);
    // A caption wider than its button (a face wider than the program's own stands in)
    // is set smaller, down to the smallest size the text helper takes.
    int size = fontSize;
    const int room = b.Frect.width() - text.Margins().LeftMargin() - text.Margins().RightMargin();
    QFont f = p.font();
    for (;; --size) {
        f.setPointSize(size);
        if (size <= TTextOut::MinFontSize || QFontMetrics(f).horizontalAdvance(b.FCaption) <= room)
            break;
    }
    text.setgFontSize(size);
    text.TextToCanvas(b.FCaption, b.Frect, haCenter, vaCenter);
    text.setCanvas(previous);
    p.restore();
}
