// The main controller's recorders: the device list on the left with its splitter, the
// live area filling the rest of the client area, the source selection panel, the serial
// ports, the connection dialog, and polling through the window's recorders.

#include "app/form1.h"

#include "app/main_window.h"
#include "dialogs/com_port_inf.h"
#include "dialogs/connect_panel.h"
#include "foundation/home.h"
#include "foundation/log.h"
#include "foundation/text_format.h"
#include "live/base_panel.h"
#include "live/device_list.h"
#include "live/source_panel.h"
#include "transfer/recorder_test.h"

#include <QAction>
#include <QHBoxLayout>
#include <QSplitter>

namespace {

const QString kUnit = QStringLiteral("Unit1");

// The device list's width at start-up and the splitter's.
constexpr int kDeviceListWidth = 250;
constexpr int kSplitterWidth = 3;

} // namespace

// The device list on the left and the live area filling the rest, with a splitter
// between them that the operator can drag.
void TForm1::CreateDeviceList()
{
    QWidget* area = FWindow->clientArea();
    myDP = new TDataPanel(area);
    myDP->setObjectName(QStringLiteral("myDP"));
    myDP->FOnAddNew = [this](QObject*) { OpenConnectPanel(); };
    mySplitter = new QSplitter(Qt::Horizontal, area);
    mySplitter->setObjectName(QStringLiteral("mySplitter"));
    mySplitter->setChildrenCollapsible(false);
    mySplitter->setHandleWidth(kSplitterWidth);
    mySplitter->addWidget(myDP);
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mySplitter);
}

void TForm1::CreateBasePanel()
{
    myBP = new TBasePanel(FWindow->clientArea());
    myBP->setObjectName(QStringLiteral("myBP"));
    FRecorders->FReciveDeviceInf = [this](QObject*) { SendInfToCP(); };
    FRecorders->FReciveError = [this](QObject*) { ReciveErrorToCP(); };
    mySplitter->addWidget(myBP);
    mySplitter->setStretchFactor(mySplitter->indexOf(myDP), 0);
    mySplitter->setStretchFactor(mySplitter->indexOf(myBP), 1);
    mySplitter->setSizes({ kDeviceListWidth, velomark::MainWindow::ClientWidth - kDeviceListWidth - kSplitterWidth });
}

// Created once and hidden; shown over the client area while a child panel of the live
// area chooses its sources.
void TForm1::CreateSourcePanel()
{
    mySourcePanel = new TSourcePanel(FWindow->clientArea());
    mySourcePanel->setObjectName(QStringLiteral("mySourcePanel"));
    mySourcePanel->FonClosePanel = [this](QObject*) { CloseSourcePanel(); };
    mySourcePanel->FonOpenConnPanel = [this](QObject*) { OpenConnectPanel(); };
    mySourcePanel->hide();
}

// The serial ports present at start-up, offered by the connection dialog.
void TForm1::CreateCOMPortList()
{
    COMPortList.clear();
    TComPortInf ports;
    if (ports.GetComPortInf() > 0)
        COMPortList = ports.ListOfComPort;
}

void TForm1::CloseSourcePanel()
{
    SetRecordersEnabled(true);
    if (mySourcePanel)
        mySourcePanel->hide();
    tempSender = nullptr;
}

// While a panel that takes over input is open, the device list and the live area
// take none.
void TForm1::SetRecordersEnabled(bool enabled)
{
    if (myDP)
        myDP->setEnabled(enabled);
    if (myBP)
        myBP->setEnabled(enabled);
}

// The splitter keeps the device list; the close sequence destroys the splitter before
// the list, so the list leaves it first.
void TForm1::ReleaseDeviceList()
{
    if (myDP && mySplitter && myDP->parentWidget() == mySplitter) {
        myDP->hide();
        myDP->setParent(FWindow->clientArea());
    }
}

// ---- the device list ----

void TForm1::ShowDeviceList(bool visible)
{
    if (myDP)
        myDP->setVisible(visible);
}

void TForm1::ctb1Click()
{
    if (!myDP)
        return;
    velomark::MainWindow* w = FWindow.get();
    if (!myDP->isHidden()) {
        w->setButtonImage(w->ctb1, 1);
        ShowDeviceList(false);
    } else {
        w->setButtonImage(w->ctb1, 0);
        ShowDeviceList(true);
    }
}

// A registered recorder on both device lists under its number, with its channels,
// relays and digital inputs; the source selection panel's grids selectable.
void TForm1::ListRecorder(std::int16_t deviceID)
{
    if (!FRecorders || deviceID <= 0 || deviceID > FRecorders->owner().FcountOfAllDevice())
        return;
    const velomark::live::RecorderEntry entry
        = velomark::live::recorderEntry(FRecorders->owner().AllDevice().at(std::size_t(deviceID - 1)));
    const QString xml = velomark::homePath(QStringLiteral("my_unpacked.xml"));
    if (myDP)
        myDP->AddRecorder(entry)->FPathXML = xml;
    if (mySourcePanel) {
        mySourcePanel->AddRecorder(entry)->FPathXML = xml;
        mySourcePanel->SetTypeOfSG();
    }
}

// ---- polling ----

void TForm1::ctbStartClick()
{
    StartReadingData();
}

void TForm1::ctbStopClick()
{
    StopReadingData();
}

void TForm1::StartReadingData()
{
    if (FRecorders)
        FRecorders->owner().StartReadingData();
}

void TForm1::StopReadingData()
{
    if (FRecorders)
        FRecorders->owner().StopReadingData();
}

// ---- the connection dialog ----

void TForm1::OpenConnectPanel()
{
    if (myCP) {
        myCP->raise();
        return;
    }
    SetRecordersEnabled(false);
    myCP = new TConnectPanel(FWindow->clientArea());
    myCP->setObjectName(QStringLiteral("myCP"));
    myCP->raise();
    if (!COMPortList.isEmpty())
        myCP->COMPortList = COMPortList;
    myCP->onClosePanel = [this](QObject*) { CloseConnectPanel(); };
    myCP->onAddAndClose = [this](QObject*) { AddCP(); };
    myCP->onTestRTU = [this](QObject*) { rtuTestCP(); };
    myCP->show();
    myCP->raise();
}

// Closed without adding: a serial line opened only for the test is let go.
void TForm1::CloseConnectPanel()
{
    if (!myCP)
        return;
    if (FRecorders) {
        if (myCP->curRegim() == R_MODBUS_RTU)
            FRecorders->owner().ClearTestmbRTU();
        else if (myCP->curRegim() == R_VELOWORKER_485)
            FRecorders->owner().CloseTestDevice(myCP->curPortNum());
    }
    DestroyConnectPanel();
}

void TForm1::DestroyConnectPanel()
{
    FSerialTest.reset();
    // A serial line opened only for a test (the dialog's mode may have changed since,
    // or another port been tested) would hold its port for the rest of the run.
    if (FRecorders) {
        FRecorders->owner().ClearTestRSsource();
        FRecorders->owner().ClearTestmbRTU();
    }
    // opened from the source selection panel, the lists stay disabled while it is open
    SetRecordersEnabled(!mySourcePanel || mySourcePanel->isHidden());
    delete myCP; // the dialog allows it inside the events it raises
    myCP = nullptr;
}

// The dialog's serial test, on the recorders' line of that port (the core's test of a
// recorder); the answer comes as the recorders' FReciveDeviceInf (SendInfToCP) or
// FReciveError.
void TForm1::rtuTestCP()
{
    FSerialTest.reset();
    if (!myCP || !FRecorders)
        return;
    if (myCP->curRegim() != R_MODBUS_RTU && myCP->curRegim() != R_VELOWORKER_485)
        return;
    velomark::remote::RecorderAddress address;
    address.kind = myCP->curRegim();
    address.portNum = myCP->curPortNum();
    address.baud = myCP->curBaundRate();
    address.address = myCP->curDevAddress();
    // the owner's answers reach the test on this thread already (through the window's recorders)
    FSerialTest = std::make_unique<velomark::remote::RecorderTest>(
        &FRecorders->owner(), [](std::function<void()> call) { call(); });
    FSerialTest->onPassed = [this] {
        const velomark::remote::RecorderAddress& a = FSerialTest->address();
        myCP->setcurDeviceInf(FSerialTest->deviceInf());
        LogInfo(kUnit, QStringLiteral("SendInfToCP"),
            QStringLiteral("Test RTU connection was done: COM") + QString::number(a.portNum)
                + QStringLiteral(", BoundRate = ") + baud_rate_text(a.baud) + QStringLiteral(", Dev_Addr = ")
                + QString::number(a.address));
        myCP->TestTF(true);
    };
    FSerialTest->onFailed = [this](velomark::remote::RecorderTest::Failure why, const QString& detail) {
        const velomark::remote::RecorderAddress& a = FSerialTest->address();
        if (why == velomark::remote::RecorderTest::Failure::PortNotOpened) {
            myCP->setgErrorMsg(QStringLiteral("Ошибка при открытии порта COM") + QString::number(a.portNum));
            if (a.kind == R_VELOWORKER_485)
                LogError(kUnit, QStringLiteral("rtuTestCP"),
                    QStringLiteral("Failed to open port: COM") + QString::number(a.portNum)
                        + QStringLiteral(", BoundRate = ") + baud_rate_text(a.baud) + QStringLiteral(", Dev_Addr = ")
                        + QString::number(a.address));
        } else {
            myCP->setgErrorMsg(detail);
        }
        myCP->TestTF(false);
    };
    FSerialTest->start(address);
}

bool TForm1::SerialTestWaiting() const
{
    return FSerialTest && FSerialTest->running() && myCP && FRecorders && myCP->testRunning()
        && (myCP->curRegim() == R_VELOWORKER_485 || myCP->curRegim() == R_MODBUS_RTU);
}

// The test slot reports after each of its replies (the serial number, then the
// settings); the test takes what it waits for. A test the operator left (another mode,
// another test begun) is over.
void TForm1::SendInfToCP()
{
    if (!FSerialTest)
        return;
    if (!SerialTestWaiting()) {
        FSerialTest.reset();
        return;
    }
    FSerialTest->ownerAnswered(FRecorders->FDeviceInf());
}

void TForm1::ReciveErrorToCP()
{
    if (!FSerialTest)
        return;
    if (!SerialTestWaiting()) {
        FSerialTest.reset();
        return;
    }
    FSerialTest->ownerFailed(FRecorders->FExceptionMsg());
}

// "Подключить": the tested recorder registered with the recorders under the next
// number, put on both device lists, and the dialog closed.
void TForm1::AddCP()
{
    if (!myCP || !FRecorders || !LayoutRecorderFits())
        return; // beyond the bound the operator is told so, and the dialog stays
    const QString serial = myCP->curDeviceInf().Serial.text();
    std::int16_t id = 0;
    switch (myCP->curRegim()) {
    case R_MODBUS_TCP:
        id = FRecorders->owner().AddmbSource(myCP->curHost(), myCP->curPort(), myCP->curPeriod(), serial);
        break;
    case R_MODBUS_RTU:
        id = FRecorders->owner().SavembSourceRTU(myCP->curPortNum(), myCP->curPeriod(), serial);
        break;
    case R_VELOWORKER_TCP:
        id = FRecorders->owner().AddtcpSource(myCP->curHost(), myCP->curPort(), myCP->curPeriod(), serial);
        LogInfo(kUnit, QStringLiteral("AddCP"), QStringLiteral("Add tcp connection"));
        break;
    case R_VELOWORKER_485:
        id = FRecorders->owner().SaversSource(myCP->curPortNum(), myCP->curPeriod(), serial);
        LogInfo(kUnit, QStringLiteral("AddCP"), QStringLiteral("Add rs485 connection"));
        break;
    default:
        break;
    }
    // A recorder that could not be registered (gone since its test) gets no number and
    // no entry: an entry under the last device's number would show that one's values.
    if (id > 0) {
        ListRecorder(id);
        LayoutRecorderAdded(id);
    } else
        LogError(kUnit, QStringLiteral("AddCP"), QStringLiteral("Failed to add device: ") + serial);
    DestroyConnectPanel();
    if (tempSender)
        ShowSourcePanelAgain();
}

// A child panel of the live area was choosing its sources when the dialog opened: the
// source selection panel comes back for it, the new recorder on its list.
void TForm1::ShowSourcePanelAgain()
{
    // Opened afresh for the waiting child panel: its current selection on every list,
    // the new recorder's grids among them.
    ShowSourcePanel(tempSender);
}
