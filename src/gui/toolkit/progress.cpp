/*
 * Draws progress. The bar fills a share of its 1 px-inset rectangle in proportion to a clamped
 * 0..100 value and writes the percentage over it. The panel holds one bar and draws its caption
 * above it. placeBar sets the bar's width and left edge from FBarWidth and FPrAlignment. It runs
 * after each resize, width change or alignment change.
 */
#include "toolkit/progress.h"

#include <QPainter>

#include <algorithm>

namespace velomark::ui {
// The multiplication comes before the division, and the division truncates. For example, width 158
// at 37% gives 5846 / 100 = 58; 0% gives 0 and 100% gives the full width.
int progressFillWidth(int innerWidth, int progress)
{
    return innerWidth * std::clamp(progress, 0, 100) / 100;
}
} // namespace velomark::ui

TProgressWidget::TProgressWidget(QWidget* owner)
    : TWidget_panel(owner)
    , FProgressColor(velomark::ui::themeColor(8))
{
    FColor = velomark::ui::themeColor(5);
    // Computes the inner rectangle for the initial size.
    UpdatePanelRect();
}

void TProgressWidget::setgProgress(int value)
{
    FProgress = std::clamp(value, 0, 100);
    update();
}

void TProgressWidget::setShowValue(bool on)
{
    FShowValue = on;
    update();
}

void TProgressWidget::UpdatePanelRect()
{
    TWidget_panel::UpdatePanelRect();
    // Insets 1 px on each side, never below zero.
    FProgressRect = QRect(1, 1, std::max(0, width() - 2), std::max(0, height() - 2));
}

void TProgressWidget::PaintContent(QPainter& Canvas)
{
    // At 0% nothing is filled, so only the background shows.
    if (FProgress > 0) {
        QRect fill = FProgressRect;
        fill.setWidth(velomark::ui::progressFillWidth(FProgressRect.width(), FProgress));
        Canvas.fillRect(fill, FProgressColor);
    }
    if (FShowValue) {
        Canvas.setPen(velomark::ui::themeColor(9));
        Canvas.setFont(velomark::ui::controlFont(12));
        PanelText()->setgFontSize(12);
        // The percentage is centred on the whole widget, not on the filled part.
        PanelText()->TextToCanvas(QString::number(FProgress) + u'%', rect(), haCenter, vaCenter);
    }
}

TProgressPanel::TProgressPanel(QWidget* owner)
    : TWidget_panel(owner)
{
    FColor = velomark::ui::themeColor(4);
    wProgress = new TProgressWidget(this);
    // Keeps the width and sets the height to 55, which fits the 24 px caption band and the 30 px
    // bar.
    resize(width(), PanelHeight);
    placeBar();
}

void TProgressPanel::setgCaption(const QString& caption)
{
    FCaption = caption;
    update();
}

void TProgressPanel::setgProgress(int value)
{
    wProgress->setgProgress(value);
}

void TProgressPanel::setgProgressWidth(int width)
{
    // Negative widths become 0, so the automatic width (-1) can't be restored once changed.
    FBarWidth = std::max(0, width);
    placeBar();
}

void TProgressPanel::setPrAlignment(int alignment)
{
    FPrAlignment = alignment;
    placeBar();
}

void TProgressPanel::UpdatePanelRect()
{
    TWidget_panel::UpdatePanelRect();
    placeBar();
}

void TProgressPanel::placeBar()
{
    // With the automatic width, a 520 px panel gives w = 510 and left = 5. A 200 px bar on that
    // panel sits at 160 when centred and at 315 when aligned right. Any alignment other than 0 or
    // 1 centres the bar.
    const int w = FBarWidth < 0 ? std::max(0, width() - 10) : FBarWidth;
    int left = (width() - w) / 2;
    if (FPrAlignment == 0)
        left = 5;
    else if (FPrAlignment == 1)
        left = width() - w - 5;
    wProgress->SetSize(QRect(left, BarTop, w, BarHeight));
    update();
}

void TProgressPanel::PaintContent(QPainter& Canvas)
{
    Canvas.setPen(velomark::ui::themeColor(3));
    Canvas.setFont(velomark::ui::controlFont(12, true));
    PanelText()->setgFontSize(12);
    // The caption starts at the bar's left edge and uses the 24 px band above the bar.
    const QRect captionRect(wProgress->x(), 0, width() - wProgress->x(), BarTop);
    PanelText()->TextToCanvas(FCaption, captionRect, haLeft, vaTop);
}
