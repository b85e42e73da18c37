/*
 * A field that shows a caption over the chosen text; a left click released inside it opens a
 * drop-down list in its parent, at the field's own position and width. The list wraps a
 * single-selection grid. A click on a cell records the index and text, waits ChoiceShownMs and
 * then reports through FSelectText; the field then takes the index, closes the list and raises
 * FSelectIndex. Leaving the list with the pointer before any choice closes it.
 */
#include "toolkit/select_text_panel.h"

#include "foundation/text_format.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

// ---- the drop-down list ----

TFocus_select_panel::TFocus_select_panel(QWidget* AOwner, const QString& Source_line, int col_count)
    : TFocus_panel(AOwner)
    , FSource_line(Source_line)
{
    FColor = velomark::ui::themeColor(4);
    FGrid = new TSingle_select_grid(this, Source_line, col_count);
    FGrid->setGridColor(velomark::ui::themeColor(4));
    FGrid->FCellColorOff = velomark::ui::themeColor(4);
    FGrid->FCellColorOn = velomark::ui::themeColor(10);
    FGrid->FOnClick = [this](QObject*) { gridClicked(); };
    FRow_count = FGrid->rowCount();
    // The list is exactly as tall as its rows with their grid lines, so 5 rows give 105 pixels;
    // OpenList sets its width later.
    resize(width(), FRow_count * (TSelectGridBase::RowHeight + 1));
    FGrid->setGeometry(rect());
}

void TFocus_select_panel::UpdatePanelRect()
{
    TFocus_panel::UpdatePanelRect();
    if (FGrid)
        FGrid->setGeometry(rect());
}

void TFocus_select_panel::gridClicked()
{
    // FIndex is set at once, before the delay, so the mouse-leave handler from OpenList sees that
    // a choice was made and keeps the list open.
    FIndex = FGrid->FCur_id;
    FText = list_item(FSource_line, FIndex);
    // The choice stays on screen a moment before the owner closes the list.
    QTimer::singleShot(ChoiceShownMs, this, [this] {
        // The timer is tied to the list as its context object, so it never fires once the list has
        // been deleted.
        if (FSelectText)
            FSelectText(this, FIndex, FText);
    });
}

// ---- the field ----

TSelectTextPanel::TSelectTextPanel(QWidget* AOwner, const QString& Source_line, const QString& aCaption, int col_count)
    : TWidget_panel(AOwner)
    , FCaption(aCaption)
    , FListItem(Source_line)
    , FCol_count(col_count)
{
    FColor = velomark::ui::themeColor(4);
    FBorderColor = Qt::black;
    FBorder = QStringLiteral("0011");
    // Both texts fill the field unless the owner gives them a size.
    FAttrOfCaption.FFont_auto_size = true;
    FAttrOfText.FFont_auto_size = true;
    FAttrOfText.FFont_bold = true;
    FTextValue = list_item(FListItem, FIndex);
}

TSelectTextPanel::~TSelectTextPanel()
{
    // The list's callbacks capture this field, so they are cleared before the list is handed to
    // deferred deletion.
    if (FSelectPanel) {
        FSelectPanel->FOnMouseLeave = nullptr;
        FSelectPanel->FSelectText = nullptr;
    }
    closeList();
}

void TSelectTextPanel::setgIndex(int v)
{
    // Values out of range are ignored, and the index and the shown text stay as they were.
    if (v < 0 || v > list_count(FListItem))
        return;
    FIndex = v;
    FTextValue = list_item(FListItem, v);
    update();
}

void TSelectTextPanel::setgSourceString(const QString& items)
{
    FListItem = items;
    FIndex = 0;
    FTextValue = list_item(FListItem, 0);
    update();
}

void TSelectTextPanel::setgAttrOfCaption(const TTextAttr& attr)
{
    FAttrOfCaption = attr;
    update();
}

void TSelectTextPanel::setgAttrOfText(const TTextAttr& attr)
{
    FAttrOfText = attr;
    update();
}

void TSelectTextPanel::setCaption(const QString& caption)
{
    FCaption = caption;
    update();
}

void TSelectTextPanel::drawText(
    QPainter& Canvas, const QString& text, const QRect& r, int vAlign, const TTextAttr& attr)
{
    // Each text starts from the panel's font, so a fitted size never carries over.
    QFont f = font();
    f.setBold(attr.FFont_bold);
    Canvas.setFont(f);
    Canvas.setPen(attr.FFont_color);
    TTextOut* t = PanelText();
    // Auto size fits the text into r on every draw. Otherwise the fixed size from attr is used,
    // and setgFontSize also turns auto-fitting off in the shared writer.
    if (attr.FFont_auto_size)
        t->setAutoFontSizeOn(true);
    else
        t->setgFontSize(attr.FFont_size);
    t->TextToCanvas(text, r, haCenter, vAlign);
}

void TSelectTextPanel::PaintContent(QPainter& Canvas)
{
    const QRect area = rect();
    if (FCaption.isEmpty()) {
        drawText(Canvas, FTextValue, area, vaBottom, FAttrOfText);
        return;
    }
    drawText(Canvas, FCaption, velomark::ui::rectPart(area, tpTopPart), vaTop, FAttrOfCaption);
    drawText(Canvas, FTextValue, velomark::ui::rectPart(area, tpBottomPart), vaBottom, FAttrOfText);
}

void TSelectTextPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that is still inside the field opens the list, so dragging off the field
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OpenList();
}

void TSelectTextPanel::OpenList()
{
    // Any list that is already open is closed first, so a field has at most one list at a time.
    closeList();
    // In the parent, the list sits over the field at the field's own position; with no parent it
    // goes inside the field at its origin.
    QWidget* host = parentWidget() ? parentWidget() : this;
    auto* list = new TFocus_select_panel(host, FListItem, FCol_count);
    const QPoint at = host == this ? QPoint(0, 0) : pos();
    list->SetSize(QRect(at.x(), at.y(), width(), list->height()));
    list->grid()->FitColumns();
    list->FOnMouseLeave = [this, list](QObject*) {
        // A choice just made is still on show; the list closes when it is reported.
        if (list->FIndex < 0)
            closeList();
    };
    list->FSelectText = [this](QObject*, int index, const QString&) {
        // setgIndex runs before closeList and FSelectIndex runs last, so a handler sees the new
        // index and no open list.
        setgIndex(index);
        closeList();
        if (FSelectIndex)
            FSelectIndex(this, index);
    };
    FSelectPanel = list;
    list->show();
    list->raise();
}

void TSelectTextPanel::closeList()
{
    // Called from the list's own events: it is hidden now and deleted later.
    TFocus_select_panel* list = FSelectPanel;
    // FSelectPanel is cleared before hiding, so a call made while the list hides finds no list and
    // returns.
    FSelectPanel = nullptr;
    if (!list)
        return;
    list->hide();
    list->deleteLater();
}
