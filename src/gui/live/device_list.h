#pragma once
// The device list: the column that lists every registered recorder. Each recorder is
// an entry with a button "Прибор № <serial>" (a left click opens or closes its three
// section buttons, a right click opens the popup menu "Архив" / "Журнал") and three
// sections, channels, relays and digital inputs, whose items are shown in small grids.
// The source selection panel holds a second list of the same kind whose grids are
// selectable: a click on an item adds it to, or removes it from, the grid's selection
// string ("|1;0;3|1;0;5|": device number, unit, item index from 0).

#include "device/device_model.h"
#include "toolkit/widget_panel.h"

#include <QMenu>
#include <QPoint>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace velomark::live {

// Units of a selection item and of a section grid.
enum TSourceUnit : int { su_Channel = 0, su_Relay = 1, su_DigitalIn = 2 };

// Items the list shows of a recorder: all its channels, the first 16 of its relays and
// its digital inputs.
inline constexpr int kListedChannels = velomark::device::kChannelCount;
inline constexpr int kListedRelays = 16;
inline constexpr int kListedDigitalIns = velomark::device::kDigitalInCount;

// What the list shows of one registered recorder; built from what the source owner
// knows of it (TSourceOwner::AllDevice() and channelSettings()).
struct RecorderEntry {
    std::int16_t deviceNumber = 0; // 1, 2, 3 … in the order the recorders were added
    QString serial;
    TConnection_regim connection = R_ERROR; // R_ERROR: not known
    int channelCount = kListedChannels; // cut to 0..48
    int relayCount = kListedRelays; // cut to 0..16
    int digitalInCount = kListedDigitalIns; // cut to 0..12
    // Names and units of the channels, shown as the tips of the channel items; none
    // until the recorder's settings have arrived.
    std::optional<TChannelSettingsArray> channels;
};

// The entry of a registered recorder with the program's item counts.
RecorderEntry recorderEntry(const TDeviceID& device, const std::optional<TChannelSettingsArray>& settings = {});

// "<prefix><n>" for n = 1 … count: the item captions of a section ("Канал ", "Реле ",
// "Диск.вход ").
QStringList itemCaptions(const QString& prefix, int count);
QStringList channelCaptions(int count = kListedChannels);
QStringList relayCaptions(int count = kListedRelays);
QStringList digitalInCaptions(int count = kListedDigitalIns);

// The tip of a channel item: "<name>, <unit>" (either may be missing; empty when both are).
QString channelTip(const TChannel_settings& settings);

// "Ethernet" or "RS-485" (the kinds the connection dialog adds), "Modbus TCP",
// "Modbus RTU"; empty when not known.
QString connectionKindText(TConnection_regim kind);

// The selection item of one cell: "|" + device + ";" + unit + ";" + index + "|".
QString selectionItem(int deviceNumber, int unit, int index);

// How a section grid lays out its items in a width.
struct GridShape {
    int columnWidth = 0; // widest item text + 8
    int columns = 0; // width / column width, at least 1
    int rows = 0; // items / columns, rounded up
    friend bool operator==(const GridShape&, const GridShape&) = default;
};
GridShape gridShape(int itemCount, int widestText, int width);

} // namespace velomark::live

// A section grid: the items of one unit of one recorder in rows of as many columns as
// its width holds. Owner-drawn: white cells, the text at (4, 4) in Tahoma 8, black in
// the device list; in a selectable grid red, on green for the selected items.
class TDevSG : public QTableWidget {
    Q_OBJECT

public:
    static constexpr int RowHeight = 20; // a row of items without its grid line
    static constexpr int TextInset = 4; // the text's offset from the cell's left and top
    static constexpr int ExtraHeight = 5; // more for the relay and digital-input grids

    TDevSG(QWidget* owner, int unitType);

    int FDeviceID = -1; // device number, -1 until set
    int FUnitType = 0; // 0 channels, 1 relays, 2 digital inputs
    int FTypeOfPanel = 0; // 0 display only, 1 selectable
    QString FSourceString; // selection string of this grid

    // Lays the items of `list` out for a width `width` (the grid's width - 4): column
    // width, columns, rows, height, texts row by row, the rest of the last row empty.
    // An empty list leaves the grid unchanged.
    void FillFromList(const QStringList& list, int width);
    // Text of the cell of item `index` (empty beyond the items).
    QString itemText(int index) const;
    // The item under a point of the viewport, -1 for none or an empty cell.
    int ItemAt(const QPoint& pos) const;
    // What a click on item `index` does in a selectable grid: toggles its selection
    // item in FSourceString and repaints. Nothing for an empty cell or a display grid.
    void ToggleItem(int index);
    void setSourceString(const QString& s);
    // Display (0) or selection (1) style.
    void setTypeOfPanel(int type);
    // Tips shown over the items (index by index; missing ones none).
    void setItemTips(const QStringList& tips);

    // Draws the cell (row, col) into `rect`.
    void PaintCell(QPainter& painter, const QRect& rect, int row, int col) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setCellText(int row, int col, const QString& text);
    void beginDrag();

    QStringList FItems;
    QStringList FTips;
    std::optional<QPoint> FPressPos;
};

// A recorder's device button: the list's popup menu opens on a right click or on the
// context-menu key.
class TDeviceButton : public QPushButton {
    Q_OBJECT

public:
    explicit TDeviceButton(QWidget* owner);

    int FTag = 0; // the device number
    std::function<void(TDeviceButton* Sender, const QPoint& globalPos)> FOnPopup;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// One recorder of the list: its device button and three sections.
class TexpandField : public QWidget {
    Q_OBJECT

public:
    static constexpr int ButtonHeight = 25;
    static constexpr int SectionIndent = 20;

    explicit TexpandField(QWidget* owner);

    std::int16_t FDeviceNumber = 0;
    TConnection_regim FConnKind = R_ERROR;
    QString FPathXML;

    TDeviceButton* cBtnDevice = nullptr;
    QPushButton* cBtnChan = nullptr;
    QPushButton* cBtnRelay = nullptr;
    QPushButton* cBtnDigitalIn = nullptr;
    TDevSG* cChanList = nullptr;
    TDevSG* cRelayList = nullptr;
    TDevSG* cDigitalInList = nullptr;
    QStringList CList;
    QStringList RList;
    QStringList DList;

    TNotifyEvent FOnExpand; // after a section (or the row of section buttons) opened or closed

    // Shows the serial number on the device button and passes the device number to the grids.
    void setTestNumber(const QString& ser_num);
    // Lays the entry out for its current width and sets its height.
    void reCalcPanelHeight();

    // A click on the device button: shows or hides the three section buttons.
    void ToggleSections();
    bool sectionsOpen() const;
    // A click on a section button: shows a hidden grid, hides a visible one.
    void ToggleSection(int unit);
    bool sectionOpen(int unit) const;
    TDevSG* grid(int unit) const;
    QPushButton* sectionButton(int unit) const;

private:
    void sectionChanged();
};

class TDataPanel : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int AddButtonHeight = 25;
    static constexpr int EntriesGap = 5;

    explicit TDataPanel(QWidget* owner = nullptr);

    QPushButton* cBtnAdd = nullptr;
    QMenu* FupMenu = nullptr;
    QVector<TexpandField*> FdevList;
    int FdevCount = 0;

    TNotifyEvent FOnAddNew; // "Добавить" was clicked
    // "Архив" (request type 1) or "Журнал" (2) chosen for a device number.
    std::function<void(QObject* Sender, int DeviceNumber, int RequestType)> FRequestData;

    // Appends an entry for device number dID, showing fuSerial.
    TexpandField* AddDeviceToList(const QString& fuSerial, int dID);
    // Copies list into the last entry's CList (0), RList (1) or DList (2).
    void AssignList(int index, const QStringList& list);
    // Lays the whole list out (the entries' FOnExpand).
    void ExpandPanel();

    // Everything in one call: the entry, its serial number, its three item lists, the
    // channels' names and units. Returns the new entry.
    TexpandField* AddRecorder(const velomark::live::RecorderEntry& recorder);
    // The channels' names and units of a listed device, once its settings arrived.
    void SetChannelSettings(int deviceNumber, const TChannelSettingsArray& settings);
    // The entry of a device number, or null.
    TexpandField* entryOf(int deviceNumber) const;
    // Every grid of every entry into display (0) or selection (1) style.
    void setTypeOfGrids(int type);

    // What opening the popup on a component does: its tag (the device number) goes to
    // the menu and its items, then the menu pops up at globalPos.
    void PopupOn(TDeviceButton* component, const QPoint& globalPos);
    int menuTag() const { return FMenuTag; }
    QAction* archiveAction() const { return FArchiveItem; }
    QAction* journalAction() const { return FJournalItem; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutList();
    void menuItemChosen(QAction* item, int requestType);

    QWidget* FBox = nullptr;
    QAction* FArchiveItem = nullptr;
    QAction* FJournalItem = nullptr;
    int FMenuTag = 0;
    bool FLayingOut = false;
    bool FLayoutAgain = false;
};
