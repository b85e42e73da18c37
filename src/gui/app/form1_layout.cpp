// The saved screen: on close the recorders added and the live area's panels are written
// to "settings/live_layout.ini"; at start the panels come back and the recorders are
// tested and added again, one after another, through the connection dialog's own "Тест"
// and "Подключить". A panel's sources follow each recorder by its serial number, so a
// recorder that does not answer never lends its device number to another one's
// channels; its sources wait, unseen, and are written back on close.

#include "app/form1.h"

#include "app/main_window.h"
#include "device/source_owner.h"
#include "dialogs/connect_panel.h"
#include "foundation/log.h"
#include "live/base_panel.h"
#include "live/child_panel.h"
#include "live/live_layout_file.h"
#include "live/live_layout_panels.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

using velomark::live::LayoutRead;
using velomark::live::LiveLayout;
using velomark::live::RecorderRoster;
using velomark::live::SavedPanel;
using velomark::live::SavedRecorder;
using velomark::live::SavedSource;

namespace {

const QString kUnit = QStringLiteral("Unit1");

// How long a registered recorder may take to deliver its first values before the
// screen counts as settled without them (a grab does not wait for ever).
constexpr qint64 kFirstValuesGraceMs = 5000;
constexpr int kSettleCheckMs = 100;

QString describe(const SavedRecorder& r)
{
    if (r.ethernet())
        return r.host + QLatin1Char(':') + QString::number(r.port);
    return QStringLiteral("COM%1, address %2").arg(r.portNum).arg(r.address);
}

} // namespace

struct TForm1::LiveLayoutState {
    RecorderRoster roster;
    std::vector<SavedPanel> saved; // the panels as read, sources by serial number
    std::vector<std::vector<SavedSource>> pending; // per panel: sources of absent recorders
    std::size_t next = 0; // the next saved recorder to restore
    bool restoring = false;
    bool restored = false; // every saved recorder was tried
    // registered recorders whose first values are awaited, and until when
    struct Awaited {
        std::int16_t deviceID = 0;
        qint64 deadline = 0;
    };
    std::vector<Awaited> awaited;
    // each device's last values until settled: widgets made again show them at once
    std::vector<velomark::device::DeviceValues> last;
    QElapsedTimer clock;
    QTimer* settleTimer = nullptr;
    bool settled = false;
    std::vector<std::function<void()>> onSettled;
};

TForm1::LiveLayoutState& TForm1::liveLayout()
{
    if (!FLiveLayout) {
        FLiveLayout = std::make_shared<LiveLayoutState>();
        FLiveLayout->clock.start();
    }
    return *FLiveLayout;
}

void TForm1::LoadLiveLayout(bool workingMode)
{
    if (!myBP)
        return;
    LiveLayoutState& st = liveLayout();
    const QString path = velomark::live::liveLayoutPath();
    LayoutRead read = velomark::live::readLiveLayoutFile(path);
    switch (read.status) {
    case LayoutRead::Missing:
        LogInfo(kUnit, QStringLiteral("LoadLiveLayout"), QStringLiteral("No saved live layout: ") + path);
        break;
    case LayoutRead::Damaged:
        LogError(kUnit, QStringLiteral("LoadLiveLayout"),
            QStringLiteral("Saved live layout not used: ") + path + QStringLiteral(": ") + read.error
                + (read.keptAs.isEmpty() ? QString() : QStringLiteral("; kept as ") + read.keptAs));
        break;
    case LayoutRead::Loaded:
        if (!velomark::live::savedPanelsTile(read.layout.panels)) {
            const QString bad = path + QStringLiteral(".bad");
            QFile::remove(bad);
            const bool kept = QFile::rename(path, bad);
            LogError(kUnit, QStringLiteral("LoadLiveLayout"),
                QStringLiteral("Saved live layout not used: ") + path
                    + QStringLiteral(": its panels do not tile the live area")
                    + (kept ? QStringLiteral("; kept as ") + bad : QString()));
            read.layout.panels = velomark::live::defaultLiveLayout().panels;
        }
        LogInfo(kUnit, QStringLiteral("LoadLiveLayout"),
            QStringLiteral("Saved live layout: %1 recorders, %2 panels from %3")
                .arg(read.layout.recorders.size())
                .arg(read.layout.panels.size())
                .arg(path));
        break;
    }
    const LiveLayout& layout = read.layout;

    // The panels, then the mode: leaving design mode makes the widgets of them all.
    while (static_cast<std::size_t>(myBP->FCountChPanel()) < layout.panels.size())
        myBP->NewChildPanel();
    for (std::size_t i = 0; i < layout.panels.size(); ++i)
        velomark::live::applySavedPanel(*myBP->ChPanel[i], layout.panels[i]);
    myBP->UpDateSize();
    st.saved = layout.panels;
    st.pending.assign(layout.panels.size(), {});
    for (std::size_t i = 0; i < layout.panels.size(); ++i)
        st.pending[i] = layout.panels[i].sources;
    SetLiveDesignMode(workingMode ? false : layout.designMode);

    // Values of the recorders: a recorder that delivers is no longer awaited.
    auto previous = myBP->FonNewValues;
    myBP->FonNewValues = [this, previous](QObject* sender, const velomark::device::DeviceValues& v) {
        LiveValuesArrived(v);
        if (previous)
            previous(sender, v);
    };
    st.settleTimer = new QTimer(this);
    connect(st.settleTimer, &QTimer::timeout, this, [this] { CheckLiveSettled(); });
    st.settleTimer->start(kSettleCheckMs);

    st.roster = RecorderRoster(layout.recorders);
    st.restoring = true;
    RestoreNextRecorder();
}

void TForm1::SetLiveDesignMode(bool design)
{
    if (!myBP)
        return;
    myBP->SetDesignMode(design);
    if (FWindow && FWindow->ctb2 && FWindow->ctb2->isCheckable())
        FWindow->ctb2->setChecked(design);
}

// One saved recorder after another: "Тест", and once it answered, "Подключить".
void TForm1::RestoreNextRecorder()
{
    LiveLayoutState& st = liveLayout();
    const auto& entries = st.roster.entries();
    while (st.next < entries.size()) {
        const std::size_t index = st.next++;
        const SavedRecorder r = entries[index].recorder;
        if (entries[index].deviceID > 0)
            continue;
        if (r.kind != R_VELOWORKER_TCP && r.kind != R_VELOWORKER_485) {
            // The connection dialog offers neither Modbus kind; such a recorder in a
            // file written by hand stays in it, not added.
            LogWarning(kUnit, QStringLiteral("RestoreRecorder"),
                QStringLiteral("Recorder not restored (the connection dialog does not add this kind): ") + describe(r));
            continue;
        }
        OpenConnectPanel();
        if (!myCP) {
            LogError(kUnit, QStringLiteral("RestoreRecorder"), QStringLiteral("Recorder not restored: ") + describe(r));
            continue;
        }
        const auto done = [this, index, r](bool added) {
            // after "Подключить" returned, or with the failure shown in the dialog
            QTimer::singleShot(0, this, [this, index, r, added] { RecorderRestored(index, r, added); });
        };
        if (r.ethernet())
            myCP->ConnectEthernet(r.host, r.port, r.period, done);
        else
            myCP->ConnectSerial(QStringLiteral("COM%1").arg(r.portNum), r.address, r.baudRate, r.period, done);
        return;
    }
    st.restoring = false;
    st.restored = true;
    CheckLiveSettled();
}

void TForm1::RecorderRestored(std::size_t index, const SavedRecorder& r, bool added)
{
    LiveLayoutState& st = liveLayout();
    if (!added) {
        LogWarning(kUnit, QStringLiteral("RestoreRecorder"),
            QStringLiteral("Recorder not restored: ") + describe(r)
                + (myCP ? QStringLiteral(" (") + myCP->gErrorMsg() + QLatin1Char(')') : QString()));
        if (myCP)
            myCP->DoClosePanel();
    } else if (index < st.roster.entries().size() && st.roster.entries()[index].deviceID == 0 && myBP
        && myBP->FcountOfAllDevice() > 0) {
        // Registered but not seen by LayoutRecorderAdded (the dialog's add runs it): the
        // newest device is this one.
        const TDeviceID& d = myBP->AllDevice().back();
        st.roster.markPresent(static_cast<int>(index), d.deviceID, d.Serial.text());
    }
    ApplyRestoredSources();
    RestoreNextRecorder();
}

// The connection dialog registered recorder `deviceID` (restoring or by the operator).
void TForm1::LayoutRecorderAdded(std::int16_t deviceID)
{
    if (!myCP || !myBP || deviceID <= 0 || deviceID > myBP->FcountOfAllDevice())
        return;
    LiveLayoutState& st = liveLayout();
    SavedRecorder r;
    r.kind = myCP->curRegim();
    r.host = myCP->curHost();
    r.port = myCP->curPort();
    r.portNum = myCP->curPortNum();
    r.address = myCP->curDevAddress();
    r.baudRate = myCP->curBaundRate();
    r.period = myCP->curPeriod();
    r.serial = myBP->AllDevice().at(static_cast<std::size_t>(deviceID - 1)).Serial.text();
    st.roster.added(r, deviceID);
    if (!st.settled)
        st.awaited.push_back({ deviceID, st.clock.elapsed() + std::max<qint64>(3 * r.period, kFirstValuesGraceMs) });
    // A recorder that was absent at start and is back: its waiting sources come back too.
    if (!st.restoring)
        ApplyRestoredSources();
}

// Every panel shows the sources of the recorders present, in their saved order; the
// others stay pending.
void TForm1::ApplyRestoredSources()
{
    LiveLayoutState& st = liveLayout();
    if (!myBP)
        return;
    const std::vector<velomark::live::PresentRecorder> present = st.roster.present();
    bool changed = false;
    for (std::size_t i = 0; i < st.pending.size() && i < myBP->ChPanel.size(); ++i) {
        if (st.pending[i].empty())
            continue;
        TChildPanel* panel = myBP->ChPanel[i];
        const velomark::live::ResolvedSources now = velomark::live::resolveSources(st.pending[i], present);
        if (now.pending.size() == st.pending[i].size())
            continue;
        st.pending[i] = now.pending;
        if (st.restoring && i < st.saved.size()) {
            // still as saved: the saved order, whichever recorder answered first
            panel->AddSource(velomark::live::resolveSources(st.saved[i].sources, present).selection);
        } else {
            // the operator may have chosen since: what the panel shows, then what is back
            panel->AddSource(panel->SourceString() + now.selection.mid(1));
        }
        changed = true;
    }
    if (changed)
        RemakeLiveWidgets();
}

void TForm1::LiveValuesArrived(const velomark::device::DeviceValues& v)
{
    LiveLayoutState& st = liveLayout();
    if (st.settled)
        return;
    const auto known = std::find_if(st.last.begin(), st.last.end(),
        [&v](const velomark::device::DeviceValues& l) { return l.deviceID == v.deviceID; });
    if (known == st.last.end())
        st.last.push_back(v);
    else
        *known = v;
    // A TCP source raises its values after every reply, the state and settings replies
    // before the first values reply included, when its values are still all zero; a
    // recorder's real channels are never all exactly zero (an unused one reads as a
    // failed measurement), so such a set does not count as its first values.
    if (std::all_of(v.values.gChanValue.begin(), v.values.gChanValue.end(), [](double x) { return x == 0.0; }))
        return;
    auto& a = st.awaited;
    const auto it = std::find_if(
        a.begin(), a.end(), [&v](const LiveLayoutState::Awaited& w) { return w.deviceID == v.deviceID; });
    if (it == a.end())
        return;
    a.erase(it);
    // The first values: the recorder's channel settings have come by now, so the
    // indicators are made again with its names and scales.
    RemakeLiveWidgets();
    CheckLiveSettled();
}

// Widgets made again with each channel's own settings, showing every recorder's last
// values at once rather than blanks until its next poll.
void TForm1::RemakeLiveWidgets()
{
    LiveLayoutState& st = liveLayout();
    if (!myBP || myBP->FDesignModeTF)
        return;
    myBP->CreateChildVidgets();
    for (TChildPanel* p : myBP->ChPanel) {
        for (const velomark::device::DeviceValues& l : st.last)
            p->ShowValues(l);
    }
}

void TForm1::CheckLiveSettled()
{
    LiveLayoutState& st = liveLayout();
    if (st.settled || !st.restored || myCP)
        return;
    const qint64 now = st.clock.elapsed();
    // in design mode no values reach the panels: nothing to wait for
    const bool design = !myBP || myBP->FDesignModeTF;
    for (const LiveLayoutState::Awaited& w : st.awaited) {
        if (!design && now < w.deadline)
            return;
    }
    st.settled = true;
    st.awaited.clear();
    st.last.clear();
    if (st.settleTimer)
        st.settleTimer->stop();
    const auto callbacks = std::move(st.onSettled);
    st.onSettled.clear();
    for (const auto& fn : callbacks)
        fn();
}

void TForm1::WhenLiveSettled(std::function<void()> fn)
{
    LiveLayoutState& st = liveLayout();
    if (st.settled) {
        fn();
        return;
    }
    st.onSettled.push_back(std::move(fn));
    if (!st.settleTimer) { // nothing was restored: only what was added since is awaited
        st.restored = true;
        st.settleTimer = new QTimer(this);
        connect(st.settleTimer, &QTimer::timeout, this, [this] { CheckLiveSettled(); });
        st.settleTimer->start(kSettleCheckMs);
    }
}

bool TForm1::LiveSettled() const
{
    return FLiveLayout && FLiveLayout->settled;
}

void TForm1::SaveLiveLayout()
{
    if (!myBP)
        return;
    LiveLayoutState& st = liveLayout();
    LiveLayout layout;
    layout.designMode = myBP->FDesignModeTF;
    layout.recorders = st.roster.toSave();
    const std::vector<velomark::live::PresentRecorder> present = st.roster.present();
    for (std::size_t i = 0; i < myBP->ChPanel.size(); ++i) {
        static const std::vector<SavedSource> none;
        layout.panels.push_back(
            velomark::live::savedPanelOf(*myBP->ChPanel[i], present, i < st.pending.size() ? st.pending[i] : none));
    }
    const QString path = velomark::live::liveLayoutPath();
    QString error;
    if (velomark::live::writeLiveLayoutFile(path, layout, &error))
        LogInfo(kUnit, QStringLiteral("SaveLiveLayout"), QStringLiteral("Live layout saved: ") + path);
    else
        LogError(kUnit, QStringLiteral("SaveLiveLayout"),
            QStringLiteral("failed to save live layout: ") + path + QStringLiteral(": ") + error);
}
