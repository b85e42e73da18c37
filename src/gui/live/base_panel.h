#pragma once
// The live area of the main window: the child panels it hosts, splits and lays out,
// design mode, and the distribution of each new set of values to their widgets.
//
// It knows no recorder source: whoever holds the recorders hands it each new set of
// values (ShowValues), tells it where a channel's settings come from
// (FChannelSettingsOf) and learns of design mode from FonDesignMode. Every operation
// of the panel is called on the UI thread.

#include "device/source_owner.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class TChildPanel;

class TBasePanel : public QWidget {
public:
    explicit TBasePanel(QWidget* AOwner);
    // The child panels go with the area.
    ~TBasePanel() override;
    TBasePanel(const TBasePanel&) = delete;
    TBasePanel& operator=(const TBasePanel&) = delete;

    // ---- events, raised on the UI thread with the panel as sender ----
    std::function<void(QObject* Sender, TChildPanel* panel)> FonSourceShow;
    // Design mode comes on (true) or goes off, before the child panels follow it.
    std::function<void(bool on)> FonDesignMode;
    // The channel settings of device `deviceID` that a child panel's channels show
    // (none while unset).
    std::function<TChannelSettingsArray(std::int16_t deviceID)> FChannelSettingsOf;

    // The child panels tiling the panel (at least one), in the order they were made;
    // a panel's FpanelID is its index here.
    std::vector<TChildPanel*> ChPanel;
    std::int16_t FCountChPanel() const { return std::int16_t(ChPanel.size()); }
    // Design mode: the widgets get no values and the tester is not fed.
    bool FDesignModeTF = false;
    // Re-lay out the child panels on every resize (off while the window is dragged).
    bool FRePaintTF = true;
    void SetDesignMode(bool Mode);
    // For every child panel: the channel settings refreshed from each channel's own
    // recorder, then its widgets made.
    void CreateChildVidgets();
    void DestroyChildVidgets();
    void ShowChildVidgets();
    // Lays the child panels out for the panel's size.
    void UpDateSize();
    // Appends a child panel with its events attached and the design flag (the saved
    // screen puts its panels back with it, then their places).
    TChildPanel* NewChildPanel();
    // The channel settings a child panel's channel of device `deviceID` shows
    // (FChannelSettingsOf's).
    TChannelSettingsArray ChannelSettingsOf(std::int16_t deviceID) const;
    // Hands a device's new values to the widgets of the child panels (none in design mode).
    void ShowValues(const velomark::device::DeviceValues& values);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CutPanel(TChildPanel* panel);
    void SizePanel(TChildPanel* panel);
};
