// The saved screen: on close the recorders added and the live area's panels are written
// to "settings/live_layout.ini"; at start the panels come back and the recorders are
// tested and added again, one after another, through the connection dialog's own "Тест"
// and "Подключить". A panel's sources follow each recorder by its serial number, so a
// recorder that does not answer never lends its device number to another one's
// channels; its sources wait, unseen, and are written back on close.

#include "app/form1.h"

#include "app/startup/program_options.h"
#include "app/startup/recorder_connector.h"
#include "device/source_owner.h"
#include "dialogs/connect_panel.h"
#include "foundation/log.h"
#include "foundation/text_format.h"
#include "live/base_panel.h"
#include "live/child_panel.h"
#include "live/live_layout_file.h"
#include "live/live_layout_panels.h"

#include <QElapsedTimer>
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
    bool restoring = false; // the saved recorders are being tested and added
    bool restored = false; // every saved recorder was tried
    // registered recorders whose first values are awaited, and until when
    struct Awaited {
        std::int16_t deviceID = 0;
        qint64 deadline = 0;
    };
    std::vector<Awaited> awaited;
    // each device's last values: widgets made again show them at once
    std::vector<velomark::device::DeviceValues> last;
    QElapsedTimer clock;
    QTimer* settleTimer = nullptr;
    std::vector<std::function<void()>> onSettled;
    QList<velomark::ConnectRequest> restoring_requests; // the saved recorders, as tried
};

TForm1::LiveLayoutState& TForm1::liveLayout()
{
    if (!FLiveLayout) {
        FLiveLayout = std::make_shared<LiveLayoutState>();
        FLiveLayout->clock.start();
    }
    return *FLiveLayout;
}

void TForm1::LoadLiveLayout(bool workingMode, std::function<void()> restored)
{
    LiveLayoutState& st = liveLayout();
    if (!myBP) {
        st.restored = true;
        if (restored)
            restored();
        return;
    }
    const QString path = velomark::live::liveLayoutPath();
    LayoutRead read = velomark::live::readLiveLayoutFile(path);
    const auto keptAs
        = [](const QString& bad) { return bad.isEmpty() ? QString() : QStringLiteral("; kept as ") + bad; };
    switch (read.status) {
    case LayoutRead::Missing:
        LogInfo(kUnit, QStringLiteral("LoadLiveLayout"), QStringLiteral("No saved live layout: ") + path);
        break;
    case LayoutRead::Damaged:
        // What is sound in it is used: every recorder that can be read, the panels
        // repaired (or one panel when they cannot be).
        LogError(kUnit, QStringLiteral("LoadLiveLayout"),
            (read.layout == velomark::live::defaultLiveLayout() ? QStringLiteral("Saved live layout not used: ")
                                                                : QStringLiteral("Saved live layout partly used: "))
                + path + QStringLiteral(": ") + read.error + keptAs(read.keptAs));
        break;
    case LayoutRead::Loaded:
        break;
    }
    if (read.status != LayoutRead::Missing && !velomark::live::savedPanelsTile(read.layout.panels)) {
        // only the panels are replaced: the recorders stay
        const QString bad = read.status == LayoutRead::Loaded ? velomark::live::keepDamagedCopy(path) : read.keptAs;
        LogError(kUnit, QStringLiteral("LoadLiveLayout"),
            QStringLiteral("Saved live layout: ") + path
                + QStringLiteral(": its panels do not tile the live area, one panel is shown instead") + keptAs(bad));
        read.layout.panels = velomark::live::defaultLiveLayout().panels;
    }
    if (read.status != LayoutRead::Missing)
        LogInfo(kUnit, QStringLiteral("LoadLiveLayout"),
            QStringLiteral("Saved live layout: %1 recorders, %2 panels from %3")
                .arg(read.layout.recorders.size())
                .arg(read.layout.panels.size())
                .arg(path));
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
    auto previous = FRecorders->FonNewValues;
    FRecorders->FonNewValues = [this, previous](QObject* sender, const velomark::device::DeviceValues& v) {
        LiveValuesArrived(v);
        if (previous)
            previous(sender, v);
    };

    // The saved recorders, tested and added one after another as the operator adds one
    // (the dialog's "Тест", then "Подключить"); each one added is taken in by
    // LayoutRecorderAdded, its waiting sources shown.
    st.roster = RecorderRoster(layout.recorders);
    QList<velomark::ConnectRequest> requests;
    for (const SavedRecorder& r : layout.recorders) {
        if (r.kind != R_VELOWORKER_TCP && r.kind != R_VELOWORKER_485) {
            // The connection dialog offers neither Modbus kind; such a recorder in a
            // file written by hand stays in the file, not added.
            LogWarning(kUnit, QStringLiteral("RestoreRecorder"),
                QStringLiteral("Recorder not restored (the connection dialog does not add this kind): ") + describe(r));
            continue;
        }
        velomark::ConnectRequest c;
        c.serial = !r.ethernet();
        c.host = r.host;
        c.port = r.port;
        c.serialPort = QStringLiteral("COM%1").arg(r.portNum);
        c.address = r.address;
        c.baudRate = baud_rate_text(r.baudRate).toInt();
        c.period = r.period;
        requests << c;
    }
    st.restoring_requests = requests;
    const auto finished = [this, restored] {
        LiveLayoutState& s = liveLayout();
        s.restoring = false;
        s.restored = true;
        if (restored)
            restored();
        CheckLiveSettled();
    };
    if (requests.isEmpty()) {
        finished();
        return;
    }
    st.restoring = true;
    auto connector = std::make_shared<velomark::RecorderConnector*>(nullptr);
    *connector = new velomark::RecorderConnector(*this, requests, [this, connector, finished] {
        for (const QString& failure : (*connector)->failures())
            LogWarning(kUnit, QStringLiteral("RestoreRecorder"), QStringLiteral("Recorder not restored: ") + failure);
        if (myCP)
            myCP->DoClosePanel(); // the last failure stays in the log, not on the screen
        (*connector)->deleteLater();
        finished();
    });
    (*connector)->start();
}

QList<velomark::ConnectRequest> TForm1::WithoutSavedRecorders(const QList<velomark::ConnectRequest>& requests)
{
    const QList<velomark::ConnectRequest>& saved = liveLayout().restoring_requests;
    auto same = [](const velomark::ConnectRequest& a, const velomark::ConnectRequest& b) {
        if (a.serial != b.serial)
            return false;
        return a.serial ? a.serialPort == b.serialPort && a.address == b.address : a.host == b.host && a.port == b.port;
    };
    QList<velomark::ConnectRequest> left;
    for (const velomark::ConnectRequest& r : requests) {
        if (std::none_of(saved.begin(), saved.end(), [&](const velomark::ConnectRequest& s) { return same(r, s); }))
            left << r;
    }
    return left;
}

namespace {

// The recorder the connection dialog holds, as the saved screen keeps it.
SavedRecorder dialogRecorder(const TConnectPanel& cp)
{
    SavedRecorder r;
    r.kind = cp.curRegim();
    r.host = cp.curHost();
    r.port = cp.curPort();
    r.portNum = cp.curPortNum();
    r.address = cp.curDevAddress();
    r.baudRate = cp.curBaundRate();
    r.period = cp.curPeriod();
    return r;
}

} // namespace

bool TForm1::LayoutRecorderFits()
{
    if (!myCP || liveLayout().roster.fits(dialogRecorder(*myCP)))
        return true;
    velomark::live::showLayoutLimit(myCP, velomark::live::recorderLimitText());
    return false;
}

bool TForm1::LayoutSourcesFit(const TChildPanel* panel, const QString& selection)
{
    if (!myBP)
        return true;
    LiveLayoutState& st = liveLayout();
    // what each panel will save: what it shows and its sources of absent recorders
    std::vector<int> counts;
    for (std::size_t i = 0; i < myBP->ChPanel.size(); ++i) {
        const TChildPanel* p = myBP->ChPanel[i];
        const int pending = i < st.pending.size() ? static_cast<int>(st.pending[i].size()) : 0;
        counts.push_back(pending + velomark::live::selectionCount(p == panel ? selection : p->SourceString()));
    }
    if (velomark::live::sourceCountsFit(counts))
        return true;
    velomark::live::showLayoutLimit(myBP, velomark::live::sourceLimitText());
    return false;
}

// The connection dialog registered recorder `deviceID` (restoring or by the operator).
void TForm1::LayoutRecorderAdded(std::int16_t deviceID)
{
    if (!myCP || !FRecorders || deviceID <= 0 || deviceID > FRecorders->owner().FcountOfAllDevice())
        return;
    LiveLayoutState& st = liveLayout();
    SavedRecorder r = dialogRecorder(*myCP);
    r.serial = FRecorders->owner().AllDevice().at(static_cast<std::size_t>(deviceID - 1)).Serial.text();
    st.roster.added(r, deviceID);
    st.awaited.push_back({ deviceID, st.clock.elapsed() + std::max<qint64>(3 * r.period, kFirstValuesGraceMs) });
    // Its waiting sources come back (restoring, or a recorder absent at start added again).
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
    // The first values: the recorder's channel settings have come by now. Widgets made
    // before they came (a panel restored at start) are made again with its names and
    // scales; panels that have them already keep their widgets (and a chart its trace).
    bool unset = false;
    for (const TChildPanel* p : myBP ? myBP->ChPanel : std::vector<TChildPanel*> {}) {
        for (const TChanInf& c : p->FUChan)
            unset |= c.DeviceID == v.deviceID && c.ChanSettings == TChannel_settings {};
    }
    if (unset)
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
    if (st.onSettled.empty() || !st.restored)
        return;
    const qint64 now = st.clock.elapsed();
    // in design mode no values reach the panels: nothing to wait for
    const bool design = !myBP || myBP->FDesignModeTF;
    for (const LiveLayoutState::Awaited& w : st.awaited) {
        if (!design && now < w.deadline)
            return;
    }
    st.awaited.clear();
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
    st.onSettled.push_back(std::move(fn));
    if (!st.settleTimer) {
        st.settleTimer = new QTimer(this);
        connect(st.settleTimer, &QTimer::timeout, this, [this] { CheckLiveSettled(); });
    }
    st.settleTimer->start(kSettleCheckMs);
    CheckLiveSettled();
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
