#pragma once
// The source selection panel: a fixed-size panel laid over the main window in which
// the operator chooses the channels, relays and digital inputs of the recorders that
// a child panel of the live area shows. It holds its own device list with selectable
// grids; "Принять" joins the grids' selections into one selection string
// (FSourceList, "|1;0;0|1;0;5|2;1;3|") and hands it on, "Закрыть" closes without
// choosing, and the list's own "Добавить" asks for the connection dialog.

#include "live/device_list.h"
#include "toolkit/widget_panel.h"

#include <QString>

class TBaseButton;

class TSourcePanel : public TWidget_panel {
    Q_OBJECT

public:
    explicit TSourcePanel(QWidget* AOwner);

    TDataPanel* cDataPanel = nullptr;
    TBaseButton* cBtnOk = nullptr; // "Принять"
    TBaseButton* cBtnCancel = nullptr; // "Закрыть"
    QString FSourceList; // the selection string

    TNotifyEvent FonClosePanel; // "Закрыть"
    TNotifyEvent FonSaveSource; // "Принять", after FSourceList was built
    TNotifyEvent FonOpenConnPanel; // the list's "Добавить"; the sender is the device list

    QString gSourceList() const { return FSourceList; }
    void setOnClosePanel(TNotifyEvent e) { FonClosePanel = std::move(e); }
    void setOnSaveSource(TNotifyEvent e) { FonSaveSource = std::move(e); }
    void setOnOpenConnPanel(TNotifyEvent e) { FonOpenConnPanel = std::move(e); }

    // Every grid of every entry of the list into selection style.
    void SetTypeOfSG();
    // Shows a child panel's current selection: each grid gets the items of fuList that
    // belong to its device and unit. An empty fuList changes nothing.
    void AssignListOfSource(const QString& fuList);
    // FSourceList := the grids' selections, device by device, each device's channels,
    // then relays, then digital inputs; "|" when nothing is selected, empty without entries.
    void UnionSourseList();

    // Adds a recorder to the panel's own list, its grids selectable.
    TexpandField* AddRecorder(const velomark::live::RecorderEntry& recorder);

protected:
    void PaintContent(QPainter& Canvas) override;
};
