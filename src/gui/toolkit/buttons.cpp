/*
 * Group buttons paint their caption and a bevel that flips when they are checked, and report a
 * left click through their callback. The bar creates one button per item of its source list and
 * routes each button's callback to buttonClicked. It keeps only the chosen button checked. Layout
 * runs again after every orientation, auto-size, margin or panel-rect change. For a horizontal
 * auto-sized bar, layout first resizes the bar to fit the widest caption.
 */
#include "toolkit/buttons.h"

#include "foundation/arch_time.h"
#include "foundation/text_format.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// ---- TGroupButton ----

TGroupButton::TGroupButton(QWidget* owner)
    : TWidget_panel(owner)
{
    // Colour 4 is also the bar's colour.
    FColor = velomark::ui::themeColor(4);
    FFontSize = 12;
    FFontStyle = QFont::Bold;
}

void TGroupButton::setCaption(const QString& caption)
{
    FCaption = caption;
    update();
}

void TGroupButton::setChecked(bool checked)
{
    FChecked = checked;
    update();
}

void TGroupButton::setButtonStyle(TGroupBtnStyle style)
{
    FButtonStyle = style;
    update();
}

void TGroupButton::Click()
{
    if (FChangeIndex)
        FChangeIndex(this, FIndex);
}

void TGroupButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside the button, so dragging off before releasing cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}

void TGroupButton::PaintContent(QPainter& Canvas)
{
    const int w = width();
    const int h = height();
    // The caption is bold only when the style weight is at least Bold.
    Canvas.setFont(velomark::ui::controlFont(FFontSize, FFontStyle >= QFont::Bold));
    PanelText()->setgFontSize(FFontSize);
    PanelText()->TextToCanvas(FCaption, rect(), haCenter, vaCenter);

    // Pressed look when checked: dark top and left, light bottom and right.
    const QColor dark = velomark::ui::themeColor(5);
    const QColor light = velomark::ui::themeColor(7);
    const QColor topLeft = FChecked ? dark : light;
    const QColor bottomRight = FChecked ? light : dark;
    // Bottom and right edges are drawn last, so the top-right and bottom-left corner pixels take
    // the bottom-right colour.
    Canvas.fillRect(0, 0, w, 1, topLeft);
    Canvas.fillRect(0, 0, 1, h, topLeft);
    Canvas.fillRect(0, h - 1, w, 1, bottomRight);
    Canvas.fillRect(w - 1, 0, 1, h, bottomRight);

    // Style 2 marks the checked button with a 3-pixel line centred on row h - 3.
    if (FButtonStyle == gr_btn_style2 && FChecked && w > 10)
        Canvas.fillRect(5, h - 4, w - 10, 3, velomark::ui::themeColor(8));
}

// ---- the button bar ----

namespace velomark::ui {

int buttonBarWidth(int leftMargin, int widestCaption, int count, int itemsMargin)
{
    // With no items only the two margins remain.
    if (count <= 0)
        return 2 * leftMargin;
    // Example: margin 5, widest caption 40, 3 items, gap 2 gives 10 + 150 + 4 = 164.
    return 2 * leftMargin + (widestCaption + 10) * count + (count - 1) * itemsMargin;
}

int buttonBarItemWidth(int panelWidth, int leftMargin, int count, int itemsMargin)
{
    if (count <= 0)
        return 0;
    // Example: a 164-wide bar gives (164 - 10 - 4) / 3 = 50, that is widest + 10. Pixels lost to
    // the division stay empty at the far end.
    return (panelWidth - 2 * leftMargin - (count - 1) * itemsMargin) / count;
}

} // namespace velomark::ui

TMultiButtonPanel::TMultiButtonPanel(QWidget* AOwner, const QString& StrSource)
    : TWidget_panel(AOwner)
    , FStrSource(StrSource)
{
    FColor = velomark::ui::themeColor(4);
    FItemCount = list_count(StrSource);
    for (int i = 0; i < FItemCount; ++i) {
        auto* b = new TGroupButton(this);
        b->FCaption = list_item(StrSource, i);
        b->FIndex = i;
        // Each new button takes the bar's current style and is checked only if its index equals
        // FItemIndex, which starts at 0.
        b->FButtonStyle = FButtonStyle;
        b->FChecked = (i == FItemIndex);
        // The sender argument is dropped; only the button's index reaches buttonClicked.
        b->FChangeIndex = [this](QObject*, int index) { buttonClicked(index); };
        FBtnArr.append(b);
    }
    layoutButtons();
}

void TMultiButtonPanel::setgItemIndex(int value)
{
    // An out-of-range index is ignored and the current selection stays.
    if (value < 0 || value >= FItemCount)
        return;
    FItemIndex = value;
    for (TGroupButton* b : std::as_const(FBtnArr))
        b->setChecked(b->FIndex == FItemIndex);
    update();
}

void TMultiButtonPanel::setgColor(const QColor& c)
{
    TWidget_panel::setgColor(c);
    for (TGroupButton* b : std::as_const(FBtnArr))
        b->setgColor(c);
}

void TMultiButtonPanel::setgButtonStyle(TGroupBtnStyle style)
{
    FButtonStyle = style;
    for (TGroupButton* b : std::as_const(FBtnArr))
        b->setButtonStyle(style);
}

void TMultiButtonPanel::setOrientation(int orientation)
{
    FOrientation = orientation;
    layoutButtons();
}

void TMultiButtonPanel::setAutoSize(bool on)
{
    FAutoSize = on;
    layoutButtons();
}

void TMultiButtonPanel::setMargins(int leftMargin, int topMargin, int itemsMargin)
{
    FLeftMargin = leftMargin;
    FTopMargin = topMargin;
    FItemsMargin = itemsMargin;
    layoutButtons();
}

void TMultiButtonPanel::buttonClicked(int index)
{
    // Clicking the already checked button changes nothing and raises nothing.
    if (index == FItemIndex)
        return;
    FItemIndex = index;
    for (TGroupButton* b : std::as_const(FBtnArr))
        b->setChecked(b->FIndex == FItemIndex);
    update();
    // The callback runs after the state is updated, so gItemIndex already returns the new index.
    if (FChangeIndex)
        FChangeIndex(this, FItemIndex);
}

void TMultiButtonPanel::UpdatePanelRect()
{
    TWidget_panel::UpdatePanelRect();
    layoutButtons();
}

void TMultiButtonPanel::layoutButtons()
{
    // A call made while a layout is running returns at once, and a bar with no items is never laid
    // out.
    if (FLayingOut || FItemCount == 0)
        return;
    FLayingOut = true;
    if (FOrientation == 0) {
        if (FAutoSize) {
            // Captions are measured in bold 12, the font group buttons draw with by default.
            const QFontMetrics fm(velomark::ui::controlFont(12, true));
            int widest = 0;
            for (TGroupButton* b : std::as_const(FBtnArr))
                widest = std::max(widest, fm.horizontalAdvance(b->FCaption));
            const int w = velomark::ui::buttonBarWidth(FLeftMargin, widest, FItemCount, FItemsMargin);
            if (w != width())
                resize(w, height());
        }
        // Horizontal buttons always fill the full bar height.
        const int bw = velomark::ui::buttonBarItemWidth(width(), FLeftMargin, FItemCount, FItemsMargin);
        for (int i = 0; i < FItemCount; ++i)
            FBtnArr[i]->SetSize(QRect(FLeftMargin + i * (bw + FItemsMargin), 0, bw, height()));
    } else {
        // Stacked: each button as wide as the bar, the height shared out.
        const int bh = velomark::ui::buttonBarItemWidth(height(), FTopMargin, FItemCount, FItemsMargin);
        for (int i = 0; i < FItemCount; ++i)
            FBtnArr[i]->SetSize(QRect(0, FTopMargin + i * (bh + FItemsMargin), width(), bh));
    }
    // The panel rect is taken after any resize, so it records the final geometry.
    FpanelRect = geometry();
    FLayingOut = false;
}

// ---- platform buttons ----

TBaseButton::TBaseButton(QWidget* owner)
    : QPushButton(owner)
{
    setFont(velomark::ui::controlFont(12));
}

TEditButton::TEditButton(QWidget* owner)
    : TBaseButton(owner)
{
    // The button starts at 100 x 27 showing date value 0.
    resize(100, 27);
    setDate_value(0);
}

void TEditButton::setDate_value(double value)
{
    FDate_value = value;
    setText(datetime_date_text(value));
}
