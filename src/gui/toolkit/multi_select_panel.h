#pragma once
// Choosing several items: an all-items check box, a caption and a grid of items
// that each flip on a click; the chosen ids are written to an output list.

#include "toolkit/check_panel.h"
#include "toolkit/select_grid.h"
#include "toolkit/widget_panel.h"

#include "foundation/records.h"

class TMulti_select_panel : public TWidget_panel {
    Q_OBJECT

public:
    static constexpr int GridColumns = 7;
    static constexpr int GridTop = 40;
    static constexpr int GridHeight = 185;

    // Items of `Source_line` stand for the channels of *pData_in; the checked ones are
    // written to *pData_out (neither is owned; both must outlive the panel).
    TMulti_select_panel(
        QWidget* AOwner, const QString& Source_line, Texp_channels* pData_out, const Texp_channels* pData_in);

    TCheck_panel* allItemsBox() const { return FAll_onoff; }
    TMulti_select_grid* grid() const { return FGrid; }
    void setCaption(const QString& caption);

    // Writes the checked input ids to the output list.
    void WriteOutput();

    TNotifyEvent FOnChange; // after the output list was rewritten by the operator

    QString FAll_text = QStringLiteral("Все");
    QString FCaption;
    QString FSource_line;
    const Texp_channels* FSrc_pointer_in = nullptr;
    Texp_channels* FSrc_pointer_out = nullptr;

protected:
    void PaintContent(QPainter& Canvas) override;
    void UpdatePanelRect() override;

private:
    TCheck_panel* FAll_onoff = nullptr;
    TMulti_select_grid* FGrid = nullptr;
};

class TSelectChannelsPanel : public TMulti_select_panel {
    Q_OBJECT

public:
    TSelectChannelsPanel(
        QWidget* AOwner, const QString& Source_line, Texp_channels* pData_out, const Texp_channels* pData_in);
};

namespace velomark::ui {
// The ids of `in` whose item is checked, in input order.
Texp_channels checkedChannels(const Texp_channels& in, const std::function<bool(int item)>& checked);
} // namespace velomark::ui
