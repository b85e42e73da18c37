#pragma once
// Choosing one text of a list: the drop-down list panel (a single-selection grid that
// closes when the pointer leaves it) and the field that shows a caption and the chosen
// value and opens that list over itself when clicked.

#include "toolkit/select_grid.h"
#include "toolkit/widget_panel.h"

#include <QPointer>

using TSelectIndexEvent = std::function<void(QObject* Sender, int Index)>;

class TFocus_select_panel : public TFocus_panel {
    Q_OBJECT

public:
    static constexpr int ChoiceShownMs = 200; // the chosen cell stays visible this long

    TFocus_select_panel(QWidget* AOwner, const QString& Source_line, int col_count);

    TSingle_select_grid* grid() const { return FGrid; }

    QString FSource_line;
    int FRow_count = 0;
    int FIndex = -1;
    QString FText;
    // onSelectText: (self, index, text) a moment after the operator chose an item.
    std::function<void(QObject* Sender, int Index, const QString& Text)> FSelectText;

protected:
    void UpdatePanelRect() override;

private:
    void gridClicked();
    TSingle_select_grid* FGrid = nullptr;
};

class TSelectTextPanel : public TWidget_panel {
    Q_OBJECT

public:
    TSelectTextPanel(QWidget* AOwner, const QString& Source_line, const QString& aCaption, int col_count);
    ~TSelectTextPanel() override;

    int gIndex() const { return FIndex; }
    // Accepted for 0 <= v <= item count; shows item v (the empty text past the last).
    void setgIndex(int v);
    QString gSourceString() const { return FListItem; }
    void setgSourceString(const QString& items);
    QString gTextValue() const { return FTextValue; }
    const TTextAttr& gAttrOfCaption() const { return FAttrOfCaption; }
    void setgAttrOfCaption(const TTextAttr& attr);
    const TTextAttr& gAttrOfText() const { return FAttrOfText; }
    void setgAttrOfText(const TTextAttr& attr);
    void setCaption(const QString& caption);

    // What a click does: opens the list over the field (in the field's parent).
    void OpenList();
    // The open list, if any.
    TFocus_select_panel* SelectPanel() const { return FSelectPanel; }

    QString FCaption;
    QString FListItem;
    int FCol_count = 1;
    int FIndex = 0;
    QString FTextValue;
    TSelectIndexEvent FSelectIndex; // (self, index) after the operator chose an item

protected:
    void PaintContent(QPainter& Canvas) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawText(QPainter& Canvas, const QString& text, const QRect& r, int vAlign, const TTextAttr& attr);
    void closeList();

    TTextAttr FAttrOfCaption;
    TTextAttr FAttrOfText;
    QPointer<TFocus_select_panel> FSelectPanel;
};
