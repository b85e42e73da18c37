// The main controller's recorders: the device list on the left with its splitter, the
// base panel that owns every recorder source filling the rest of the client area, the
// source selection panel, the serial ports, the connection dialog, and polling.

#include "app/form1.h"

#include "app/main_window.h"
#include "foundation/log.h"
#include "live/base_panel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QSplitter>

namespace {

const QString kUnit = QStringLiteral("Unit1");

// The device list's width at start-up.
constexpr int kDeviceListWidth = 250;

} // namespace

// The device list on the left and the live area filling the rest, with a splitter
// between them that the operator can drag.
void TForm1::CreateDeviceList()
{
    QWidget* area = FWindow->clientArea();
    mySplitter = new QSplitter(Qt::Horizontal, area);
    mySplitter->setObjectName(QStringLiteral("mySplitter"));
    mySplitter->setChildrenCollapsible(false);
    mySplitter->setHandleWidth(3);
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mySplitter);
}

void TForm1::CreateBasePanel()
{
    myBP = new TBasePanel(FWindow->clientArea());
    mySplitter->addWidget(myBP);
    mySplitter->setStretchFactor(mySplitter->indexOf(myBP), 1);
    mySplitter->setSizes({ kDeviceListWidth, velomark::MainWindow::ClientWidth - kDeviceListWidth });
}

void TForm1::CreateSourcePanel() { }

void TForm1::CreateCOMPortList()
{
    COMPortList.clear();
}

// ---- the device list ----

void TForm1::ShowDeviceList(bool visible)
{
    (void)visible;
}

void TForm1::ctb1Click() { }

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
