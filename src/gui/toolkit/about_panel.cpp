/*
 * Places the About panel at a given point with a fixed size, and paints its four text lines in the
 * theme text colour.
 */
#include "toolkit/about_panel.h"

#include <QPainter>

TAboutPanel::TAboutPanel(QWidget* AOwner, const QPoint& APosition)
    : TFocus_panel(AOwner)
{
    FColor = velomark::ui::themeColor(0);
    // The panel rectangle starts at APosition and is always 320 x 100.
    SetSize(QRect(APosition, QSize(PanelWidth, PanelHeight)));
}

QStringList TAboutPanel::Lines()
{
    return { QStringLiteral("Velomark_PC_program"), QStringLiteral("Версия программы: v.3.25"),
        QStringLiteral("CRC   0xB4D95A17"), QStringLiteral("Версия оболочки:  v.3.3.5") };
}

void TAboutPanel::PaintContent(QPainter& Canvas)
{
    Canvas.setPen(velomark::ui::themeColor(2));
    Canvas.setFont(velomark::ui::controlFont(12));
    TTextOut* t = PanelText();
    t->Margins().SetEqualeMargin(3);
    t->setgFontSize(12);
    const QStringList lines = Lines();
    // Each entry is the top of one line of Lines(), 20 pixels apart, so the array and the list
    // must grow together.
    const int tops[] = { 5, 25, 45, 65 };
    for (int i = 0; i < lines.size(); ++i) {
        QRect r = LocalRect();
        r.setTop(tops[i]);
        t->TextToCanvas(lines[i], r, haLeft, vaTop);
    }
}
