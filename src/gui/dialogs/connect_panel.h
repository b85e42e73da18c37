#pragma once
// The dialog in which the operator adds a recorder: Ethernet or a COM port, the
// address, port, device address, speed and polling period; "Тест" checks that a
// recorder answers, "Подключить" adds it, "Закрыть" closes without adding.
//
// An Ethernet test runs here, through the core's test of a recorder (a temporary
// service-protocol TCP source asked for the serial number); its answer arrives on the
// source's thread and is handed to the UI thread before anything is touched. A serial
// test is asked of the main controller (onTestRTU), which runs the same core test on
// its serial line and answers with TestTF.
// Addresses that answered an Ethernet test are remembered in "settings/address.ini"
// below the home folder, one per line, oldest first.
//
// The controller may destroy the dialog inside onAddAndClose and onClosePanel: when a
// button or a test outcome raises them, they are raised from a call of their own,
// after the event that caused them has been handled.

#include "device/device_model.h"
#include "toolkit/select_text_panel.h"
#include "toolkit/widget_panel.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QTimer;
class TBaseButton;
class TBaseEdit;
class TMultiButtonPanel;

namespace velomark::remote {
class RecorderTest;
}

namespace velomark::ui {
class SourceEventRelay;
}

namespace velomark::dialogs {

// The address store: its file in the home folder.
QString addressStorePath();
// The remembered addresses as a list text ("a;b;"): the last 10 lines of the file, the
// last one first; empty lines count toward the 10 but add nothing. False when the
// file does not exist (the list is then empty).
bool loadHostList(const QString& path, QString& hostList);
// Appends `host` as the file's new last line unless a line already holds it (the file
// and its folder are made when missing). False when the host is empty or the file
// cannot be written; `added` tells whether a line was written.
bool addHostToStore(const QString& path, const QString& host, bool& added);
// The polling period of a period field: its number, 1000 when it is not a number,
// and never below 1000 ms.
int periodFromText(const QString& text);
// The failure shown for a port or device address that is not a number.
QString notANumberText(const QString& text);

// The seven speeds of the COM list, code 1..7 in this order.
inline constexpr int kBaudRateCount = 7;
// Default address when none is remembered (tests and demos connect to loopback only).
inline const char* const kDefaultHost = "127.0.0.1";

} // namespace velomark::dialogs

class TConnectPanel : public TWidget_panel {
    Q_OBJECT

public:
    // How long an Ethernet test waits for the recorder's serial number once connected.
    static constexpr int kAnswerWaitMs = 11000;

    // 600 x 400 at (100, 100) of the owner, in front; Ethernet mode; the address store
    // loaded.
    explicit TConnectPanel(QWidget* AOwner);
    // Frees the temporary source (its thread ends) before anything else goes.
    ~TConnectPanel() override;
    TConnectPanel(const TConnectPanel&) = delete;
    TConnectPanel& operator=(const TConnectPanel&) = delete;

    // ---- what the main controller reads (the values of the last test) ----
    TConnection_regim curRegim() const { return FRegim; }
    QString curHost() const { return FHost; }
    std::uint16_t curPort() const { return FPort; }
    std::int32_t curPeriod() const { return FPeriod; }
    std::uint8_t curPortNum() const { return FPortNum; }
    std::uint8_t curDevAddress() const { return FDevAddress; }
    std::uint8_t curBaundRate() const { return FBaundRate; } // 1 (2400) … 7 (115200)
    const TDeviceInf& curDeviceInf() const { return FcurDeviceInf; }
    // The controller copies the serial line's answer in before TestTF(true). Taken only
    // while a serial test waits for its answer: the late answer of a test given up (the
    // mode changed meanwhile) must not replace the recorder a later test found.
    void setcurDeviceInf(const TDeviceInf& inf);
    bool gConnectTF() const { return FConnectTF; }
    QString gErrorMsg() const { return FErrorMsg; }
    // The controller sets the failure text before TestTF(false); taken only while a
    // serial test waits for its answer, like the information above.
    void setgErrorMsg(const QString& msg);
    QColor gColor() const { return FColor; }

    // ---- the controller's answer to a serial test ----
    // Enables "Тест". True: enables "Подключить" and logs the serial number; false:
    // "Подключить" stays disabled and gErrorMsg is shown. An answer when no serial test
    // is waiting (the mode changed meanwhile) changes nothing else.
    void TestTF(bool TestResult);

    // ---- operator actions (what the controls do) ----
    // The Ethernet/COM selector: 0 Ethernet, anything else COM.
    void ChangeRegim(int index);
    // "Тест".
    void TestClick();
    // "Подключить": frees the temporary source, logs and raises onAddAndClose. Only the
    // first of the two closing routines raises its event, and this one only while the
    // last test stands succeeded; it returns whether it did.
    bool DoAddAndClose();
    // "Закрыть": the same with onClosePanel.
    bool DoClosePanel();
    // "...": the remembered addresses in a list over the address field.
    void HostListClick();

    // ---- the whole "Тест" then "Подключить" in one call (the command line uses it) ----
    // Fills the fields, presses "Тест" and, once the test succeeded, "Подключить".
    // done(true) is called after onAddAndClose has returned; done(false) when the test
    // failed or could not start, the dialog then staying open with the failure shown
    // (called before this returns when the failure is known at once).
    // Neither is called when the dialog goes before the outcome.
    void ConnectEthernet(const QString& host, int port, int period, std::function<void(bool added)> done);
    // `portName` "COM<n>" (added to the port list when missing), speed code 1..7.
    void ConnectSerial(
        const QString& portName, int devAddress, int baudRate, int period, std::function<void(bool added)> done);

    // ---- events (the sender is the dialog) ----
    TNotifyEvent onClosePanel;
    TNotifyEvent onAddAndClose;
    TNotifyEvent onTestRTU;

    // Ports offered for COM ("COM1" …), filled by the main controller.
    QStringList COMPortList;
    // The remembered addresses, newest first, each followed by ";".
    QString FHostList;

    // ---- the controls, for the controller and tests ----
    TMultiButtonPanel* modeSelector() const { return FModeSelector; }
    TBaseEdit* addressField() const { return FAddressEdit; }
    TBaseButton* hostListButton() const { return FHostListBtn; }
    TBaseEdit* portField() const { return FPortEdit; }
    TBaseEdit* periodField() const { return FPeriodEdit; }
    TBaseEdit* devAddressField() const { return FDevAddressEdit; }
    QComboBox* portList() const { return FPortList; }
    QComboBox* speedList() const { return FSpeedList; }
    TBaseButton* testButton() const { return FTestBtn; }
    TBaseButton* addButton() const { return FAddBtn; }
    TBaseButton* closeButton() const { return FCloseBtn; }
    TFocus_select_panel* hostListPanel() const { return FHostPanel; }
    // An Ethernet test is waiting for its answer.
    bool testRunning() const { return FPending != PendingTest::None; }
    // Shortens the Ethernet test's wait for an answer (tests).
    void setAnswerWaitMs(int ms) { FAnswerWaitMs = ms; }

protected:
    void PaintContent(QPainter& Canvas) override;

private:
    enum class PendingTest { None, Tcp, Serial };

    bool ethernetMode() const { return FRegim == R_MODBUS_TCP || FRegim == R_VELOWORKER_TCP; }
    void ShowModeControls();
    void FillPortList();
    void ResetTest();
    void ShowErrorMsg(const QString& msg);
    void FreeTcpSource();
    // The Ethernet test's outcomes, on the UI thread.
    void TestTrue();
    // `freeSource`: the temporary source goes (the test has not let go of it itself).
    void TestFalse(bool freeSource = true);
    // A test ended (the Ethernet test here, the serial one through TestTF).
    void TestEnded(bool ok);
    // Raises onAddAndClose / onClosePanel from a call of its own (see the top).
    void PostLater(bool (TConnectPanel::*routine)(), std::function<void(bool)> done = {});
    void CloseHostList();

    TConnection_regim FRegim = R_VELOWORKER_TCP;
    QString FHost;
    std::uint16_t FPort = 502;
    std::int32_t FPeriod = 1000;
    std::uint8_t FPortNum = 0;
    std::uint8_t FDevAddress = 1;
    std::uint8_t FBaundRate = 7;
    TDeviceInf FcurDeviceInf;
    bool FConnectTF = false;
    QString FErrorMsg;
    bool FClosed = false; // onAddAndClose or onClosePanel was raised

    std::unique_ptr<velomark::remote::RecorderTest> FTcpTest;
    PendingTest FPending = PendingTest::None;
    quint64 FTestGeneration = 0; // answers of an earlier test are dropped
    int FAnswerWaitMs = kAnswerWaitMs;
    QTimer* FAnswerTimer = nullptr;
    velomark::ui::SourceEventRelay* FRelay = nullptr;

    // The pending "Тест" then "Подключить".
    bool FAutoAdd = false;
    std::function<void(bool)> FAutoDone;

    TMultiButtonPanel* FModeSelector = nullptr;
    TBaseEdit* FAddressEdit = nullptr;
    TBaseButton* FHostListBtn = nullptr;
    TBaseEdit* FPortEdit = nullptr;
    TBaseEdit* FPeriodEdit = nullptr;
    TBaseEdit* FDevAddressEdit = nullptr;
    QComboBox* FPortList = nullptr;
    QComboBox* FSpeedList = nullptr;
    TBaseButton* FTestBtn = nullptr;
    TBaseButton* FAddBtn = nullptr;
    TBaseButton* FCloseBtn = nullptr;
    QPointer<TFocus_select_panel> FHostPanel;
};
