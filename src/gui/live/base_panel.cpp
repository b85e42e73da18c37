// Values reach the live area on the UI thread, in the order the sources delivered them.
// A value only changes a widget's text or state and marks it for painting: a burst of
// values paints each widget once in the next frame, a hidden widget not at all, and in
// design mode the sources' values stop before they are handed over (FonDesignMode).

#include "live/base_panel.h"

#include "live/child_layout.h"
#include "live/child_panel.h"
#include "live/live_layout_panels.h"

#include <QResizeEvent>

using velomark::live::ChildPlace;

namespace {

std::vector<ChildPlace> placesOf(const std::vector<TChildPanel*>& panels)
{
    std::vector<ChildPlace> places;
    places.reserve(panels.size());
    for (const TChildPanel* p : panels)
        places.push_back(ChildPlace { p->FposPanel, p->FMoveSide, p->geometry() });
    return places;
}

} // namespace

TBasePanel::TBasePanel(QWidget* AOwner)
    : QWidget(AOwner)
{
    setObjectName(QStringLiteral("BasePanel"));
    setAutoFillBackground(true); // a plain panel without a caption
    FRePaintTF = true;
    TChildPanel* first = NewChildPanel();
    first->setGeometry(0, 0, width(), height());
    FDesignModeTF = false;
}

TBasePanel::~TBasePanel()
{
    // The tester's report is written by the owner of the sources when it goes; the child
    // panels go now, before any source.
    for (TChildPanel* p : ChPanel)
        delete p;
    ChPanel.clear();
}

TChildPanel* TBasePanel::NewChildPanel()
{
    auto* p = new TChildPanel(this);
    p->FpanelID = std::int16_t(ChPanel.size());
    p->FonCutPanel = [this](TChildPanel* sender) { CutPanel(sender); };
    p->FonSizePanel = [this](TChildPanel* sender) { SizePanel(sender); };
    p->FonSourcePanel = [this](TChildPanel* sender) {
        if (FonSourceShow)
            FonSourceShow(this, sender);
    };
    p->setDesignMode(FDesignModeTF);
    ChPanel.push_back(p);
    p->show();
    return p;
}

void TBasePanel::CutPanel(TChildPanel* panel)
{
    if (ChPanel.size() >= std::size_t(velomark::live::kLayoutMaxPanels)) {
        velomark::live::showLayoutLimit(this, velomark::live::panelLimitText());
        return;
    }
    std::vector<ChildPlace> places = placesOf(ChPanel);
    const int n = velomark::live::splitChildKeepingTiles(
        places, panel->FpanelID, velomark::live::CutDirection(panel->FCutDirection), width(), height());
    if (n < 0) {
        velomark::live::showLayoutLimit(this, velomark::live::splitTooSmallText());
        return;
    }
    NewChildPanel();
    for (std::size_t i = 0; i < ChPanel.size(); ++i) {
        TChildPanel* p = ChPanel[i];
        p->FposPanel = places[i].pos;
        p->FMoveSide = places[i].move;
        p->setGeometry(places[i].rect);
        p->setDesignMode(p->FDesignModeTF); // its bands follow its movable edges
    }
}

void TBasePanel::SizePanel(TChildPanel* panel)
{
    std::vector<ChildPlace> places = placesOf(ChPanel);
    // The shares follow the drag only as far as the panels still tile the area.
    velomark::live::dragShares(places, panel->FpanelID, panel->FposPanel, width(), height());
    panel->FposPanel = places[std::size_t(panel->FpanelID)].pos;
    UpDateSize();
}

void TBasePanel::UpDateSize()
{
    std::vector<ChildPlace> places = placesOf(ChPanel);
    velomark::live::layoutChildren(places, width(), height());
    for (std::size_t i = 0; i < ChPanel.size(); ++i) {
        TChildPanel* p = ChPanel[i];
        if (p->geometry() == places[i].rect)
            p->ShowVidgets(); // a panel whose size changed arranges itself
        else
            p->setGeometry(places[i].rect);
    }
}

void TBasePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (FRePaintTF)
        UpDateSize();
}

void TBasePanel::SetDesignMode(bool Mode)
{
    FDesignModeTF = Mode;
    if (FonDesignMode)
        FonDesignMode(Mode);
    for (TChildPanel* p : ChPanel)
        p->setDesignMode(Mode);
    if (!Mode) {
        CreateChildVidgets();
        for (TChildPanel* p : ChPanel)
            p->SetWorkColor();
    }
}

TChannelSettingsArray TBasePanel::ChannelSettingsOf(std::int16_t deviceID) const
{
    return FChannelSettingsOf ? FChannelSettingsOf(deviceID) : TChannelSettingsArray {};
}

void TBasePanel::CreateChildVidgets()
{
    for (TChildPanel* p : ChPanel) {
        std::int16_t cachedID = 0;
        TChannelSettingsArray cached {};
        for (TChanInf& c : p->FUChan) {
            if (c.DeviceID != cachedID) {
                cachedID = c.DeviceID;
                cached = ChannelSettingsOf(c.DeviceID);
            }
            if (c.ChanID >= 0 && c.ChanID < velomark::device::kChannelCount)
                c.ChanSettings = cached[std::size_t(c.ChanID)];
        }
        p->CreateVidgets();
    }
}

void TBasePanel::DestroyChildVidgets()
{
    for (TChildPanel* p : ChPanel)
        p->DestroyVidgets();
}

void TBasePanel::ShowChildVidgets()
{
    for (TChildPanel* p : ChPanel)
        p->ShowVidgets();
}

void TBasePanel::ShowValues(const velomark::device::DeviceValues& values)
{
    if (FDesignModeTF)
        return; // values posted before design mode came on
    for (TChildPanel* p : ChPanel)
        p->ShowValues(values);
}
