#pragma once
// The live area of the main window and the owner of every connection to a recorder.
//
// The panel keeps the source owner of the core (the four kinds of recorder sources, the
// registered devices and their numbers, connection tests, polling, remote exports) for
// the whole run. The owner raises its events on the sources' threads; the panel hands
// each over to the UI thread through one relay, in the order they arrived, and raises
// it there as its own event with itself as the sender. Every operation of the panel is
// called on the UI thread.
//
// Its second role, the live area proper (the child panels it hosts, design mode and
// the distribution of each new set of values to their widgets), lives in
// base_panel_live.cpp.

#include "device/source_owner.h"
#include "live/source_events.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velomark::device {
class ProgramSourceFactory;
}

class TChildPanel;

class TBasePanel : public QWidget {
public:
    // The panel with the program's own sources (TCP connections and serial ports).
    explicit TBasePanel(QWidget* AOwner);
    // The same with sources made by `factory` (tests give stand-ins).
    TBasePanel(QWidget* AOwner, std::shared_ptr<velomark::device::SourceFactory> factory);
    // First the live area (its child panels), then every source, which stops every
    // communication thread and timer; events still on their way are dropped.
    ~TBasePanel() override;
    TBasePanel(const TBasePanel&) = delete;
    TBasePanel& operator=(const TBasePanel&) = delete;

    // ---- sources (the core's owner does the work) ----
    // The new device number, 0 when the source could not be made.
    std::int16_t AddmbSource(const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial);
    std::int16_t AddtcpSource(const QString& Host, std::uint16_t Port, std::int32_t Period, const QString& fuSerial);
    // The line index, or -1 with the reason in FExceptionMsg().
    int AddmbSourceRTU(std::uint8_t PortNum, std::uint8_t BaundRate);
    int Add_rsSource(std::uint8_t PortNum, std::uint8_t BaundRate);
    // Connection tests on the test slot of a line; the answer comes as FReciveDeviceInf
    // or FReciveError.
    void AskDeviceInf(int mbSource, std::uint8_t fuAddress, std::uint8_t fuBaundRate, std::int16_t fuDevType);
    void requestRSDeviceInf(int SourceId, std::uint8_t fuAddress, std::uint8_t fuBaundRate, std::int16_t fuDevType);
    // Register the device the test found; the new device number, 0 on failure.
    std::int16_t SavembSourceRTU(std::uint8_t PortNum, std::int32_t fuPeriod, const QString& fuSerial);
    std::int16_t SaversSource(std::uint8_t PortNum, std::int32_t fuPeriod, const QString& fuSerial);
    void CloseTestDevice(std::uint8_t PortNum);
    void ClearTestmbRTU();
    void ClearTestRSsource();

    // ---- polling ----
    bool gReadingState() const;
    void set_gReadingState(bool on);
    // The tool bar's start and stop: only with at least one device, each with its log line.
    void StartReadingData();
    void StopReadingData();

    // ---- remote export ----
    void TimeRange_Remote_Export(std::int16_t device_id, int req_type);
    void SetExportParams(const Tparams_for_arch_data_export& pExParams);
    void CloseRemoteExport();
    void Close_recive_data();
    void Send_test_pkg_num(std::int32_t pkg_num);
    const velomark::device::TCurExportDlgT& FExpDlg() const;

    // ---- state ----
    std::int16_t FcountOfAllDevice() const;
    const std::vector<TDeviceID>& AllDevice() const;
    // The device information of the last successful test and the text of the last
    // failure, as they were when their event was raised.
    const TDeviceInf& FDeviceInf() const { return FDeviceInf_; }
    const QString& FExceptionMsg() const { return FExceptionMsg_; }
    // While a transfer event below is handled: the number of the recorder it is of.
    std::int16_t transferEventDevice() const { return FTransferDevice_; }

    // The core object itself, for what the panel does not forward.
    velomark::device::TSourceOwner& sourceOwner() { return *FOwner; }
    const velomark::device::TSourceOwner& sourceOwner() const { return *FOwner; }
    // The program's source factory (to reach a serial port by a path of its own); null
    // when the panel was given a factory of another kind.
    velomark::device::ProgramSourceFactory* programFactory() const { return FProgramFactory; }

    // ---- events, raised on the UI thread with the panel as sender ----
    std::function<void(QObject* Sender, TChildPanel* panel)> FonSourceShow; // raised by the live area
    std::function<void(QObject* Sender)> FReciveDeviceInf; // a test succeeded: FDeviceInf()
    std::function<void(QObject* Sender)> FReciveError; // a test failed: FExceptionMsg()
    std::function<void(QObject* Sender, const TTime_Interval& range, int exp_data_type)> FUniRange;
    std::function<void(QObject* Sender, const TArch_time_ranges& ranges)> FUniRanges;
    std::function<void(QObject* Sender)> FonReciveFile;
    std::function<void(QObject* Sender, int value)> FUniProgress;
    std::function<void(QObject* Sender, const QString& text)> FUniPrCaption;
    // A preparation or transfer the recorder refused, or a received file that could not
    // be inflated (the export dialogs otherwise learn of it only by silence).
    std::function<void(QObject* Sender, TReciveErrorCod code)> FUniError;
    // A device delivered a new set of values (after the live area took them).
    std::function<void(QObject* Sender, const velomark::device::DeviceValues& values)> FonNewValues;

    // ---- live area (base_panel_live.cpp) ----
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
    // The channel settings a child panel's channel of device `deviceID` shows: those of
    // its TCP source or of its own slot on its serial line; none for a Modbus device.
    TChannelSettingsArray ChannelSettingsOf(std::int16_t deviceID) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // ---- end of the live area ----

private:
    void BindOwnerEvents();
    // The owner's values on the UI thread: the live area first, then FonNewValues.
    void ReciveDeviceValues(const velomark::device::DeviceValues& values);

    // ---- live area (base_panel_live.cpp) ----
    // Its part of the creation, run at the end of the constructor.
    void CreateLiveArea();
    // Its part of the destruction, run before any source is destroyed.
    void DestroyLiveArea();
    // Hands a device's new values to the widgets of the child panels (UI thread).
    void DistributeValues(const velomark::device::DeviceValues& values);
    void CutPanel(TChildPanel* panel);
    void SizePanel(TChildPanel* panel);
    // ---- end of the live area ----

    std::shared_ptr<velomark::device::SourceFactory> FFactory;
    velomark::device::ProgramSourceFactory* FProgramFactory = nullptr;
    // Declared in this order so that the owner (and its sources) go before the relay
    // whose queue they post into.
    std::unique_ptr<velomark::live::SourceEventRelay> FRelay;
    std::unique_ptr<velomark::device::TSourceOwner> FOwner;
    TDeviceInf FDeviceInf_ {};
    std::int16_t FTransferDevice_ = 0;
    QString FExceptionMsg_;
};
