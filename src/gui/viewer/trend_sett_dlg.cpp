/*
 * Edits one TColorLineSett in place through the pointer it is given, in two modes. In tsBASE it
 * paints four TPaintButton records: a colour swatch, a visibility check, and "-" and "+" width
 * buttons with a sample line between them. In tsCOLOR it fills the panel with a 4 by 6 grid of 24
 * palette colours. Width and visibility change on press. Release reports changes through
 * onNeedRepaint, opens the grid from the swatch, or takes the grid cell under the cursor and
 * returns to tsBASE.
 */
#include "viewer/trend_sett_dlg.h"

#include "toolkit/text_out.h"
#include "toolkit/theme_colors.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using velomark::ui::themeColor;
using velomark::ui::toQColor;

namespace {

constexpr int kPenColours = 24;
constexpr int kMaxPenWidth = 5;

} // namespace

TColor trendPaletteColor(int index)
{
    // The palette is built once on first use. Out-of-range indices are clamped, so -3 gives colour
    // 0 and 30 gives colour 23.
    static const TColorMap palette;
    return palette.GetColorByIndex(std::clamp(index, 0, kPenColours - 1));
}

void TPaintButton::paint(QPainter& p, TTextOut& text) const
{
    p.save();
    p.fillRect(FRect, FColor);
    // Raised draws light top and left edges with dark bottom and right; lowered swaps them, which
    // is how a pressed width button looks.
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
    // The check mark is a filled inner rectangle, shown only on check-style buttons that are
    // checked.
    if (FChekStyle && FCheked)
        p.fillRect(FChekRect, FCheckColor);
    if (!FCaption.isEmpty()) {
        QFont f(Ffont_name);
        f.setPointSize(Ffont_size);
        p.setFont(f);
        p.setPen(Ffont_color);
        // The shared TTextOut is pointed at p only for the caption and then given back its
        // previous canvas, so its owner keeps drawing where it did.
        QPainter* previous = text.Canvas();
        text.setCanvas(&p);
        text.setgFontSize(Ffont_size);
        text.TextToCanvas(FCaption, FRect, haCenter, vaCenter);
        text.setCanvas(previous);
    }
    p.restore();
}

// pen must be non-null. layoutButtons reads it here, and press, release and the painters read and
// change it for as long as the dialog exists.
TTrendSettDlg::TTrendSettDlg(QWidget* owner, TColorLineSett* pen, const QSize& size)
    : TFocus_panel(owner)
    , FSett_ptr(pen)
{
    setgColor(themeColor(0));
    setgFontColor(Qt::white);
    setgBorderColor(Qt::white);
    setgBorder(QStringLiteral("1111"));
    resize(size);
    setMouseTracking(true);
    btnIncWidth.FCaption = QStringLiteral("+");
    btnDecWidth.FCaption = QStringLiteral("-");
    btnShowHide.FChekStyle = true;
    btnShowHide.FCheckColor = Qt::white;
    layoutButtons();
    // The leave arrives inside the dialog's own event: it goes from the event loop.
    FOnMouseLeave = [this](QObject*) { deleteLater(); };
}

// Any value other than 0, 1 or 2 returns the "-" button.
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
    // A dialog shorter than kHeight puts both width buttons on the top row: "-" at x 150 and "+"
    // flush right. The default 240 by 200 puts them at mid-height instead, "-" at (30, 100) and
    // "+" at (185, 100), with the visibility check at y 170.
    if (h < kHeight) {
        btnShowHide.FRect = QRect(5, 35, 50, 25);
        btnDecWidth.FRect = QRect(150, 5, 25, 25);
        btnIncWidth.FRect = QRect(w - 30, 5, 25, 25);
    } else {
        btnShowHide.FRect = QRect(5, h - 30, 50, 25);
        btnDecWidth.FRect = QRect(30, h / 2, 25, 25);
        btnIncWidth.FRect = QRect(w - 55, h / 2, 25, 25);
    }
    // The check mark is the button inset by 5 pixels on every side.
    btnShowHide.FChekRect = btnShowHide.FRect.adjusted(5, 5, -5, -5);
    btnShowHide.FCheked = FSett_ptr->visible;
}

void TTrendSettDlg::PaintContent(QPainter& Canvas)
{
    Canvas.setFont(velomark::ui::controlFont(10));
    if (FViewRegim == tsCOLOR)
        paintColours(Canvas);
    else
        paintSettings(Canvas);
}

void TTrendSettDlg::paintColours(QPainter& Canvas)
{
    // Example at 240 by 200: cells are 57 by 31, so colour 5 (column 1, row 1) fills the cell from
    // (62, 36).
    const int cw = (width() - 10) / 4;
    const int ch = (height() - 10) / 6;
    Canvas.setBrush(Qt::NoBrush);
    // The 3-pixel outline in the background colour separates neighbouring cells.
    Canvas.setPen(QPen(gColor(), 3));
    for (int i = 0; i < kPenColours; ++i) {
        const QRect cell(5 + (i % 4) * cw, 5 + (i / 4) * ch, cw, ch);
        Canvas.fillRect(cell, toQColor(FColorMap.GetColorByIndex(i)));
        Canvas.drawRect(cell);
    }
}

void TTrendSettDlg::paintSettings(QPainter& Canvas)
{
    TTextOut& text = *PanelText();
    btnCurColor.paint(Canvas, text);
    btnIncWidth.paint(Canvas, text);
    btnDecWidth.paint(Canvas, text);
    btnShowHide.paint(Canvas, text);

    Canvas.setFont(velomark::ui::controlFont(10));
    Canvas.setPen(gFontColor());
    text.setgFontSize(10);
    const QRect swatch = btnCurColor.FRect;
    text.TextToCanvas(QStringLiteral("Цвет линии"),
        QRect(swatch.x() + swatch.width() + 5, swatch.y(), width() - swatch.width() - 15, swatch.height()), haLeft,
        vaCenter);

    const QRect dec = btnDecWidth.FRect;
    const QRect inc = btnIncWidth.FRect;
    const int midY = dec.y() + dec.height() / 2;
    Canvas.save();
    QPen line(toQColor(FSett_ptr->color), FSett_ptr->width);
    // The sample line is drawn at the pen's own width, with flat caps so it ends exactly 5 pixels
    // inside each width button.
    line.setCapStyle(Qt::FlatCap);
    Canvas.setPen(line);
    Canvas.drawLine(dec.x() + dec.width() + 5, midY, inc.x() - 5, midY);
    Canvas.restore();

    const QRect both(dec.x(), dec.y(), inc.x() + inc.width() - dec.x(), dec.height());
    // Above the width buttons; a compact dialog has them at its top edge, so it goes
    // under them, at the right, clear of the visibility text on the same row.
    if (height() < kHeight)
        text.TextToCanvas(QStringLiteral("Толщина линии"), both.translated(0, 30), haRight, vaCenter);
    else
        text.TextToCanvas(QStringLiteral("Толщина линии"), both.translated(0, -30), haCenter, vaCenter);

    const QRect check = btnShowHide.FRect;
    text.TextToCanvas(QStringLiteral(" - Скрыть / показать"),
        QRect(check.x() + check.width(), check.y(), width() - check.width() - 10, check.height()), haLeft, vaCenter);
}

void TTrendSettDlg::press(const QPoint& pos)
{
    // In the colour grid, presses do nothing; the choice is made on release.
    if (FViewRegim != tsBASE)
        return;
    if (btnShowHide.FRect.contains(pos)) {
        btnShowHide.ChangeChekedStatus();
        FSett_ptr->visible = btnShowHide.FCheked;
    } else if (btnIncWidth.FRect.contains(pos)) {
        // Width stays within 1..5: "+" at 5 leaves 5 and "-" at 1 leaves 1. The button stays
        // lowered until release.
        FSett_ptr->width = std::min(FSett_ptr->width + 1, kMaxPenWidth);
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
    // Every release raises both width buttons again, whichever mode is active.
    if (FViewRegim == tsCOLOR) {
        const int cw = (width() - 10 < 0 ? width() - 7 : width() - 10) / 4;
        const int ch = (height() - 10) / 6;
        if (cw <= 0 || ch <= 0)
            return;
        // Example at 240 by 200 (cells 57 by 31): a release at (100, 80) gives row 75/31 = 2 and
        // column 95/57 = 1, so index 9.
        const int index = ((pos.y() - 5) / ch) * 4 + (pos.x() - 5) / cw;
        if (index >= 0 && index < kPenColours) {
            FSett_ptr->color = FColorMap.GetColorByIndex(index);
            btnCurColor.FColor = toQColor(FSett_ptr->color);
        }
        // A release outside the 24 cells also closes the grid and reports, keeping the old colour.
        FViewRegim = tsBASE;
        update();
        fire();
        return;
    }
    // Changes are reported on release over a button whose value press already changed. A release
    // on the swatch opens the grid instead, without a report.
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

// Only the left button acts; other buttons are ignored.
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
