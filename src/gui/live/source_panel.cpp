/*
 * Builds the source selection panel and wires it up. The constructor places the device list and
 * the two buttons, and forwards their actions to the panel's own handlers. AssignListOfSource
 * splits a selection string into the grids by device number and unit. UnionSourseList joins the
 * grids back into FSourceList. "Принять" runs that join just before FonSaveSource.
 */
#include "live/source_panel.h"

#include "foundation/helpers.h"
#include "toolkit/buttons.h"

#include <QPainter>

namespace {

// Separates the items of the selection string and also opens each device/unit key that
// AssignListOfSource searches for.
const QString kSep = QStringLiteral("|");

TBaseButton* makeButton(QWidget* owner, const QString& caption, const QRect& at)
{
    auto* button = new TBaseButton(owner);
    button->setText(caption);
    button->setFont(velomark::ui::controlFont(12, true));
    button->setGeometry(at);
    return button;
}

} // namespace

TSourcePanel::TSourcePanel(QWidget* AOwner)
    : TWidget_panel(AOwner)
{
    setgColor(QColor(42, 62, 80));

    cDataPanel = new TDataPanel(this);
    cDataPanel->setGeometry(10, 50, 580, 300);
    // The device list's add request goes out through FonOpenConnPanel with the list itself as
    // sender.
    cDataPanel->FOnAddNew = [this](QObject* list) {
        if (FonOpenConnPanel)
            FonOpenConnPanel(list);
    };

    cBtnOk = makeButton(this, QStringLiteral("Принять"), QRect(370, 367, 120, 27));
    cBtnCancel = makeButton(this, QStringLiteral("Закрыть"), QRect(490, 367, 100, 27));
    // FSourceList is rebuilt before FonSaveSource fires, so the handler always reads the current
    // selection.
    QObject::connect(cBtnOk, &QPushButton::clicked, this, [this] {
        UnionSourseList();
        if (FonSaveSource)
            FonSaveSource(this);
    });
    QObject::connect(cBtnCancel, &QPushButton::clicked, this, [this] {
        if (FonClosePanel)
            FonClosePanel(this);
    });

    SetSize(QRect(100, 100, 600, 400));
    raise();
}

void TSourcePanel::SetTypeOfSG()
{
    cDataPanel->setTypeOfGrids(1);
}

void TSourcePanel::AssignListOfSource(const QString& fuList)
{
    // Returning before the clear keeps the previous FSourceList when a child panel has no
    // selection.
    if (fuList.isEmpty())
        return;
    // A non-empty list drops the earlier union; UnionSourseList has to run again to rebuild
    // FSourceList.
    FSourceList.clear();
    const TFunctionClass words;
    for (TexpandField* entry : cDataPanel->FdevList) {
        // The entry's own number: the same as its position + 1 while recorders are only
        // ever added, and still right for a list that had one removed.
        const QString device = kSep + QString::number(entry->FDeviceNumber) + QLatin1Char(';');
        for (int unit = 0; unit < 3; ++unit) {
            // For device 1, unit 0 the key is "|1;0;", which matches items such as "|1;0;5". Units
            // 0, 1 and 2 are channels, relays and digital inputs.
            const QString where = device + QString::number(unit) + QLatin1Char(';');
            entry->grid(unit)->setSourceString(words.SelectWords(fuList, where, kSep));
        }
    }
}

void TSourcePanel::UnionSourseList()
{
    // Built afresh each time: a second "Принять" must not repeat the items.
    FSourceList.clear();
    if (cDataPanel->FdevList.isEmpty())
        return;
    QString all;
    for (TexpandField* entry : cDataPanel->FdevList)
        for (int unit = 0; unit < 3; ++unit)
            all += entry->grid(unit)->FSourceString + kSep;
    FSourceList = TFunctionClass().DeleteDoubleSeparator(all, kSep);
}

TexpandField* TSourcePanel::AddRecorder(const velomark::live::RecorderEntry& recorder)
{
    TexpandField* entry = cDataPanel->AddRecorder(recorder);
    // Resets every grid to selection style, so the new entry's grids become selectable as well.
    SetTypeOfSG();
    return entry;
}

void TSourcePanel::PaintContent(QPainter& Canvas)
{
    // Draws double white rules at 45/48 and 352/355, just above and below the device list, which
    // spans y 50 to 350.
    Canvas.setPen(Qt::white);
    for (int y : { 45, 48, 352, 355 })
        Canvas.drawLine(0, y, width(), y);
    Canvas.setFont(velomark::ui::controlFont(25));
    const QFontMetrics metrics(Canvas.font());
    Canvas.drawText(QRect(55, 5, width() - 55, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
        QStringLiteral("Выбор источников данных:"));
}
