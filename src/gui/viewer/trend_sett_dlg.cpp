#include "viewer/trend_sett_dlg.h"

#include "toolkit/theme_colors.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using velomark::ui::rgbToColor;
using velomark::ui::themeColor;
using velomark::ui::toQColor;

TColor trendPaletteColor(int index)
{
    static constexpr TColor kColors[24]
        = { rgbToColor(231, 76, 60), rgbToColor(153, 255, 119), rgbToColor(41, 128, 185), rgbToColor(210, 0, 255),
              rgbToColor(255, 153, 0), rgbToColor(0, 191, 255), rgbToColor(147, 112, 219), rgbToColor(204, 255, 51),
              rgbToColor(144, 238, 144), rgbToColor(0, 240, 240), rgbToColor(238, 122, 233), rgbToColor(238, 201, 0),
              rgbToColor(69, 139, 0), rgbToColor(188, 210, 238), rgbToColor(244, 164, 96), rgbToColor(230, 230, 250),
              rgbToColor(107, 142, 35), rgbToColor(100, 149, 237), rgbToColor(205, 92, 92), rgbToColor(181, 181, 181),
              rgbToColor(204, 51, 51), rgbToColor(102, 204, 0), rgbToColor(255, 102, 0), rgbToColor(255, 255, 255) };
    return kColors[std::clamp(index, 0, 23)];
}

void TPaintButton::paint(QPainter& p) const
{
    p.fillRect(FRect, FColor);
    if (FStyle != psNone) {
        const QColor light(240, 240, 240);
        const QColor dark(90, 90, 90);
        const QColor tl = FStyle == psRaised ? light : dark;
        const QColor br = FStyle == psRaised ? dark : light;
        p.setPen(QPen(tl, FLineWidth));
        p.drawLine(FRect.topLeft(), FRect.topRight());
        p.drawLine(FRect.topLeft(), FRect.bottomLeft());
        p.setPen(QPen(br, FLineWidth));
        p.drawLine(FRect.bottomLeft(), FRect.bottomRight());
        p.drawLine(FRect.topRight(), FRect.bottomRight());
    }
    if (FChekStyle && FCheked)
        p.fillRect(FChekRect, FCheckColor);
    if (!FCaption.isEmpty()) {
        QFont f(Ffont_name);
        f.setPointSize(Ffont_size);
        p.setFont(f);
        p.setPen(Ffont_color);
        p.drawText(FRect, Qt::AlignCenter, FCaption);
    }
}

TTrendSettDlg::TTrendSettDlg(QWidget* owner, TColorLineSett* pen, const QSize& size)
    : QWidget(owner)
    , FSett_ptr(pen)
{
    resize(size);
    setMouseTracking(true);
    btnIncWidth.FCaption = QStringLiteral("+");
    btnDecWidth.FCaption = QStringLiteral("-");
    btnShowHide.FChekStyle = true;
    btnShowHide.FCheckColor = Qt::white;
    layoutButtons();
}

const TPaintButton& TTrendSettDlg::button(int which) const
{
    switch (which) {
    case 0:
        return btnCurColor;
    case 1:
        return btnShowHide;
    case 2:
        return btnIncWidth;
    default:
        return btnDecWidth;
    }
}

void TTrendSettDlg::layoutButtons()
{
    const int w = width();
    const int h = height();
    btnCurColor.FRect = QRect(5, 5, 25, 25);
    btnCurColor.FColor = toQColor(FSett_ptr->color);
    if (h < 200) {
        btnShowHide.FRect = QRect(5, 35, 50, 25);
        btnDecWidth.FRect = QRect(150, 5, 25, 25);
        btnIncWidth.FRect = QRect(w - 30, 5, 25, 25);
    } else {
        btnShowHide.FRect = QRect(5, h - 30, 50, 25);
        btnDecWidth.FRect = QRect(30, h / 2, 25, 25);
        btnIncWidth.FRect = QRect(w - 55, h / 2, 25, 25);
    }
    btnShowHide.FChekRect = btnShowHide.FRect.adjusted(5, 5, -5, -5);
    btnShowHide.FCheked = FSett_ptr->visible;
}

void TTrendSettDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), themeColor(0));
    if (FViewRegim == tsCOLOR) {
        const int cw = (width() - 10) / 4;
        const int ch = (height() - 10) / 6;
        for (int i = 0; i < 24; ++i) {
            const QRect cell(5 + (i % 4) * cw, 5 + (i / 4) * ch, cw, ch);
            p.fillRect(cell, toQColor(trendPaletteColor(i)));
            p.setPen(QPen(themeColor(0), 3));
            p.drawRect(cell);
        }
    } else {
        btnCurColor.paint(p);
        btnIncWidth.paint(p);
        btnDecWidth.paint(p);
        btnShowHide.paint(p);
        QFont f(QStringLiteral("Tahoma"));
        f.setPointSize(10);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(35, 5, width() - 40, 25), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Цвет линии"));
        const int midY = btnDecWidth.FRect.center().y();
        p.setPen(QPen(toQColor(FSett_ptr->color), FSett_ptr->width));
        p.drawLine(btnDecWidth.FRect.right() + 5, midY, btnIncWidth.FRect.left() - 5, midY);
        p.setPen(Qt::white);
        const QRect both = btnDecWidth.FRect.united(btnIncWidth.FRect);
        p.drawText(
            QRect(both.left(), both.top() - 30, both.width(), 25), Qt::AlignCenter, QStringLiteral("Толщина линии"));
        p.drawText(QRect(btnShowHide.FRect.right() + 3, btnShowHide.FRect.top(), width(), 25),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(" - Скрыть / показать"));
    }
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TTrendSettDlg::press(const QPoint& pos)
{
    if (FViewRegim != tsBASE)
        return;
    if (btnShowHide.FRect.contains(pos)) {
        btnShowHide.ChangeChekedStatus();
        FSett_ptr->visible = btnShowHide.FCheked;
    } else if (btnIncWidth.FRect.contains(pos)) {
        FSett_ptr->width = std::min(FSett_ptr->width + 1, 5);
        btnIncWidth.FStyle = psLowered;
    } else if (btnDecWidth.FRect.contains(pos)) {
        FSett_ptr->width = std::max(FSett_ptr->width - 1, 1);
        btnDecWidth.FStyle = psLowered;
    }
    update();
}

void TTrendSettDlg::release(const QPoint& pos)
{
    btnIncWidth.FStyle = psRaised;
    btnDecWidth.FStyle = psRaised;
    if (FViewRegim == tsCOLOR) {
        const int cw = (width() - 10 < 0 ? width() - 7 : width() - 10) / 4;
        const int ch = (height() - 10) / 6;
        if (cw <= 0 || ch <= 0)
            return;
        const int index = ((pos.y() - 5) / ch) * 4 + (pos.x() - 5) / cw;
        if (index >= 0 && index < 24) {
            FSett_ptr->color = trendPaletteColor(index);
            btnCurColor.FColor = toQColor(FSett_ptr->color);
        }
        FViewRegim = tsBASE;
        update();
        fire();
        return;
    }
    if (btnShowHide.FRect.contains(pos) || btnIncWidth.FRect.contains(pos) || btnDecWidth.FRect.contains(pos))
        fire();
    else if (btnCurColor.FRect.contains(pos))
        FViewRegim = tsCOLOR;
    update();
}

void TTrendSettDlg::fire()
{
    if (onNeedRepaint)
        onNeedRepaint(this);
}

void TTrendSettDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position().toPoint());
}

void TTrendSettDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        release(event->position().toPoint());
}

void TTrendSettDlg::leaveEvent(QEvent*)
{
    deleteLater();
}
