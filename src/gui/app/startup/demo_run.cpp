/*
 * Runs the demo mode. DemoRecorders starts the simulator twice as child processes and reads each
 * one's first line to learn the loopback port and the pseudo-terminal path. writeDemoFiles runs
 * the same simulator once per missing file to write an archive and a journal, and
 * prepareDemoLayout points a saved screen's Ethernet entry at this run's port. After the screen is
 * restored, DemoSession connects the simulated recorders still missing, may lay out three panels,
 * and counts the value sets that arrive. Callbacks given to whenShowing are held until every
 * counted recorder has delivered kShowingSets sets, or until kShowingGraceMs has passed.
 */
#include "app/startup/demo_run.h"

#include "app/form1.h"
#include "app/startup/recorder_connector.h"
#include "foundation/helpers.h"
#include "foundation/home.h"
#include "foundation/log.h"
#include "live/base_panel.h"
#include "live/child_layout.h"
#include "live/child_panel.h"
#include "live/live_layout_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace velomark {

namespace {

const QString kUnit = QStringLiteral("Demo");
// This is the total wait for a child's first line, shared by all the retries in firstLine.
constexpr int kStartWaitMs = 20000;
// Each stage of stopping, terminate and then kill, waits this long.
constexpr int kStopWaitMs = 5000;
// Value sets each simulated recorder delivers before the screen counts as showing them
// (a chart draws its first line from its third value).
constexpr int kShowingSets = 6;
// The longest that whenShowing callbacks are held, counted from the moment the session becomes
// ready.
constexpr qint64 kShowingGraceMs = 30000;

// Started so that the system kills it when the program dies, however it dies.
std::unique_ptr<QProcess> startChild(const QString& program, const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    // The child's stderr goes to the program's stderr; stdout stays readable for firstLine.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec. PR_SET_PDEATHSIG makes the kernel send SIGKILL to
    // the child when its parent exits.
    p->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // the program died before the line above
            ::_exit(1);
    });
    // Start failures are not checked here. firstLine then gets no line, and start() reports the
    // failure.
    p->start(program, args);
    return p;
}

// The first line the child prints, without its line end; empty when none came.
QByteArray firstLine(QProcess& p)
{
    // One deadline covers every read, so output arriving in pieces cannot stretch the wait past
    // kStartWaitMs.
    QDeadlineTimer deadline(kStartWaitMs);
    QByteArray line;
    while (!p.canReadLine() && !deadline.hasExpired()) {
        // The wait is clamped to at least 1 ms because waitForReadyRead(-1) would wait without a
        // limit. A false return (timeout or the child gone) ends the loop.
        if (!p.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
    }
    if (p.canReadLine())
        line = p.readLine().trimmed();
    return line;
}

void stopChild(std::unique_ptr<QProcess>& p)
{
    if (!p)
        return;
    // SIGTERM lets the simulator exit on its own, and kill follows only if it is still running.
    // The worst case is about 2 × kStopWaitMs per child.
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(kStopWaitMs)) {
            p->kill();
            p->waitForFinished(kStopWaitMs);
        }
    }
    // The reset makes a second stop() harmless, for example when the destructor runs after fail
    // already stopped both children.
    p.reset();
}

int deviceOf(const velomark::device::TSourceOwner& owner, const QString& serial)
{
    // Returns 0 when no device has the serial; callers test for 0 to mean absent.
    for (const TDeviceID& d : owner.AllDevice()) {
        if (d.Serial.text() == serial)
            return d.deviceID;
    }
    return 0;
}

} // namespace

// ---- the simulators ----

DemoRecorders::~DemoRecorders()
{
    stop();
}

bool DemoRecorders::start(const QString& simulator, QString* error)
{
    // Every failure path stops both children, so a half-started pair never lingers.
    auto fail = [this, error](const QString& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (!QFileInfo(simulator).isExecutable())
        return fail(simulator + QStringLiteral(": the simulator is not there"));
    // Both children share the home folder and the serve subcommand. Port 0 lets the system pick a
    // free port.
    const QStringList common { QStringLiteral("--home"), homeDir(), QStringLiteral("serve"),
        QStringLiteral("--process") };
    FTcp = startChild(simulator,
        common
            + QStringList {
                QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--serial"), kDemoTcpSerial });
    FLine = startChild(
        simulator, common + QStringList { QStringLiteral("--pty"), QStringLiteral("--serial"), kDemoLineSerial });
    // The lines are read in turn, so a slow first child delays the second; each read can take up
    // to kStartWaitMs.
    const QByteArray listen = firstLine(*FTcp);
    const QByteArray pty = firstLine(*FLine);
    if (!listen.startsWith("LISTEN 127.0.0.1:") || (FTcpPort = quint16(listen.mid(17).toUInt())) == 0)
        return fail(QStringLiteral("the simulated Ethernet recorder did not start"));
    if (!pty.startsWith("PTY /"))
        return fail(QStringLiteral("the simulated RS-485 recorder did not start"));
    // mid(4) drops "PTY " and keeps the path from its leading slash.
    FPtyPath = QString::fromLocal8Bit(pty.mid(4));
    // The pseudo-terminal first on the list of serial ports: COM1 in every run, so a
    // saved screen finds it where it was.
    const QByteArray previous = qgetenv("VELOMARK_SERIAL_PORTS");
    // An earlier list is kept after a ':', so the pseudo-terminal only moves to the front: a
    // previous value "A" gives "<pty>:A". An empty previous value adds nothing.
    qputenv("VELOMARK_SERIAL_PORTS", FPtyPath.toLocal8Bit() + (previous.isEmpty() ? QByteArray() : ':' + previous));
    LogInfo(kUnit, QStringLiteral("StartDemo"),
        QStringLiteral("Demo recorder %1 on 127.0.0.1:%2 (pid %3)").arg(kDemoTcpSerial).arg(FTcpPort).arg(tcpPid()));
    LogInfo(kUnit, QStringLiteral("StartDemo"),
        QStringLiteral("Demo recorder %1 on %2 as COM1 (pid %3)").arg(kDemoLineSerial, FPtyPath).arg(linePid()));
    return true;
}

void DemoRecorders::stop()
{
    stopChild(FTcp);
    stopChild(FLine);
}

QList<ConnectRequest> DemoRecorders::requests() const
{
    // Ethernet comes first, then the line. afterRestore pairs entries with kDemoTcpSerial and
    // kDemoLineSerial in this same order.
    ConnectRequest tcp;
    tcp.host = QStringLiteral("127.0.0.1");
    tcp.port = FTcpPort;
    ConnectRequest line;
    line.serial = true;
    line.serialPort = QStringLiteral("COM1");
    // The port is named COM1 because start() put the pseudo-terminal first in the list.
    line.address = 1;
    return { tcp, line };
}

QString demoSimulatorPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-sim");
}

// ---- the files ----

DemoFiles writeDemoFiles(const QString& simulator, QString* error)
{
    const QString folder = homePath(QStringLiteral("Export_to_db/") + kDemoTcpSerial);
    DemoFiles files { folder + QStringLiteral("/demo_a_") + kDemoTcpSerial + QStringLiteral(".rad"),
        folder + QStringLiteral("/demo_j_") + kDemoTcpSerial + QStringLiteral(".rjd") };
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = folder + QStringLiteral(": cannot be made");
        return {};
    }
    const QList<std::pair<QString, QStringList>> jobs {
        { files.archive,
            { QStringLiteral("make-archive"), files.archive, QStringLiteral("--serial"), kDemoTcpSerial,
                QStringLiteral("--channels"), QStringLiteral("8"), QStringLiteral("--hours"), QStringLiteral("24") } },
        { files.journal,
            { QStringLiteral("make-journal"), files.journal, QStringLiteral("--serial"), kDemoTcpSerial } },
    };
    for (const auto& [path, args] : jobs) {
        // A file that already exists is kept, so later runs reuse what an earlier run wrote.
        if (QFileInfo::exists(path))
            continue;
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(simulator, QStringList { QStringLiteral("--home"), homeDir() } + args);
        // Each file gets up to 60 s. A timeout, a crash or a non-zero exit ends the whole job with
        // empty paths, even if the archive was already written.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(kStopWaitMs);
            if (error)
                *error = path + QStringLiteral(": the simulator could not write it");
            return {};
        }
        LogInfo(kUnit, QStringLiteral("WriteDemoFiles"), QStringLiteral("Demo file written: ") + path);
    }
    // Sets the folder only when no last_db_dir.ini exists yet; an existing choice is left alone.
    if (!QFileInfo::exists(homePath(QStringLiteral("settings/last_db_dir.ini"))))
        SaveLastDbDir(folder);
    return files;
}

// ---- the saved screen ----

bool prepareDemoLayout(quint16 tcpPort)
{
    const QString path = live::liveLayoutPath();
    live::LayoutRead read = live::readLiveLayoutFile(path);
    // A damaged file is logged and counts as no saved screen. Any other status that is not Loaded
    // returns false without a log.
    if (read.status == live::LayoutRead::Damaged) {
        LogError(kUnit, QStringLiteral("PrepareDemoLayout"),
            QStringLiteral("Saved live layout not used: ") + path + QStringLiteral(": ") + read.error);
        return false;
    }
    if (read.status != live::LayoutRead::Loaded)
        return false;
    bool changed = false;
    for (live::SavedRecorder& r : read.layout.recorders) {
        // Only loopback Ethernet entries with the demo serial are changed. Nothing is written when
        // no port differed.
        if (r.kind == R_VELOWORKER_TCP && r.host == QLatin1String("127.0.0.1") && r.serial == kDemoTcpSerial
            && r.port != tcpPort) {
            r.port = tcpPort;
            changed = true;
        }
    }
    QString error;
    // A failed write is logged but still returns true, so the screen is read with its old port.
    if (changed && !live::writeLiveLayoutFile(path, read.layout, &error))
        LogError(kUnit, QStringLiteral("PrepareDemoLayout"),
            QStringLiteral("failed to update the saved live layout: ") + path + QStringLiteral(": ") + error);
    return true;
}

// ---- the session ----

DemoSession::DemoSession(TForm1& form, QList<ConnectRequest> recorders, bool savedLayout)
    : QObject(&form)
    , FForm(form)
    , FRecorders(std::move(recorders))
    , FSavedLayout(savedLayout)
{ }

void DemoSession::afterRestore(std::function<void()> done)
{
    // With no recorder view, or with the form closed, done runs at once and FReady stays false.
    // check then never releases the whenShowing callbacks.
    if (!FForm.recorders() || FForm.closed()) {
        if (done)
            done();
        return;
    }
    // The simulated recorders the saved screen did not bring back are added now.
    const QString serials[] = { kDemoTcpSerial, kDemoLineSerial };
    QList<ConnectRequest> missing;
    // Pairs FRecorders[i] with serials[i] by position; entries past the second are ignored.
    for (int i = 0; i < FRecorders.size() && i < 2; ++i) {
        if (deviceOf(FForm.recorders()->owner(), serials[i]) == 0)
            missing << FRecorders[i];
    }
    // Runs after the missing recorders were tried, or at once when none were missing. It looks up
    // both devices again, because a failed add leaves 0.
    auto ready = [this, done] {
        if (FForm.recorders() && !FForm.closed()) {
            const int tcp = deviceOf(FForm.recorders()->owner(), kDemoTcpSerial);
            const int line = deviceOf(FForm.recorders()->owner(), kDemoLineSerial);
            if (!FSavedLayout)
                setUpPanels(FForm, tcp, line);
            for (int d : { tcp, line }) {
                if (d > 0)
                    FCounts.emplace_back(d, 0);
            }
            // Chains onto the handler already installed, so this session counts first and the
            // earlier handler still gets every value.
            auto previous = FForm.recorders()->FonNewValues;
            FForm.recorders()->FonNewValues
                = [this, previous](QObject* sender, const velomark::device::DeviceValues& v) {
                      valuesArrived(v.deviceID);
                      if (previous)
                          previous(sender, v);
                  };
        }
        FDeadline = QDateTime::currentMSecsSinceEpoch() + kShowingGraceMs;
        FReady = true;
        // (a recorder that never delivers does not hold a picture for ever)
        QTimer::singleShot(int(kShowingGraceMs) + 100, this, [this] { check(); });
        if (done)
            done();
        // This check runs after done, once FReady is set, so callbacks registered earlier or
        // inside done are considered.
        check();
    };
    if (missing.isEmpty()) {
        ready();
        return;
    }
    // (the connector's callback runs inside it: it is released a turn later)
    auto connector = std::make_shared<RecorderConnector*>(nullptr);
    *connector = new RecorderConnector(FForm, missing, [connector, ready] {
        // Each recorder that failed is both logged and printed to stderr.
        for (const QString& failure : (*connector)->failures()) {
            LogError(kUnit, QStringLiteral("AddDemoRecorder"), QStringLiteral("Demo recorder not added: ") + failure);
            std::fprintf(stderr, "velomark: demo recorder not added: %s\n", qPrintable(failure));
        }
        (*connector)->deleteLater();
        ready();
    });
    (*connector)->start();
}

void DemoSession::setUpPanels(TForm1& form, int tcpDevice, int lineDevice)
{
    TBasePanel* bp = form.liveArea();
    if (!bp || bp->ChPanel.empty())
        return;
    // The live area as the operator would split it from a panel's menu: trend along the
    // bottom, digits and bars side by side above it.
    if (bp->ChPanel.size() > 1)
        return; // not a fresh area: left as it is
    // Two cuts of the first panel, horizontal and then vertical on the panel at index 0, are
    // expected to give three panels.
    TChildPanel* top = bp->ChPanel[0];
    top->FCutDirection = velomark::live::CutHorizontal;
    if (top->FonCutPanel)
        top->FonCutPanel(top);
    top->FCutDirection = velomark::live::CutVertical;
    if (top->FonCutPanel)
        top->FonCutPanel(top);
    // If the cuts did not give exactly three panels, the area stays cut but unfilled, and design
    // mode is left as it was.
    if (bp->ChPanel.size() != 3)
        return;
    // The order after the cuts decides the views: index 0 is digits, 1 is the trend and 2 is bars.
    TChildPanel* digits = bp->ChPanel[0];
    TChildPanel* trend = bp->ChPanel[1];
    TChildPanel* bars = bp->ChPanel[2];
    const int t = tcpDevice, l = lineDevice;
    // Channels of both recorders in each view; relays and inputs beside the digits.
    QString d = QStringLiteral("|"), b = QStringLiteral("|"), c = QStringLiteral("|");
    // Appends "device;unit;index|". For example, device 1, unit 0, index 2 adds "1;0;2|" after the
    // leading "|". Device 0 adds nothing, so a recorder that failed contributes no sources.
    auto add = [](QString& s, int device, int unit, int index) {
        if (device > 0)
            s += QStringLiteral("%1;%2;%3|").arg(device).arg(unit).arg(index);
    };
    for (int k : { 0, 1, 2, 3 })
        add(d, t, 0, k);
    for (int k : { 0, 1 })
        add(d, l, 0, k);
    for (int k : { 0, 1, 2, 3 })
        add(d, t, 1, k);
    for (int k : { 0, 1 })
        add(d, l, 1, k);
    for (int k : { 0, 1 })
        add(d, t, 2, k);
    for (int k : { 0, 1 })
        add(d, l, 2, k);
    for (int k : { 1, 3, 4 })
        add(b, t, 0, k);
    for (int k : { 1, 3 })
        add(b, l, 0, k);
    // furnace temperatures and pressures: one scale (the first channel's) suits them all
    for (int k : { 0, 1 })
        add(c, t, 0, k);
    for (int k : { 0, 1 })
        add(c, l, 0, k);
    digits->setgTypeOfVidget(TChildPanel::vDigits);
    bars->setgTypeOfVidget(TChildPanel::vBars);
    trend->setgTypeOfVidget(TChildPanel::vTrend);
    digits->AddSource(d);
    bars->AddSource(b);
    trend->AddSource(c);
    // Sizes are recomputed once the types and sources are set. Design mode is then switched off so
    // that values are shown.
    bp->UpDateSize();
    form.SetLiveDesignMode(false);
}

void DemoSession::valuesArrived(int deviceID)
{
    // Only devices registered in ready() are counted; values from any other recorder are ignored
    // here.
    for (auto& [d, n] : FCounts) {
        if (d == deviceID)
            ++n;
    }
    check();
}

void DemoSession::whenShowing(std::function<void()> fn)
{
    // A callback added after the condition was already met runs at once through check.
    FWaiting.push_back(std::move(fn));
    check();
}

void DemoSession::check()
{
    // Nothing is released before ready() has run.
    if (!FReady || FWaiting.empty())
        return;
    // With an empty FCounts (neither device found), all_of is true, so the waiters are released at
    // once.
    const bool allShown
        = std::all_of(FCounts.begin(), FCounts.end(), [](const auto& c) { return c.second >= kShowingSets; });
    if (!allShown && QDateTime::currentMSecsSinceEpoch() < FDeadline)
        return;
    // The list is moved out before the calls, so a callback that calls whenShowing adds to a fresh
    // list rather than the one being walked. clear() guarantees the moved-from vector is empty.
    const auto waiting = std::move(FWaiting);
    FWaiting.clear();
    for (const auto& fn : waiting)
        fn();
}

} // namespace velomark
