/*
 * Lets the operator choose several channels at once. The panel pairs an all-items check box with a
 * grid of toggling items and writes the ids of the checked items from the input list to the output
 * list. Each change to the box or the grid rewrites the output and then calls FOnChange. The box
 * sets every grid item, and a grid change sets the box to whether all items are now checked.
 */
#include "toolkit/multi_select_panel.h"

#include <QPainter>

namespace velomark::ui {
// Item i stands for in.ch_id[i] and is visited only up to channels_in_range(in). Checked ids are
// appended in input order. For example, with ids 0..15 and items 3 and 9 unchecked, out holds 14
// ids: 0..2, 4..8 and 10..15.
Texp_channels checkedChannels(const Texp_channels& in, const std::function<bool(int item)>& checked)
{
    Texp_channels out;
    const int n = channels_in_range(in);
    for (int i = 0; i < n; ++i)
        if (checked(i))
            out.ch_id[std::size_t(out.channels_count++)] = in.ch_id[std::size_t(i)];
    return out;
}
} // namespace velomark::ui

TMulti_select_panel::TMulti_select_panel(
    QWidget* AOwner, const QString& Source_line, Texp_channels* pData_out, const Texp_channels* pData_in)
    : TWidget_panel(AOwner)
    , FSource_line(Source_line)
    , FSrc_pointer_in(pData_in)
    , FSrc_pointer_out(pData_out)
{
    FColor = velomark::ui::themeColor(4);
    // A 30 px check box at (5, 5) starts checked. Its change sets every grid item to its value
    // before the output is rewritten.
    FAll_onoff = new TCheck_panel(this);
    FAll_onoff->move(5, 5);
    FAll_onoff->setgSize(30);
    FAll_onoff->setgColor(velomark::ui::themeColor(7));
    FAll_onoff->setgValue(true);
    FAll_onoff->FChangeValue = [this](QObject*) {
        FGrid->setgAllItems(FAll_onoff->gValue());
        WriteOutput();
        if (FOnChange)
            FOnChange(this);
    };

    FGrid = new TMulti_select_grid(this, Source_line, GridColumns);
    FGrid->FCellColorOff = velomark::ui::themeColor(4);
    FGrid->FCellColorOn = velomark::ui::themeColor(10);
    // allChecked from the grid keeps the all-items box in step with the items.
    FGrid->FChangeSelect = [this](QObject*, bool allChecked) {
        FAll_onoff->setgValue(allChecked);
        WriteOutput();
        if (FOnChange)
            FOnChange(this);
    };
    // Width is at least 300. Height is GridTop + GridHeight + 5 = 230.
    resize(std::max(width(), 300), GridTop + GridHeight + 5);
    UpdatePanelRect();
    // Writes once at construction so the output matches the initial grid before any change.
    WriteOutput();
}

void TMulti_select_panel::setCaption(const QString& caption)
{
    FCaption = caption;
    update();
}

void TMulti_select_panel::WriteOutput()
{
    // If either list pointer is null, the output is left unchanged.
    if (!FSrc_pointer_in || !FSrc_pointer_out)
        return;
    *FSrc_pointer_out
        = velomark::ui::checkedChannels(*FSrc_pointer_in, [this](int i) { return FGrid->GetItemStatus(i); });
}

void TMulti_select_panel::UpdatePanelRect()
{
    TWidget_panel::UpdatePanelRect();
    // FGrid is null until the constructor creates it, and this check skips the layout until then.
    // The grid spans the width less 5 px on each side.
    if (FGrid)
        FGrid->setGeometry(5, GridTop, std::max(0, width() - 10), GridHeight);
}

void TMulti_select_panel::PaintContent(QPainter& Canvas)
{
    TTextOut* t = PanelText();
    Canvas.setPen(velomark::ui::themeColor(3));
    Canvas.setFont(velomark::ui::controlFont(12));
    t->setgFontSize(12);
    const QRect band(0, 5, width(), 30);
    // "Все" starts at x 40, to the right of the 30 px box at x 5..35. The bold caption is centred
    // across the full band.
    t->TextToCanvas(FAll_text, QRect(40, 5, width() - 40, 30), haLeft, vaCenter);
    Canvas.setFont(velomark::ui::controlFont(12, true));
    t->TextToCanvas(FCaption, band, haCenter, vaCenter);
}

TSelectChannelsPanel::TSelectChannelsPanel(
    QWidget* AOwner, const QString& Source_line, Texp_channels* pData_out, const Texp_channels* pData_in)
    : TMulti_select_panel(AOwner, Source_line, pData_out, pData_in)
{
    FCaption = QStringLiteral("Выбор каналов:");
}
