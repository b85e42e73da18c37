#pragma once
// `velomark --demo`: the program working without a recorder on the desk. Two simulated
// recorders run as child processes of the program (one on a free loopback port, one on
// a pseudo-terminal as a recorder on an RS-485 line) and are added as the operator adds
// a recorder; with no screen saved yet the live area is set up with three panels
// (digits, bars, trend) in working mode; an archive and a journal wait in the home
// folder. The simulators never outlive the program: they are stopped when it ends and
// are killed by the system if it dies.

#include "app/startup/program_options.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TForm1;

namespace velomark {

// The serial numbers of the two simulated recorders (Ethernet, RS-485).
inline const QString kDemoTcpSerial = QStringLiteral("4837001");
inline const QString kDemoLineSerial = QStringLiteral("4837002");

class DemoRecorders {
public:
    DemoRecorders() = default;
    // Stops both simulators (terminated, killed if they linger).
    ~DemoRecorders();
    DemoRecorders(const DemoRecorders&) = delete;
    DemoRecorders& operator=(const DemoRecorders&) = delete;

    // Starts `simulator` twice (serve --port 0 and serve --pty) and waits for the first
    // line of each. The pseudo-terminal is put first on the program's list of serial
    // ports, so it is COM1 in every run. False with `error` when either fails.
    bool start(const QString& simulator, QString* error);
    void stop();

    quint16 tcpPort() const { return FTcpPort; }
    const QString& ptyPath() const { return FPtyPath; }
    qint64 tcpPid() const { return FTcp ? FTcp->processId() : 0; }
    qint64 linePid() const { return FLine ? FLine->processId() : 0; }
    // Both recorders as "Тест" then "Подключить" take them: Ethernet, then COM1.
    QList<ConnectRequest> requests() const;

private:
    std::unique_ptr<QProcess> FTcp, FLine;
    quint16 FTcpPort = 0;
    QString FPtyPath;
};

// The simulator beside the program file.
QString demoSimulatorPath();

// Writes an archive and a journal of the Ethernet recorder below the home folder's
// "Export_to_db/<serial>/" (kept when already there) and makes that folder the one the
// archive viewer's file chooser opens first, unless one was chosen before. The paths
// written or found; empty ones with `error` on failure.
struct DemoFiles {
    QString archive, journal;
};
DemoFiles writeDemoFiles(const QString& simulator, QString* error);

// Before the saved screen is read: the Ethernet recorder's entry in it is given this
// run's port (the pseudo-terminal is COM1 every run). True when a usable saved screen
// is there; a damaged one is set aside and counts as none.
bool prepareDemoLayout(quint16 tcpPort);

// After the saved screen is back: adds the simulated recorders it did not bring back,
// and with no saved screen sets up the three panels in working mode.
class DemoSession : public QObject {
public:
    DemoSession(TForm1& form, QList<ConnectRequest> recorders, bool savedLayout);

    // Runs once the saved recorders were tried; `done` once the demo's recorders are in.
    void afterRestore(std::function<void()> done);
    // `fn` runs once every simulated recorder has delivered a few sets of values to the
    // panels (so a chart has lines), or after a generous time.
    void whenShowing(std::function<void()> fn);

    // The three panels on recorders `tcpDevice` and `lineDevice` (device numbers).
    static void setUpPanels(TForm1& form, int tcpDevice, int lineDevice);

private:
    void valuesArrived(int deviceID);
    void check();

    TForm1& FForm;
    QList<ConnectRequest> FRecorders;
    bool FSavedLayout = false;
    std::vector<std::pair<int, int>> FCounts; // device number, value sets since the panels were ready
    std::vector<std::function<void()>> FWaiting;
    qint64 FDeadline = 0;
    bool FReady = false;
};

} // namespace velomark
