// The main controller's recorders: the device list on the left with its splitter, the
// base panel that owns every recorder source filling the rest of the client area, the
// source selection panel, the serial ports, the connection dialog, and polling.

#include "app/form1.h"

#include "app/main_window.h"
#include "foundation/home.h"
#include "foundation/log.h"
#include "live/base_panel.h"
#include "live/device_list.h"
#include "live/source_panel.h"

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

void TForm1::CreateCOMPortList()
{
    COMPortList.clear();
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
    if (!myBP || deviceID <= 0 || deviceID > myBP->FcountOfAllDevice())
        return;
    const velomark::live::RecorderEntry entry
        = velomark::live::recorderEntry(myBP->AllDevice().at(std::size_t(deviceID - 1)));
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
    if (myBP)
        myBP->StartReadingData();
}

void TForm1::StopReadingData()
{
    if (myBP)
        myBP->StopReadingData();
}

// ---- the connection dialog ----

void TForm1::OpenConnectPanel() { }
