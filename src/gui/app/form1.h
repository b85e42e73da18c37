#pragma once
// The main controller: runs start-up and shut-down, owns the panels of the client
// area and the dialogs opened over it, and handles the commands of the tool bar and
// the menu. The window it drives (velomark::MainWindow) only shows things.

#include "dialogs/export_choices.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QSplitter;

// Panels and dialogs the controller owns; each is built by the subsystem that attaches it.
class TDataPanel;
class TBasePanel;
class TSourcePanel;
class TConnectPanel;
class TBaseArchPanel;
class TArch_exp_panel;
class TJournal_exp_panel;
class TRemoteArchExpPanel;
class TRemoteJourExpPanel;
class TAboutPanel;
class TChildPanel;

namespace velomark {
class MainWindow;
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
    TChildPanel* tempSender = nullptr; // not owned: belongs to the base panel
    QStringList COMPortList;

    // ---- recorders: the device list, the base panel and its sources, polling ----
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
    // The base panel's answers to a serial test, handed to the open dialog.
    void SendInfToCP();
    void ReciveErrorToCP();
    // The source selection panel's "Закрыть".
    void CloseSourcePanel();
    // Puts registered device `deviceID` on the device list and on the source selection
    // panel's list.
    void ListRecorder(std::int16_t deviceID);
    // ---- end of recorders ----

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
    void ReleaseDeviceList();
    void DestroyConnectPanel();
    void ShowSourcePanelAgain();
    bool SerialTestAnswered();
    void DestroyPanels();
    void DestroyStep(const QString& member, const std::function<void()>& destroy);

    std::unique_ptr<velomark::MainWindow> FWindow;
    bool FClosed = false;
    bool FSerialTestWaiting = false; // a serial test of the connection dialog awaits its answer
};
