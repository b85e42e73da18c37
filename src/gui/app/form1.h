#pragma once
// The main controller: runs start-up and shut-down, owns the panels of the client
// area and the dialogs opened over it, and handles the commands of the tool bar and
// the menu. The window it drives (velomark::MainWindow) only shows things.

#include "app/window_recorders.h"
#include "dialogs/export_choices.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QSplitter;

namespace velomark::remote {
class RecorderTest;
}

// Panels and dialogs the controller owns; each is built by the subsystem that attaches it.
class TDataPanel;
class TBasePanel;
class TSourcePanel;
class TConnectPanel;
class TBaseArchPanel;
class TArch_exp_panel;
class TJournal_exp_panel;
class TRemoteExpPanel;
class TRemoteArchExpPanel;
class TRemoteJourExpPanel;
class TAboutPanel;
class TChildPanel;

namespace velomark {
class MainWindow;
struct ConnectRequest;
} // namespace velomark
namespace velomark::live {
struct SavedRecorder;
}
namespace velomark::device {
struct DeviceValues;
}

class TForm1 : public QObject {
    Q_OBJECT

public:
    // Creates the window and runs FormCreate; the caller shows the window.
    explicit TForm1(QObject* parent = nullptr);
    // Runs the close sequence if the window was never closed, then destroys the window.
    ~TForm1() override;

    velomark::MainWindow* window() const { return FWindow.get(); }

    // Window events.
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void FormStartMoveSize();
    void FormEndMoveSize();

    // Start-up steps.
    bool Init_app_settings();

    // Tool bar and menu commands.
    void ctb1Click();
    void ctb2Click();
    void ctbStartClick();
    void ctbStopClick();
    void ToolButton3Click();
    void ctb_send_test_dataClick();
    void arch1Click();
    void jour1Click();
    void About1Click();

    // Hides or shows the device list; nothing while the list does not exist.
    void ShowDeviceList(bool visible);
    // Opens the viewer on an archive with its first channels (up to 8) shown, the end
    // of the archive in view or the cursor at `at`. False when the file can't be opened.
    bool OpenArchive(const QString& path, const struct Tarch_time* at = nullptr);
    // The file export dialogs (one of each at a time).
    void OpenArchiveFileDialog();
    void CloseArchiveFileDialog();
    void OpenJournalFileDialog();
    void CloseJournalFileDialog();
    // How the file export dialogs ask for their data file (the platform's file dialog
    // when empty); `velomark --grab` and tests answer it themselves.
    velomark::dialogs::TFileChooser FFileChooser;

    // The recorders of the window (the source owner and its events on the UI thread);
    // null while closed.
    velomark::WindowRecorders* recorders() const { return FRecorders.get(); }

    // The panels and dialogs the controller owns, to look at (null while closed, not yet
    // attached or not open). They are worked through the commands of the controller.
    TDataPanel* deviceList() const { return myDP; }
    QSplitter* splitter() const { return mySplitter; }
    TBasePanel* liveArea() const { return myBP; }
    TSourcePanel* sourcePanel() const { return mySourcePanel; }
    TConnectPanel* connectDialog() const { return myCP; }
    TBaseArchPanel* archiveViewer() const { return myBAP; }
    TArch_exp_panel* archiveFileDialog() const { return arch_panel; }
    TJournal_exp_panel* journalFileDialog() const { return jour_panel; }
    TRemoteArchExpPanel* remoteArchiveDialog() const { return FArchExpDlg; }
    TRemoteJourExpPanel* remoteJournalDialog() const { return FJourExpDlg; }
    TAboutPanel* aboutPanel() const { return Fabout_prg; }
    // The child panel the source selection panel is open for (it belongs to the live area).
    TChildPanel* sourcePanelOwner() const { return tempSender; }
    QStringList COMPortList;

    // ---- the archive viewer, for the command line ----
    // Why the last archive could not be opened (empty: it has no lines to show).
    QString ArchiveOpenFailure() const;
    // The viewer's time dialog, its print dialog, and the settings of the pen of table
    // column `column` (false when the table shows no such channel). Nothing while the
    // viewer is not open.
    void OpenArchiveTimeDialog();
    void OpenArchivePrintDialog();
    bool OpenArchivePenDialog(int column);
    // ---- end of the archive viewer ----

    // ---- recorders: the device list, the live area, the window's recorders, polling ----
    // Polling on and off for every recorder (the tool bar's start and stop); nothing,
    // and nothing logged, while no recorder is registered.
    void StartReadingData();
    void StopReadingData();
    // "Добавить" (the device list's or the source selection panel's): the connection dialog.
    void OpenConnectPanel();
    // The connection dialog's events: closed without adding, its serial test, and
    // "Подключить" (registers the tested recorder and lists it).
    void CloseConnectPanel();
    void rtuTestCP();
    void AddCP();
    // The recorders' answers to a serial test, handed to the open dialog.
    void SendInfToCP();
    void ReciveErrorToCP();
    // The source selection panel's "Закрыть".
    void CloseSourcePanel();
    // Puts registered device `deviceID` on the device list and on the source selection
    // panel's list.
    void ListRecorder(std::int16_t deviceID);
    // ---- end of recorders ----

    // ---- saved screen: the recorders and the live panels (form1_layout.cpp) ----
    // At start, after the panels exist: reads "settings/live_layout.ini" (a damaged file
    // is logged and set aside), puts the live panels back, sets design or working mode
    // (`workingMode` wins over the file) and tests and adds the saved recorders again,
    // one after another, through the connection dialog.
    // `restored` runs once every saved recorder was tried (at once when there are none).
    void LoadLiveLayout(bool workingMode, std::function<void()> restored = {});
    // On close, before the live area goes: writes the file.
    void SaveLiveLayout();
    // The connection dialog registered recorder `deviceID` (called by AddCP while the
    // dialog still holds the parameters it was added with).
    void LayoutRecorderAdded(std::int16_t deviceID);
    // Whether the recorder in the connection dialog, or a panel's new choice of sources,
    // stays within the saved screen's bounds; when not, the operator is told.
    bool LayoutRecorderFits();
    bool LayoutSourcesFit(const TChildPanel* panel, const QString& selection);
    // `fn` runs once every saved recorder has been tried and every recorder registered
    // since start has delivered values to its panels (or had its time to).
    void WhenLiveSettled(std::function<void()> fn);
    // `requests` without the recorders the saved screen restores (the same host and port,
    // or the same serial port and device address): one named again on the command line
    // is not added a second time.
    QList<velomark::ConnectRequest> WithoutSavedRecorders(const QList<velomark::ConnectRequest>& requests);
    // ---- end of saved screen ----

    // ---- live area: design mode, window moves, a child panel's sources ----
    // ctb2 (down = design mode): the live area in or out of design mode, logged.
    void DesignModeOn(bool down);
    // The live area in design mode (true, as at start-up) or working mode, with ctb2
    // showing it.
    void SetLiveDesignMode(bool on);
    // The source selection panel opened for a child panel with its current selection.
    void ShowSourcePanel(TChildPanel* panel);
    // "Принять": the chosen sources go to the child panel waiting for them.
    void SaveSource();
    // ---- end of the live area ----

    // ---- remote export: the remote archive and journal dialogs (form1_remote.cpp) ----
    // The device list's "Архив" (1) or "Журнал" (2) for device `deviceID`: polling stops,
    // the recorder is asked for its ranges or time range, the dialog opens. One remote
    // dialog at a time: the source owner runs one remote export.
    void RequestOfData(std::int16_t deviceID, int requestType);
    // The dialogs' close: the dialog goes, the transfer ends at the recorder, polling starts.
    void CloseRemoteArchiveDlg();
    void CloseRemoteJournalDlg();
    // The recorders' file received: the open dialog of the export's kind converts it.
    void GetTmpFile();
    // Opens the remote dialog of `requestType` for the first registered recorder (as
    // `velomark --remote-export` asks) and calls `shown` once the recorder's ranges or
    // time range are shown, the dialog shows a failure, or 30 s have passed. False, and
    // nothing opened, while no recorder is registered.
    bool OpenRemoteExportOfFirst(int requestType, std::function<void()> shown);
    // Longest silence of a recorder during a download before its dialog gives up.
    int FRemoteSilenceSeconds = 60;
    // ---- end of remote export ----

    // Raised with the member's name as each step of the close sequence runs.
    std::function<void(QObject* Sender, const QString& member)> FonDestroyStep;

    bool closed() const { return FClosed; }

private:
    void ConnectWindow();
    void CreatePanels();
    // The client area's panels of the recorders (form1_devices.cpp), in their order.
    void CreateDeviceList();
    void CreateBasePanel();
    void CreateSourcePanel();
    void CreateCOMPortList();
    void SetRecordersEnabled(bool enabled);
    // Wires the live area to the window, the tool bar and the source panel (form1_live.cpp).
    void AttachLiveArea();
    void LiveStartMoveSize();
    void LiveEndMoveSize();
    void ReleaseDeviceList();
    void DestroyConnectPanel();
    void ShowSourcePanelAgain();
    // Either remote dialog's close, once its member no longer holds it (form1_remote.cpp).
    void CloseRemoteDialog(TRemoteExpPanel* dialog, const QString& routine, const QString& logText);
    // A serial test under way that the dialog still waits for.
    bool SerialTestWaiting() const;
    void DestroyPanels();
    // Routes the device list's popup and the recorders' remote-export events.
    void AttachRemoteExport();
    TRemoteExpPanel* OpenRemoteDialog(int exportDataType) const;
    void DestroyStep(const QString& member, const std::function<void()>& destroy);

    // ---- saved screen (form1_layout.cpp) ----
    struct LiveLayoutState;
    LiveLayoutState& liveLayout();
    void ApplyRestoredSources();
    void RemakeLiveWidgets();
    void LiveValuesArrived(const velomark::device::DeviceValues& v);
    void CheckLiveSettled();
    std::shared_ptr<LiveLayoutState> FLiveLayout; // shared: its type is known in form1_layout.cpp only
    // ---- end of saved screen ----

    // Owned panels (none while closed or not yet attached).
    TDataPanel* myDP = nullptr;
    QSplitter* mySplitter = nullptr;
    TBasePanel* myBP = nullptr;
    TSourcePanel* mySourcePanel = nullptr;
    TConnectPanel* myCP = nullptr;
    TBaseArchPanel* myBAP = nullptr;
    TArch_exp_panel* arch_panel = nullptr;
    TJournal_exp_panel* jour_panel = nullptr;
    TRemoteArchExpPanel* FArchExpDlg = nullptr;
    TRemoteJourExpPanel* FJourExpDlg = nullptr;
    TAboutPanel* Fabout_prg = nullptr;
    TChildPanel* tempSender = nullptr; // not owned: belongs to the live area

    // Made before the panels, gone with the live area in the first step of the close.
    std::unique_ptr<velomark::WindowRecorders> FRecorders;
    std::unique_ptr<velomark::MainWindow> FWindow;
    bool FClosed = false;
    // The connection dialog's serial test under way, on the recorders' line of its port.
    std::unique_ptr<velomark::remote::RecorderTest> FSerialTest;
};
