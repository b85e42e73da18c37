/*
 * Builds the device source list: for each recorder, an expandable entry with a device button and
 * three sections (channels, relays, digital inputs), each a grid of numbered captions. Free
 * helpers turn recorder data into entries, captions, tooltips, connection labels, selection items
 * and grid shapes. TDataPanel owns the entries inside a scroll area and stacks them under an Add
 * button. It lays them out again whenever an entry opens or closes a section or the panel is
 * resized, and each TexpandField works out its own height from how its grids fill. When a grid's
 * panel type is 1, clicks add or remove "|device;unit;index|" items in its selection string, which
 * is painted green and carried by a drag; a device button's menu sends its tag and request type 1
 * or 2 to FRequestData.
 */
#include "live/device_list.h"

#include "toolkit/select_grid.h"

#include "foundation/helpers.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdlib>

namespace velomark::live {

namespace {

// Opens and closes every selection item, so that items standing side by side share one bar, as in
// "|1;0;3|1;1;0|".
const QString kSep = QStringLiteral("|");

} // namespace

// Fills only device number, serial text, connection kind and the optional channel settings; the
// channel, relay and input counts are not set here.
RecorderEntry recorderEntry(const TDeviceID& device, const std::optional<TChannelSettingsArray>& settings)
{
    RecorderEntry entry;
    entry.deviceNumber = device.deviceID;
    entry.serial = device.Serial.text();
    entry.connection = device.conn_type;
    entry.channels = settings;
    return entry;
}

// Numbers from 1, so list index i shows prefix + (i + 1): ("Реле ", 3) gives "Реле 1", "Реле 2",
// "Реле 3"; a count of 0 or below gives an empty list.
QStringList itemCaptions(const QString& prefix, int count)
{
    QStringList out;
    for (int n = 1; n <= count; ++n)
        out << prefix + QString::number(n);
    return out;
}

QStringList channelCaptions(int count)
{
    // The clamp turns a negative count into no captions and cuts a larger one down to
    // kListedChannels.
    return itemCaptions(QStringLiteral("Канал "), std::clamp(count, 0, kListedChannels));
}

QStringList relayCaptions(int count)
{
    return itemCaptions(QStringLiteral("Реле "), std::clamp(count, 0, kListedRelays));
}

QStringList digitalInCaptions(int count)
{
    return itemCaptions(QStringLiteral("Диск.вход "), std::clamp(count, 0, kListedDigitalIns));
}

// Name and unit are trimmed first: "Temp" and "°C" give "Temp, °C"; if both are empty the tip is
// empty.
QString channelTip(const TChannel_settings& settings)
{
    const QString name = settings.name_of_channel.text().trimmed();
    const QString unit = settings.unit_of_measure.text().trimmed();
    if (name.isEmpty())
        return unit;
    if (unit.isEmpty())
        return name;
    return name + QStringLiteral(", ") + unit;
}

// Any other kind gives an empty string, which leaves the device button without a tooltip.
QString connectionKindText(TConnection_regim kind)
{
    switch (kind) {
    case R_MODBUS_TCP:
        return QStringLiteral("Modbus TCP");
    case R_MODBUS_RTU:
        return QStringLiteral("Modbus RTU");
    case R_VELOWORKER_TCP:
        return QStringLiteral("Ethernet");
    case R_VELOWORKER_485:
        return QStringLiteral("RS-485");
    default:
        return {};
    }
}

// Device 1, unit 0, index 3 gives "|1;0;3|". Because both bars are included, a contains() search
// does not match a longer index: "|1;0;3|" is not found in "|1;0;13|".
QString selectionItem(int deviceNumber, int unit, int index)
{
    return kSep + QString::number(deviceNumber) + QLatin1Char(';') + QString::number(unit) + QLatin1Char(';')
        + QString::number(index) + kSep;
}

// Example: 10 items, widest text 52 and width 200 give columnWidth 60, 3 columns (200 / 60) and 4
// rows (3 full rows plus one for the remainder 1). A columnWidth of 0 or below falls back to one
// column, and a negative item count counts as 0.
GridShape gridShape(int itemCount, int widestText, int width)
{
    GridShape shape;
    shape.columnWidth = widestText + 8;
    shape.columns = shape.columnWidth > 0 ? std::max(1, width / shape.columnWidth) : 1;
    const int count = std::max(0, itemCount);
    shape.rows = count / shape.columns + (count % shape.columns ? 1 : 0);
    return shape;
}

} // namespace velomark::live

using velomark::live::selectionItem;

namespace {

// A press becomes a drag once the pointer has moved at least this many pixels along either axis.
constexpr int kDragDistance = 4;

} // namespace

// ---- TDevSG ----

TDevSG::TDevSG(QWidget* owner, int unitType)
    : QTableWidget(owner)
    , FUnitType(unitType)
{
    setFont(velomark::ui::controlFont(8));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    // Each row is RowHeight plus one pixel for its grid line.
    verticalHeader()->setDefaultSectionSize(RowHeight + 1);
    // Scroll bars stay off because FillFromList sizes the grid to hold every row.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The table keeps no selection or focus of its own: the chosen items live in FSourceString and
    // are shown by PaintCell.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setAutoScroll(false);
    setShowGrid(true);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: #c0c0c0; background: white; border: none; }"));
    setItemDelegate(new velomark::ui::GridCellPainter<TDevSG>(this));
}

// An empty list returns at once and leaves items, cells and height as they were. Otherwise the
// widest caption in the grid's font sets the shape.
void TDevSG::FillFromList(const QStringList& list, int width)
{
    if (list.isEmpty())
        return;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& text : list)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    const velomark::live::GridShape shape = velomark::live::gridShape(int(list.size()), widest, width);

    FItems = list;
    setColumnCount(shape.columns);
    setRowCount(shape.rows);
    // A column and a row are drawn with their grid line to the right and below.
    for (int c = 0; c < shape.columns; ++c)
        setColumnWidth(c, shape.columnWidth + 1);
    for (int r = 0; r < shape.rows; ++r)
        setRowHeight(r, RowHeight + 1);
    // Relay and input grids (unit type other than 0) get ExtraHeight added; 4 rows give 4 ×
    // (RowHeight + 2) plus that.
    const int height = shape.rows * (RowHeight + 2) + (FUnitType == 0 ? 0 : ExtraHeight);
    resize(this->width(), height);

    // Items fill row by row (item i goes to row i / columns, column i % columns). Cells past the
    // last item get empty text, which ItemAt and PaintCell treat as no item.
    for (int i = 0; i < shape.rows * shape.columns; ++i)
        setCellText(i / shape.columns, i % shape.columns, i < list.size() ? list.at(i) : QString());
    viewport()->update();
}

// Creates the cell item on first use. Its tooltip comes from FTips at the flat index row ×
// columnCount + col, and is empty when there is no tip at that index.
void TDevSG::setCellText(int row, int col, const QString& text)
{
    QTableWidgetItem* cell = item(row, col);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, col, cell);
    }
    cell->setText(text);
    const int index = row * columnCount() + col;
    cell->setToolTip(text.isEmpty() ? QString() : FTips.value(index));
}

QString TDevSG::itemText(int index) const
{
    // QStringList::value gives an empty string for an out-of-range index, including the -1 that
    // ItemAt returns, so callers can test for emptiness alone.
    return FItems.value(index);
}

int TDevSG::ItemAt(const QPoint& pos) const
{
    const QModelIndex cell = indexAt(pos);
    if (!cell.isValid())
        return -1;
    const int index = cell.row() * columnCount() + cell.column();
    return itemText(index).isEmpty() ? -1 : index;
}

// Works only on a selectable grid (panel type 1) and on a cell that holds an item. A present item
// is taken out, an absent one is added, and the repaint shows the change.
void TDevSG::ToggleItem(int index)
{
    if (FTypeOfPanel != 1 || itemText(index).isEmpty())
        return;
    const TFunctionClass words;
    const QString item = selectionItem(FDeviceID, FUnitType, index);
    if (FSourceString.contains(item)) {
        FSourceString = words.DeleteFromWord(FSourceString, item, QStringLiteral("|"));
        // Nothing left selected: the grid selects nothing, as before its first click.
        if (words.CountOfWord(FSourceString, QStringLiteral("|")) == 0)
            FSourceString.clear();
    } else {
        FSourceString = words.AddUniqItem(FSourceString, item, QStringLiteral("|"));
    }
    viewport()->update();
}

// Replaces the selection as given and repaints; the string is not checked.
void TDevSG::setSourceString(const QString& s)
{
    FSourceString = s;
    viewport()->update();
}

void TDevSG::setTypeOfPanel(int type)
{
    FTypeOfPanel = type;
    viewport()->update();
}

// Tip i belongs to item i (channel i + 1); the tips already shown are refreshed, and because
// setCellText reads FTips they survive later refills.
void TDevSG::setItemTips(const QStringList& tips)
{
    FTips = tips;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem* cell = item(r, c))
                cell->setToolTip(cell->text().isEmpty() ? QString() : FTips.value(r * columnCount() + c));
}

// Draws a white cell, green when selectable and its item is in the selection string. The text is
// red on a selectable grid and black otherwise; the clip stops long text from running into the
// next cell.
void TDevSG::PaintCell(QPainter& painter, const QRect& rect, int row, int col) const
{
    const int index = row * columnCount() + col;
    const QTableWidgetItem* cell = item(row, col);
    const QString text = cell ? cell->text() : QString();
    const bool selectable = FTypeOfPanel == 1;

    painter.setClipRect(rect);
    painter.fillRect(rect, Qt::white);
    if (selectable && !text.isEmpty() && FSourceString.contains(selectionItem(FDeviceID, FUnitType, index)))
        painter.fillRect(rect, QColor(0, 255, 0));
    painter.setFont(font());
    painter.setPen(selectable ? QColor(255, 0, 0) : QColor(0, 0, 0));
    const QRect textRect(rect.left() + TextInset, rect.top() + TextInset, rect.width(), rect.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// Only the left button counts. The item toggles on the press itself, so a drag started on a cell
// has toggled it too; the stored position is the start point for drag detection.
void TDevSG::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    FPressPos = pos;
    ToggleItem(ItemAt(pos));
}

void TDevSG::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a quick double click: a click like any other.
    mousePressEvent(event);
}

// Needs a stored press with the left button held down. Clearing the press before beginDrag means
// each press starts at most one drag.
void TDevSG::mouseMoveEvent(QMouseEvent* event)
{
    if (!FPressPos || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint moved = event->position().toPoint() - *FPressPos;
    if (std::abs(moved.x()) < kDragDistance && std::abs(moved.y()) < kDragDistance)
        return;
    FPressPos.reset();
    beginDrag();
}

void TDevSG::mouseReleaseEvent(QMouseEvent*)
{
    FPressPos.reset();
}

// exec does not return until the drag ends; the payload is "device;unit" in Latin-1, and the text
// is the selection string.
void TDevSG::beginDrag()
{
    // The grid travels as its device, unit and selection string; nothing in the
    // program takes a drop yet.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-velomark-source-grid"),
        (QString::number(FDeviceID) + QLatin1Char(';') + QString::number(FUnitType)).toLatin1());
    data->setText(FSourceString);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

// ---- TDeviceButton ----

TDeviceButton::TDeviceButton(QWidget* owner)
    : QPushButton(owner)
{ }

void TDeviceButton::contextMenuEvent(QContextMenuEvent* event)
{
    // The right button's press has opened the menu already; the context-menu key (or
    // Shift+F10) on a focused button opens it here.
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse && FOnPopup)
        FOnPopup(this, event->globalPos());
}

// A right press goes only to FOnPopup, at the global position, and is not passed to QPushButton,
// so the button neither looks pressed nor emits clicked.
void TDeviceButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        if (FOnPopup)
            FOnPopup(this, event->globalPosition().toPoint());
        return;
    }
    QPushButton::mousePressEvent(event);
}

void TDeviceButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept(); // the press opened the menu
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

// ---- TexpandField ----

TexpandField::TexpandField(QWidget* owner)
    : QWidget(owner)
{
    // The caption shows the number the entry starts with; setTestNumber replaces it with the
    // serial.
    cBtnDevice = new TDeviceButton(this);
    cBtnDevice->setText(QStringLiteral("Прибор № ") + QString::number(FDeviceNumber));
    cBtnDevice->setGeometry(0, 0, 100, ButtonHeight);
    QObject::connect(cBtnDevice, &QPushButton::clicked, this, [this] { ToggleSections(); });

    const QString captions[3]
        = { QStringLiteral("Каналы"), QStringLiteral("Реле"), QStringLiteral("Дискретные входы") };
    QPushButton** buttons[3] = { &cBtnChan, &cBtnRelay, &cBtnDigitalIn };
    TDevSG** grids[3] = { &cChanList, &cRelayList, &cDigitalInList };
    // Unit 0 is channels, 1 relays and 2 digital inputs, the same as each grid's unit type and the
    // unit part of its selection items.
    for (int unit = 0; unit < 3; ++unit) {
        auto* button = new QPushButton(captions[unit], this);
        button->setGeometry(SectionIndent, 0, 80, ButtonHeight);
        button->hide();
        QObject::connect(button, &QPushButton::clicked, this, [this, unit] { ToggleSection(unit); });
        *buttons[unit] = button;
        auto* grid = new TDevSG(this, unit);
        grid->setGeometry(SectionIndent, 0, 80, 1);
        grid->hide();
        *grids[unit] = grid;
    }
    // A new entry is closed: only the device button is visible.
    resize(width(), ButtonHeight);
}

// Also copies FDeviceNumber into every grid's FDeviceID, so it must run after FDeviceNumber is
// set, or the selection items will carry the old number.
void TexpandField::setTestNumber(const QString& ser_num)
{
    cBtnDevice->setText(QStringLiteral("Прибор № ") + ser_num);
    for (int unit = 0; unit < 3; ++unit)
        grid(unit)->FDeviceID = FDeviceNumber;
}

// Any unit other than 0 or 1 gives the digital-input grid; sectionButton maps units the same way.
TDevSG* TexpandField::grid(int unit) const
{
    switch (unit) {
    case 0:
        return cChanList;
    case 1:
        return cRelayList;
    default:
        return cDigitalInList;
    }
}

QPushButton* TexpandField::sectionButton(int unit) const
{
    switch (unit) {
    case 0:
        return cBtnChan;
    case 1:
        return cBtnRelay;
    default:
        return cBtnDigitalIn;
    }
}

// ToggleSections shows or hides all three buttons together, so the channel button alone stands for
// all of them.
bool TexpandField::sectionsOpen() const
{
    return !cBtnChan->isHidden();
}

// A grid keeps its open state while the entry's sections are closed; the entry's height then cuts
// it off.
bool TexpandField::sectionOpen(int unit) const
{
    return !grid(unit)->isHidden();
}

// Stacks the device button, then each section's button and grid, one pixel apart. With
// ButtonHeight 20: the device button ends at 20, the channel button runs from 21 to 40, and its
// grid starts at 42, or the relay button does if that grid is closed.
void TexpandField::reCalcPanelHeight()
{
    const int w = width();
    cBtnDevice->setGeometry(0, 0, w, ButtonHeight);
    const int sectionWidth = w - SectionIndent;
    const QStringList* lists[3] = { &CList, &RList, &DList };

    int bottom = cBtnDevice->geometry().bottom() + 1; // bottom edge: top + height
    for (int unit = 0; unit < 3; ++unit) {
        QPushButton* button = sectionButton(unit);
        TDevSG* g = grid(unit);
        button->setGeometry(SectionIndent, bottom + 1, sectionWidth, ButtonHeight);
        const int buttonBottom = button->y() + button->height();
        g->setGeometry(SectionIndent, buttonBottom + 1, sectionWidth, g->height());
        // FillFromList gives the grid a height from its rows even when it is hidden, so a hidden
        // grid is put back to 1 high on the next line.
        g->FillFromList(*lists[unit], sectionWidth - 4);
        if (g->isHidden())
            g->resize(sectionWidth, 1); // a closed section stays 1 high
        bottom = g->isHidden() ? buttonBottom : g->y() + g->height();
    }
    const int height = sectionsOpen() ? bottom + 1 : ButtonHeight + 1;
    resize(w, height);
}

// Opens or closes the entry as a whole, then lays it out again and tells the owner.
void TexpandField::ToggleSections()
{
    const bool open = !sectionsOpen();
    for (int unit = 0; unit < 3; ++unit)
        sectionButton(unit)->setVisible(open);
    sectionChanged();
}

// Shrinking before hiding keeps the grid 1 high, so the layout below uses the button's bottom
// edge.
void TexpandField::ToggleSection(int unit)
{
    TDevSG* g = grid(unit);
    if (g->isHidden()) {
        g->show(); // its height comes from the filling of the layout below
    } else {
        g->resize(g->width(), 1);
        g->hide();
    }
    sectionChanged();
}

// The entry's own height must be recalculated before FOnExpand, because the owner stacks entries
// by their current heights.
void TexpandField::sectionChanged()
{
    reCalcPanelHeight();
    if (FOnExpand)
        FOnExpand(this);
}

// ---- TDataPanel ----

TDataPanel::TDataPanel(QWidget* owner)
    : QScrollArea(owner)
{
    setFont(velomark::ui::controlFont(8));
    // The box is not stretched to the viewport; layoutList sets its size.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FBox = new QWidget;
    setWidget(FBox);

    cBtnAdd = new QPushButton(QStringLiteral("Добавить"), FBox);
    QObject::connect(cBtnAdd, &QPushButton::clicked, this, [this] {
        if (FOnAddNew)
            FOnAddNew(this);
    });

    FupMenu = new QMenu(this);
    FArchiveItem = FupMenu->addAction(QStringLiteral("Архив"));
    FJournalItem = FupMenu->addAction(QStringLiteral("Журнал"));
    // Request type 1 is the archive, 2 the journal.
    QObject::connect(FArchiveItem, &QAction::triggered, this, [this] { menuItemChosen(FArchiveItem, 1); });
    QObject::connect(FJournalItem, &QAction::triggered, this, [this] { menuItemChosen(FJournalItem, 2); });

    // Places the Add button before any entry exists.
    layoutList();
}

// The button's tag carries dID, and the popup menu later hands it on. setTestNumber runs after
// FDeviceNumber is set so the grids get this ID. Entries are stacked in the order they are added.
TexpandField* TDataPanel::AddDeviceToList(const QString& fuSerial, int dID)
{
    auto* entry = new TexpandField(FBox);
    entry->FDeviceNumber = std::int16_t(dID);
    entry->cBtnDevice->FTag = dID;
    entry->setTestNumber(fuSerial);
    entry->FOnExpand = [this](QObject*) { ExpandPanel(); };
    entry->cBtnDevice->FOnPopup = [this](TDeviceButton* button, const QPoint& at) { PopupOn(button, at); };
    FdevList.append(entry);
    FdevCount = int(FdevList.size());
    layoutList();
    return entry;
}

// Always writes to the last entry added, so it must follow AddDeviceToList for that device. Any
// index outside 0..2 is ignored without a layout.
void TDataPanel::AssignList(int index, const QStringList& list)
{
    if (FdevList.isEmpty())
        return;
    TexpandField* entry = FdevList.last();
    switch (index) {
    case 0:
        entry->CList = list;
        break;
    case 1:
        entry->RList = list;
        break;
    case 2:
        entry->DList = list;
        break;
    default:
        return;
    }
    layoutList();
}

void TDataPanel::ExpandPanel()
{
    layoutList();
}

// Each list lands on the entry just created, because AssignList targets the last one; tooltips are
// set only when the recorder carries channel settings.
TexpandField* TDataPanel::AddRecorder(const velomark::live::RecorderEntry& recorder)
{
    TexpandField* entry = AddDeviceToList(recorder.serial, recorder.deviceNumber);
    entry->FConnKind = recorder.connection;
    entry->cBtnDevice->setToolTip(velomark::live::connectionKindText(recorder.connection));
    entry->setTestNumber(recorder.serial);
    AssignList(0, velomark::live::channelCaptions(recorder.channelCount));
    AssignList(1, velomark::live::relayCaptions(recorder.relayCount));
    AssignList(2, velomark::live::digitalInCaptions(recorder.digitalInCount));
    if (recorder.channels)
        SetChannelSettings(recorder.deviceNumber, *recorder.channels);
    return entry;
}

// A device number with no entry is ignored; there is one tip per channel, in array order.
void TDataPanel::SetChannelSettings(int deviceNumber, const TChannelSettingsArray& settings)
{
    TexpandField* entry = entryOf(deviceNumber);
    if (!entry)
        return;
    QStringList tips;
    for (const TChannel_settings& channel : settings)
        tips << velomark::live::channelTip(channel);
    entry->cChanList->setItemTips(tips);
}

// The first entry with that number wins.
TexpandField* TDataPanel::entryOf(int deviceNumber) const
{
    for (TexpandField* entry : FdevList)
        if (entry->FDeviceNumber == deviceNumber)
            return entry;
    return nullptr;
}

// Type 1 makes every grid clickable and red; any other value turns off clicks and highlighting.
void TDataPanel::setTypeOfGrids(int type)
{
    for (TexpandField* entry : FdevList)
        for (int unit = 0; unit < 3; ++unit)
            entry->grid(unit)->setTypeOfPanel(type);
}

// The button's tag is stored on the menu and on both actions, so whichever action is triggered
// carries that device number.
void TDataPanel::PopupOn(TDeviceButton* component, const QPoint& globalPos)
{
    FMenuTag = component->FTag;
    FupMenu->setProperty("tag", FMenuTag);
    FArchiveItem->setData(FMenuTag);
    FJournalItem->setData(FMenuTag);
    FupMenu->popup(globalPos);
}

// Does nothing when FRequestData is unset.
void TDataPanel::menuItemChosen(QAction* item, int requestType)
{
    if (FRequestData)
        FRequestData(this, item->data().toInt(), requestType);
}

void TDataPanel::resizeEvent(QResizeEvent* event)
{
    // The base class runs first so the viewport already has its new size.
    QScrollArea::resizeEvent(event);
    layoutList();
}

void TDataPanel::layoutList()
{
    // A call that arrives while a layout is running only sets FLayoutAgain, and the running loop
    // then makes another pass; there are never more than three passes.
    if (FLayingOut) {
        FLayoutAgain = true;
        return;
    }
    FLayingOut = true;
    // Sizing the box may show or hide the scroll bar, which narrows or widens the
    // viewport: lay out again for the new width.
    for (int pass = 0; pass < 3; ++pass) {
        FLayoutAgain = false;
        const int w = viewport()->width();
        cBtnAdd->setGeometry(0, 0, w, AddButtonHeight);
        int top = AddButtonHeight + EntriesGap;
        for (TexpandField* entry : FdevList) {
            entry->setGeometry(0, top, w, entry->height());
            entry->reCalcPanelHeight();
            entry->show();
            top += entry->height();
        }
        // The box is at least as tall as the viewport. If the entries end at 700 with a viewport
        // 500 high, the box becomes 700 and the vertical scroll bar appears, narrowing the
        // viewport, so the next pass lays out at the new width.
        FBox->resize(w, std::max(top, viewport()->height()));
        if (!FLayoutAgain && viewport()->width() == w)
            break;
    }
    FLayingOut = false;
}
