// The main controller's live area: design mode on ctb2 (down while the operator lays
// out the child panels, up to watch the values), the live area kept still while the
// window is dragged, and the source selection panel for one child panel.

#include "app/form1.h"

#include "app/main_window.h"
#include "app/window_recorders.h"
#include "foundation/log.h"
#include "live/base_panel.h"
#include "live/child_panel.h"
#include "live/source_panel.h"

#include <QAction>

namespace {

const QString kUnit = QStringLiteral("Unit1");

} // namespace

// The program starts in design mode with ctb2 down; ctb2 is the operator's way out of
// it and back.
void TForm1::AttachLiveArea()
{
    if (!myBP)
        return;
    myBP->FonSourceShow = [this](QObject*, TChildPanel* panel) { ShowSourcePanel(panel); };
    if (FRecorders)
        FRecorders->feedLiveArea(myBP);
    if (mySourcePanel)
        mySourcePanel->FonSaveSource = [this](QObject*) { SaveSource(); };
    FWindow->ctb2->setEnabled(true);
    SetLiveDesignMode(true);
}

void TForm1::SetLiveDesignMode(bool on)
{
    FWindow->ctb2->setChecked(on);
    if (myBP)
        myBP->SetDesignMode(on);
}

void TForm1::ctb2Click()
{
    DesignModeOn(FWindow->ctb2->isChecked());
}

void TForm1::DesignModeOn(bool down)
{
    if (!myBP)
        return;
    myBP->SetDesignMode(down);
    LogInfo(kUnit, QStringLiteral("TForm1.DesignModeOn"),
        down ? QStringLiteral("Design Mode = TRUE") : QStringLiteral("Design Mode = FALSE"));
}

void TForm1::LiveStartMoveSize()
{
    if (myBP)
        myBP->FRePaintTF = false;
}

void TForm1::LiveEndMoveSize()
{
    if (!myBP)
        return;
    myBP->FRePaintTF = true;
    myBP->UpDateSize();
}

void TForm1::ShowSourcePanel(TChildPanel* panel)
{
    if (!mySourcePanel || !panel)
        return;
    SetRecordersEnabled(false);
    tempSender = panel;
    mySourcePanel->SetTypeOfSG();
    mySourcePanel->AssignListOfSource(panel->SourceString());
    mySourcePanel->show();
    mySourcePanel->raise();
}

void TForm1::SaveSource()
{
    if (tempSender && mySourcePanel) {
        TChildPanel* panel = tempSender;
        if (!LayoutSourcesFit(panel, mySourcePanel->FSourceList))
            return; // told in a message: the selection panel stays open to choose fewer
        panel->AddSource(mySourcePanel->FSourceList);
        // The new channels show their own recorder's names and units at once.
        if (myBP && !panel->FUChan.empty()) {
            for (TChanInf& c : panel->FUChan)
                c.ChanSettings = myBP->ChannelSettingsOf(c.DeviceID)[std::size_t(c.ChanID)];
            panel->CreateVidgets();
        }
    }
    CloseSourcePanel();
}
