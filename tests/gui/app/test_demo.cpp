// velomark --demo: two simulated recorders (Ethernet and RS-485 on a pseudo-terminal)
// added as the operator adds them, a live area of digits, bars and a trend on both, the
// same screen again in a second run, and no simulator or pseudo-terminal left behind
// however the program ends.

#include "app/form1.h"
#include "app/main_window.h"
#include "app/startup/demo_run.h"
#include "app_test_support.h"
#include "live/bar_diagram.h"
#include "live/base_panel.h"
#include "live/child_panel.h"
#include "live/digital_widgets.h"
#include "live/live_layout_file.h"
#include "live/trend_buffer.h"
#include "live/trend_chart.h"
#include "sim/service_sim.h"
#include "support/print_qstring.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

using velomark::sim::ServiceSim;

// Forwards to the shared helper with a 30-second default that a caller can raise, as the first
// test does to 60 seconds.
bool processUntil(const std::function<bool()>& done, int ms = 30000)
{
    return velomark::test::processUntil(done, ms);
}

// The channel names and scales the simulator's plant sends, read from its settings block.
struct PlantChannel {
    QString name;
    double min = 0, max = 0;
};
// Reads record k of the simulator's settings block, 80 bytes each. The name comes from 25 bytes at
// offset 1, cut at its first zero byte, and the scale's min and max come from doubles at offsets
// 56 and 64. For k = 2 the name starts at byte 161. A name with no zero byte gives indexOf -1, and
// left(-1) keeps all 25 bytes.
PlantChannel plantChannel(int k)
{
    const QByteArray block = ServiceSim::processSettingsBlock();
    const QByteArray raw = block.mid(k * 80 + 1, 25);
    auto f64 = [&](int from) {
        std::uint64_t v = 0;
        // Bytes are taken from the highest address down, so the first byte ends lowest. The value
        // is read as little-endian whatever the host's order.
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<std::uint8_t>(block.at(k * 80 + from + i));
        double d = 0;
        std::memcpy(&d, &v, 8);
        return d;
    };
    return { QString::fromUtf8(raw.left(raw.indexOf('\0'))), f64(56), f64(64) };
}

// The serial ports the program numbers, put back afterwards (the demo puts its
// pseudo-terminal first).
class SerialPortsRestore {
public:
    // Records whether the variable was set at all, so one that was unset is unset again rather
    // than left empty.
    SerialPortsRestore()
        : had_(qEnvironmentVariableIsSet("VELOMARK_SERIAL_PORTS"))
        , previous_(qgetenv("VELOMARK_SERIAL_PORTS"))
    { }
    ~SerialPortsRestore()
    {
        if (had_)
            qputenv("VELOMARK_SERIAL_PORTS", previous_);
        else
            qunsetenv("VELOMARK_SERIAL_PORTS");
    }
    SerialPortsRestore(const SerialPortsRestore&) = delete;
    SerialPortsRestore& operator=(const SerialPortsRestore&) = delete;

private:
    bool had_;
    QByteArray previous_;
};

// Whether process `pid` has ended (gone, or a zombie nobody has reaped yet).
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No /proc entry means the process has ended and been reaped.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // The command name in parentheses may hold spaces or ')', so the state letter is read just
    // after the last ')' and its following space.
    const qsizetype close = s.lastIndexOf(')');
    return close < 0 || s.mid(close + 2, 1) == "Z";
}

struct DemoChildren {
    QList<qint64> pids;
    QString pty;
};
// The two "velomark: demo recorder …" lines the program prints first.
DemoChildren readDemoLines(QProcess& run)
{
    DemoChildren c;
    QElapsedTimer t;
    t.start();
    // Waits at most 30 seconds in all for two matching lines. A quiet stretch costs at most a
    // second before the deadline is checked again.
    while (c.pids.size() < 2 && t.elapsed() < 30000) {
        if (!run.canReadLine() && !run.waitForReadyRead(1000))
            continue;
        const QString line = QString::fromLocal8Bit(run.readLine()).trimmed();
        const qsizetype open = line.lastIndexOf(QStringLiteral("(pid "));
        if (!line.startsWith(QStringLiteral("velomark: demo recorder ")) || open < 0)
            continue;
        // The pid lies between "(pid " and the ')' that ends the trimmed line. For "x (pid 42)",
        // open is 2, so mid(7, 10 - 2 - 6) gives "42".
        c.pids << line.mid(open + 5, line.size() - open - 6).toLongLong();
        const qsizetype on = line.indexOf(QStringLiteral(" on /dev/"));
        if (on >= 0)
            c.pty = line.mid(on + 4, line.indexOf(u' ', on + 4) - on - 4);
    }
    return c;
}

QString program()
{
    // The program under test sits beside the test binary.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velomark");
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program build and grab its window with no display attached.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The saved screen without the Ethernet recorder's port, which is new in every run.
QByteArray layoutWithoutPort(const QString& home)
{
    QByteArray out;
    for (const QByteArray& line :
        velomark::test::readFile(home + QStringLiteral("/settings/live_layout.ini")).split('\n')) {
        // A line beginning "port = " is dropped whatever section it is in. Each kept line gets its
        // '\n' back, so both runs' copies are built the same way and can be compared byte for
        // byte.
        if (!line.startsWith("port = "))
            out += line + '\n';
    }
    return out;
}

TEST(Demo, BothRecordersShowInDigitsBarsAndTrendWithTheirOwnNamesAndScales)
{
    velomark::test::LoggedHome logged;
    // Declared before the demo so it is destroyed after it: the variable is put back only once the
    // demo has stopped.
    SerialPortsRestore ports;
    velomark::DemoRecorders demo;
    QString error;
    ASSERT_TRUE(demo.start(velomark::demoSimulatorPath(), &error)) << error.toStdString();
    ASSERT_GT(demo.tcpPort(), 0);
    ASSERT_TRUE(QFileInfo::exists(demo.ptyPath())) << demo.ptyPath().toStdString();

    bool showing = false;
    {
        TForm1 form;
        form.window()->show();
        auto* session = new velomark::DemoSession(form, demo.requests(), false);
        // The callbacks are chained. Once the saved screen has been restored, the session is asked
        // to run the innermost callback when the live area shows, and that callback sets
        // `showing`.
        form.LoadLiveLayout(false, [session, &showing] {
            session->afterRestore([session, &showing] { session->whenShowing([&showing] { showing = true; }); });
        });
        ASSERT_TRUE(processUntil([&] { return showing; }, 60000));
        ASSERT_NE(form.liveArea(), nullptr);
        TBasePanel& bp = *form.liveArea();
        EXPECT_FALSE(bp.FDesignModeTF) << "working mode";
        ASSERT_EQ(form.recorders()->owner().AllDevice().size(), 2u);
        // numbered in the order added: Ethernet first, then the RS-485 line
        EXPECT_EQ(form.recorders()->owner().AllDevice()[0].Serial.text(), velomark::kDemoTcpSerial);
        EXPECT_EQ(form.recorders()->owner().AllDevice()[0].conn_type, R_VELOWORKER_TCP);
        EXPECT_EQ(form.recorders()->owner().AllDevice()[1].Serial.text(), velomark::kDemoLineSerial);
        EXPECT_EQ(form.recorders()->owner().AllDevice()[1].conn_type, R_VELOWORKER_485);
        // Three panels, which the set check after the loop requires to be one of each view.
        ASSERT_EQ(bp.ChPanel.size(), 3u);

        std::set<int> views;
        for (TChildPanel* p : bp.ChPanel) {
            SCOPED_TRACE("panel " + std::to_string(p->FpanelID) + " view " + std::to_string(p->gTypeOfVidget()));
            views.insert(p->gTypeOfVidget());
            std::set<int> devices;
            for (const TChanInf& c : p->FUChan) {
                devices.insert(c.DeviceID);
                // each recorder's own names and scales, as its simulator sends them
                const PlantChannel expected = plantChannel(c.ChanID);
                EXPECT_EQ(c.ChanSettings.name_of_channel.text(), expected.name) << "device " << c.DeviceID;
                EXPECT_EQ(c.ChanSettings.scale_max, expected.max) << "device " << c.DeviceID;
            }
            // Every panel must draw channels from both recorders, devices 1 and 2.
            EXPECT_EQ(devices, (std::set<int> { 1, 2 }));
            switch (p->gTypeOfVidget()) {
            case TChildPanel::vDigits:
                ASSERT_EQ(p->cVidgetDC.size(), p->FUChan.size());
                for (std::size_t i = 0; i < p->FUChan.size(); ++i) {
                    const PlantChannel expected = plantChannel(p->FUChan[i].ChanID);
                    bool number = false;
                    const QString text = p->cVidgetDC[i]->cValuePanel->gText();
                    // The shown digits must parse as a number within the channel's [min, max].
                    const double v = text.toDouble(&number);
                    EXPECT_TRUE(number) << text.toStdString();
                    EXPECT_GE(v, expected.min);
                    EXPECT_LE(v, expected.max);
                    EXPECT_EQ(p->cVidgetDC[i]->gName(), expected.name);
                }
                // relays and inputs of both recorders
                EXPECT_EQ(p->cVidgetDR.size(), 6u);
                EXPECT_EQ(p->cVidgetDD.size(), 4u);
                break;
            case TChildPanel::vBars:
                ASSERT_EQ(p->cVidgetDM.size(), p->FUChan.size());
                for (std::size_t i = 0; i < p->FUChan.size(); ++i) {
                    const PlantChannel expected = plantChannel(p->FUChan[i].ChanID);
                    const float v = p->cVidgetDM[i]->gValueD();
                    EXPECT_FALSE(std::isnan(v));
                    EXPECT_GT(v, expected.min) << "a value came (the bar starts at the scale's end)";
                    EXPECT_LE(v, expected.max);
                }
                break;
            case TChildPanel::vTrend:
                ASSERT_NE(p->cVidgetCh, nullptr);
                ASSERT_NE(p->cVidgetCh->buffT, nullptr);
                for (int k = 0; k < int(p->FUChan.size()); ++k)
                    EXPECT_GE(p->cVidgetCh->buffT->gAddedCount(k), 3u) << "trend " << k << " has a line";
                break;
            default:
                ADD_FAILURE() << "unexpected view";
            }
        }
        EXPECT_EQ(views, (std::set<int> { TChildPanel::vDigits, TChildPanel::vBars, TChildPanel::vTrend }));
    }
    // The form's scope has already ended, so the recorders are stopped only after the window that
    // polled them is destroyed.
    demo.stop();
}

TEST(Demo, TheProgramGrabsLeavesNothingRunningAndComesBackToTheSameScreen)
{
    ASSERT_TRUE(QFileInfo(program()).isExecutable()) << program().toStdString();
    velomark::test::TempHome home;
    // Written once before both runs, so both runs log info lines into the same home and the log
    // keeps growing across runs.
    ASSERT_TRUE(velomark::test::writeFile(home.file(QStringLiteral("s_log.ini")), velomark::test::infoLogConfig()));
    QByteArray firstLayout;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Each run grabs to its own picture, demo1.png and then demo2.png, so a file left from run
        // 1 can't satisfy run 2's check.
        const QString picture = home.file(QStringLiteral("demo%1.png").arg(run));
        QProcess velomark;
        velomark.setProcessEnvironment(offscreen());
        velomark.start(program(),
            { QStringLiteral("--home"), home.path(), QStringLiteral("--demo"), QStringLiteral("--grab"), picture });
        // Read before waiting for the program to finish, because the children's pids and
        // pseudo-terminal are printed at start.
        const DemoChildren children = readDemoLines(velomark);
        ASSERT_EQ(children.pids.size(), 2);
        ASSERT_TRUE(children.pty.startsWith(QStringLiteral("/dev/pts/"))) << children.pty.toStdString();
        // Allows two minutes for the program to start its recorders, fill the screen, grab it and
        // quit on its own.
        ASSERT_TRUE(velomark.waitForFinished(120000));
        EXPECT_EQ(velomark.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(velomark.exitCode(), 0) << velomark.readAllStandardError().toStdString();
        // A null image means no readable picture was written.
        const QImage grabbed(picture);
        EXPECT_FALSE(grabbed.isNull());
        // the simulators ended with the program, and the pseudo-terminal with them
        for (qint64 pid : children.pids)
            EXPECT_TRUE(processUntil([pid] { return processGone(pid); }, 20000)) << "pid " << pid;
        EXPECT_TRUE(processUntil([&] { return !QFileInfo::exists(children.pty); }, 20000))
            << children.pty.toStdString();

        // The log spans both runs, so each count equals the run number: one line per recorder per
        // run.
        const QStringList log = velomark::test::logLinesIn(home.path());
        // both recorders added through the connection dialog, in each run
        EXPECT_EQ(
            velomark::test::countMessages(log, QStringLiteral("AddCP"), QStringLiteral("Add tcp connection")), run);
        EXPECT_EQ(
            velomark::test::countMessages(log, QStringLiteral("AddCP"), QStringLiteral("Add rs485 connection")), run);
        // the archive and the journal wait one click away
        for (const char* file :
            { "Export_to_db/4837001/demo_a_4837001.rad", "Export_to_db/4837001/demo_j_4837001.rjd" })
            EXPECT_TRUE(QFileInfo::exists(home.file(QString::fromLatin1(file)))) << file;
        const QByteArray layout = layoutWithoutPort(home.path());
        // The first run's screen is parsed and kept. The second run only has to match it byte for
        // byte, port lines aside.
        if (run == 1) {
            // three panels, one of each view, on both recorders, in working mode
            const velomark::live::LayoutParse parsed = velomark::live::parseLiveLayout(
                velomark::test::readFile(home.file(QStringLiteral("settings/live_layout.ini"))));
            // The whole saved file is parsed, port lines included, while the stripped copy is what
            // run 2 is compared against.
            ASSERT_TRUE(parsed.layout.has_value()) << parsed.error.toStdString();
            EXPECT_FALSE(parsed.layout->designMode);
            ASSERT_EQ(parsed.layout->recorders.size(), 2u);
            ASSERT_EQ(parsed.layout->panels.size(), 3u);
            std::set<int> views;
            for (const auto& p : parsed.layout->panels) {
                views.insert(p.view);
                std::set<QString> serials;
                for (const auto& s : p.sources)
                    serials.insert(s.serial);
                EXPECT_EQ(serials, (std::set<QString> { velomark::kDemoTcpSerial, velomark::kDemoLineSerial }));
            }
            // The parsed views are numbered 0, 1 and 2, one panel for each.
            EXPECT_EQ(views, (std::set<int> { 0, 1, 2 }));
            firstLayout = layout;
        } else {
            // the saved screen came back, recorders and panels alike
            EXPECT_EQ(layout, firstLayout);
            // The second run must log exactly once that it loaded the saved layout, naming its
            // file.
            EXPECT_EQ(velomark::test::countMessages(log, QStringLiteral("LoadLiveLayout"),
                          QStringLiteral("Saved live layout: 2 recorders, 3 panels from ")
                              + home.file(QStringLiteral("settings/live_layout.ini"))),
                1);
        }
    }
}

TEST(Demo, TheSimulatorsEndWithTheProgramWhateverEndsIt)
{
    ASSERT_TRUE(QFileInfo(program()).isExecutable()) << program().toStdString();
    // SIGKILL can't be caught, so in that case only the children's ending is checked. SIGTERM and
    // SIGINT must end the program normally with code 0.
    const struct {
        const char* what;
        int signal;
    } cases[] = { { "SIGTERM", SIGTERM }, { "SIGINT", SIGINT }, { "SIGKILL", SIGKILL } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each signal gets a fresh home, so no run inherits a saved screen.
        velomark::test::TempHome home;
        QProcess velomark;
        velomark.setProcessEnvironment(offscreen());
        velomark.start(program(), { QStringLiteral("--home"), home.path(), QStringLiteral("--demo") });
        const DemoChildren children = readDemoLines(velomark);
        ASSERT_EQ(children.pids.size(), 2);
        // Both children must be running before the signal, or the checks that they are gone would
        // pass without meaning anything.
        for (qint64 pid : children.pids)
            ASSERT_FALSE(processGone(pid)) << "pid " << pid;
        ::kill(pid_t(velomark.processId()), c.signal);
        ASSERT_TRUE(velomark.waitForFinished(60000));
        if (c.signal != SIGKILL) {
            // closed as its window closes
            EXPECT_EQ(velomark.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(velomark.exitCode(), 0);
        }
        for (qint64 pid : children.pids)
            EXPECT_TRUE(processUntil([pid] { return processGone(pid); }, 20000)) << "pid " << pid;
        EXPECT_TRUE(processUntil([&] { return !QFileInfo::exists(children.pty); }, 20000))
            << children.pty.toStdString();
    }
}

} // namespace
