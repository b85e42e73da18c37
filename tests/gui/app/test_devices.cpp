// The main controller's recorders: the device list beside the live area, recorders
// added through the connection dialog (Ethernet against the simulator and the
// independent test recorder, RS-485 on a pseudo-terminal) numbered 1, 2 … on both
// lists, polling started and stopped from the tool bar with its log lines, and the main
// window destroyed while its recorders deliver values.

#include "app/form1.h"
#include "app/main_window.h"
#include "app/startup/program_options.h"
#include "app/startup/recorder_connector.h"
#include "app_test_support.h"
#include "device/program_sources.h"
#include "live/base_panel.h"
#include "live/device_list.h"
#include "live/source_panel.h"
#include "sim/service_sim.h"
#include "support/print_qstring.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include "dialogs/connect_panel.h"
#include "toolkit/buttons.h"
#include "toolkit/edits.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;

using velomark::test::processUntil;

// Port 0 leaves the choice of port to the simulator. The tests read back the port it took through
// port().
ServiceConfig recorder(const char* serial)
{
    ServiceConfig cfg;
    cfg.port = 0;
    cfg.serial = QString::fromLatin1(serial);
    return cfg;
}

// A recorder process: the simulator or the independent test recorder, on a free
// loopback port ("LISTEN 127.0.0.1:PORT") or on a pseudo-terminal of its own ("PTY PATH").
class RecorderProcess {
public:
    // Blocks until the child prints its first line, allowing up to 10 seconds to start and 20
    // seconds per read. A line of neither form, or no line at all, leaves port 0 and an empty pty,
    // which the tests' ASSERT_GT and isEmpty checks catch.
    RecorderProcess(const QString& program, const QStringList& args)
    {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(program, args);
        if (!proc_.waitForStarted(10000))
            return;
        QByteArray line;
        // A read may return only part of a line, so pieces are joined until one ends in a newline.
        while (!line.endsWith('\n') && proc_.waitForReadyRead(20000))
            line += proc_.readLine();
        line = line.trimmed();
        if (line.startsWith("LISTEN 127.0.0.1:"))
            port_ = line.mid(17).toInt();
        else if (line.startsWith("PTY "))
            pty_ = QString::fromLocal8Bit(line.mid(4));
    }
    ~RecorderProcess()
    {
        // A child still running is killed and waited for, so no recorder process outlives its
        // test.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(10000);
        }
    }
    RecorderProcess(const RecorderProcess&) = delete;
    RecorderProcess& operator=(const RecorderProcess&) = delete;

    int port() const { return port_; }
    QString pty() const { return pty_; }

private:
    QProcess proc_;
    int port_ = 0;
    QString pty_;
};

QString recorderPeerScript()
{
    // The path is fixed at build time from VELOMARK_TEST_DATA.
    return QStringLiteral(VELOMARK_TEST_DATA "/../support/recorder_peer.py");
}

std::unique_ptr<RecorderProcess> startSimulator(const QString& serial)
{
    // Started with port 0. RecorderProcess takes the chosen port from the LISTEN line that the
    // simulator prints.
    return std::make_unique<RecorderProcess>(QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-sim"),
        QStringList { QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0"),
            QStringLiteral("--serial"), serial });
}

std::unique_ptr<RecorderProcess> startRecorderPeer(const QStringList& args)
{
    // Runs the script with the system python3. The arguments choose between a loopback port
    // (--port 0) and a pseudo-terminal (--pty).
    return std::make_unique<RecorderProcess>(
        QStringLiteral("/usr/bin/python3"), QStringList { recorderPeerScript() } + args);
}

// The serial ports the program numbers: `paths` first (COM1, COM2 …), for the life of
// the guard.
class SerialPortsGuard {
public:
    explicit SerialPortsGuard(const QStringList& paths)
        : had_(qEnvironmentVariableIsSet("VELOMARK_SERIAL_PORTS"))
        , previous_(qgetenv("VELOMARK_SERIAL_PORTS"))
    {
        // Joined with ':', so { a, b } becomes "a:b", which the form then lists as COM1 and COM2
        // in that order.
        qputenv("VELOMARK_SERIAL_PORTS", paths.join(u':').toLocal8Bit());
    }
    ~SerialPortsGuard()
    {
        if (had_)
            qputenv("VELOMARK_SERIAL_PORTS", previous_);
        else
            qunsetenv("VELOMARK_SERIAL_PORTS");
    }
    SerialPortsGuard(const SerialPortsGuard&) = delete;
    SerialPortsGuard& operator=(const SerialPortsGuard&) = delete;

private:
    bool had_;
    QByteArray previous_;
};

// A loopback port nobody listens on.
int closedPort()
{
    // Returns the port of a server opened and closed at once, so a connection to it is refused.
    // Returns 0 if listening fails.
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost))
        return 0;
    const int port = s.serverPort();
    s.close();
    return port;
}

// How many of `lines` are error lines of the connection dialog's Ethernet test failing
// on `port` (unit and routine padded to 30 characters, each followed by ": ").
int failedTcpTests(const QStringList& lines, int port)
{
    const QString tail = QStringLiteral("[E] ") + QStringLiteral("ConnectPanel").leftJustified(30)
        + QStringLiteral(": ") + QStringLiteral("TestFalse").leftJustified(30)
        + QStringLiteral(": Test TCP FAILED: host = 127.0.0.1, port = ") + QString::number(port);
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(tail); }));
}

velomark::ConnectRequest tcp(int port)
{
    velomark::ConnectRequest r;
    r.host = QStringLiteral("127.0.0.1");
    r.port = quint16(port);
    return r;
}

// "Добавить" on the device list: the connection dialog opens over the disabled lists.
TConnectPanel* openDialog(TForm1& form)
{
    // The dialog is looked up through the form after the click, so nullptr means the click opened
    // nothing.
    QTest::mouseClick(form.deviceList()->cBtnAdd, Qt::LeftButton);
    return form.connectDialog();
}

// The serial mode, the first port of the list, "Тест" pressed (the test is left running).
void startSerialTest(TConnectPanel* dialog)
{
    // Button 1 of the mode selector is the serial mode and button 0 is Ethernet; the RS-485 test
    // asserts the first of these.
    QTest::mouseClick(dialog->modeSelector()->button(1), Qt::LeftButton);
    dialog->portList()->setCurrentIndex(0);
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
}

// "Тест" pressed; true once the test has ended (either way).
bool pressTest(TForm1& form)
{
    TConnectPanel* dialog = form.connectDialog();
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
    // The test is over when the dialog has gone or its test button is enabled again. The form is
    // asked each time because the dialog may be destroyed during the wait.
    return processUntil([&] { return !form.connectDialog() || form.connectDialog()->testButton()->isEnabled(); });
}

// The entries of a device list as "number serial" texts.
QStringList entries(const TDataPanel* list)
{
    QStringList out;
    // Each entry is its number, a space and its button text, for example "1 Прибор № 4837021".
    for (const TexpandField* e : list->FdevList)
        out << QString::number(e->FDeviceNumber) + u' ' + e->cBtnDevice->text();
    return out;
}

// The messages that starting and stopping polling log, counted per routine in the polling test.
const QString kStart = QStringLiteral("Start reading data");
const QString kStop = QStringLiteral("Stop reading data");

} // namespace

TEST(ClientArea, DeviceListOnTheLeftTheBasePanelFillsTheRestAndCtb1TogglesTheList)
{
    velomark::test::TempHome home;
    TForm1 form;
    velomark::MainWindow* w = form.window();
    w->show();
    ASSERT_TRUE(processUntil([&] { return w->isVisible(); }));
    // One more pass of events lets the layout settle after showing, before any geometry is read.
    QCoreApplication::processEvents();
    QWidget* area = w->clientArea();
    ASSERT_NE(form.deviceList(), nullptr);
    ASSERT_NE(form.liveArea(), nullptr);
    ASSERT_NE(form.sourcePanel(), nullptr);
    const QRect list(form.deviceList()->mapTo(area, QPoint(0, 0)), form.deviceList()->size());
    const QRect live(form.liveArea()->mapTo(area, QPoint(0, 0)), form.liveArea()->size());
    // The device list is 250 pixels wide, at the left edge, and as tall as the client area.
    EXPECT_EQ(list, QRect(0, 0, 250, area->height()));
    EXPECT_GT(live.left(), list.right() + 1); // the splitter lies between them
    EXPECT_EQ(live.right(), area->width() - 1);
    EXPECT_EQ(live.top(), 0);
    EXPECT_EQ(live.height(), area->height());
    EXPECT_TRUE(form.sourcePanel()->isHidden());
    EXPECT_TRUE(form.deviceList()->isEnabled());
    EXPECT_TRUE(form.liveArea()->isEnabled());

    // Each ctb1 trigger toggles the list, starting from shown: first hidden with image 1, then
    // shown with image 0, and the pair repeats.
    const struct {
        bool listShown;
        int image;
    } clicks[] = { { false, 1 }, { true, 0 }, { false, 1 }, { true, 0 } };
    for (const auto& c : clicks) {
        w->ctb1->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.deviceList()->isVisible(), c.listShown);
        EXPECT_EQ(w->buttonImage(w->ctb1), c.image);
        // the live area takes the room the list leaves
        const int left = form.liveArea()->mapTo(area, QPoint(0, 0)).x();
        // With the list hidden the live area starts at x = 0; with it shown, the area starts past
        // the splitter. Either way its right edge reaches the client area's.
        EXPECT_EQ(left == 0, !c.listShown);
        EXPECT_EQ(form.liveArea()->width() + left, area->width());
    }
}

TEST(Polling, StartAndStopFromTheToolBarWithTheirLogLines)
{
    velomark::test::LoggedHome logged;
    ServiceSim sim(recorder("4837011"));
    ASSERT_TRUE(sim.start());
    TForm1 form;
    velomark::MainWindow* w = form.window();
    auto count = [&](const char* routine, const QString& message) {
        return velomark::test::countMessages(logged.logLines(), QString::fromLatin1(routine), message);
    };

    // no recorder: the buttons change nothing and log nothing
    w->ctbStart->trigger();
    w->ctbStop->trigger();
    EXPECT_FALSE(form.recorders()->owner().gReadingState());
    EXPECT_EQ(count("StartReadingData", kStart), 0);
    EXPECT_EQ(count("StopReadingData", kStop), 0);

    // AddtcpSource returns the new device number, which is 1 for the first recorder.
    ASSERT_EQ(
        form.recorders()->owner().AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 20, sim.config().serial), 1);
    // The counts accumulate across steps. A stop before any start still logs a stop, and a second
    // start logs again while reading stays on. After the third step there are 2 starts and 1 stop.
    const struct {
        QAction* button;
        bool reading;
        int starts, stops;
    } steps[] = {
        { w->ctbStop, false, 0, 1 },
        { w->ctbStart, true, 1, 1 },
        { w->ctbStart, true, 2, 1 },
        { w->ctbStop, false, 2, 2 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(
            s.button->objectName().toStdString() + " → " + std::to_string(s.starts) + "/" + std::to_string(s.stops));
        s.button->trigger();
        EXPECT_EQ(form.recorders()->owner().gReadingState(), s.reading);
        EXPECT_EQ(count("StartReadingData", kStart), s.starts);
        EXPECT_EQ(count("StopReadingData", kStop), s.stops);
    }
    // started again, the recorder is asked for its values again
    w->ctbStart->trigger();
    // Counted from this point, three more value replies show that polling reaches the simulator
    // again after the restart.
    const int asked = sim.valuesReplies();
    EXPECT_TRUE(processUntil([&] { return sim.valuesReplies() >= asked + 3; }));
}

TEST(MainWindowRecorders, DestroyedWhileItsRecordersDeliverValuesAndADialogTests)
{
    velomark::test::TempHome home;
    ServiceSim first(recorder("4837012"));
    ServiceSim second(recorder("4837013"));
    ServiceSim onLine(recorder("4837014"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    QString error;
    ASSERT_TRUE(onLine.startSerial(&error)) << error.toStdString();
    QTcpServer silent; // takes the dialog's test connection and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Holds value batches per device number. afterClose counts any batch that arrives once the
    // window has been closed.
    std::map<std::int16_t, int> delivered;
    bool gone = false;
    int afterClose = 0;
    {
        auto form = std::make_unique<TForm1>();
        form->window()->show();
        form->SetLiveDesignMode(false); // the program starts in design mode, which shows no values
        // Set before any recorder is added, so every batch is counted. It captures locals that
        // outlive the form.
        form->recorders()->FonNewValues = [&](QObject*, const velomark::device::DeviceValues& v) {
            ++delivered[v.deviceID];
            if (gone)
                ++afterClose;
        };
        for (ServiceSim* sim : { &first, &second })
            ASSERT_GT(form->recorders()->owner().AddtcpSource(
                          QStringLiteral("127.0.0.1"), sim->port(), 20, sim->config().serial),
                0);
        // and one on an RS-485 line, tested on its test slot and registered
        form->recorders()->programFactory()->setPortPath(9, onLine.ptyPath());
        ASSERT_EQ(form->recorders()->owner().Add_rsSource(9, 7), 0);
        form->recorders()->owner().requestRSDeviceInf(0, 1, 7, 1);
        // Waits until the requested device information carries the line recorder's serial.
        // SaversSource then registers it as device 3, after the two Ethernet recorders.
        ASSERT_TRUE(
            processUntil([&] { return form->recorders()->FDeviceInf().Serial.text() == QStringLiteral("4837014"); }));
        ASSERT_EQ(form->recorders()->owner().SaversSource(9, 20, QStringLiteral("4837014")), 3);
        // Each of the three recorders must have delivered twice before the dialog's test starts.
        ASSERT_TRUE(processUntil([&] { return delivered[1] >= 2 && delivered[2] >= 2 && delivered[3] >= 2; }));

        // the connection dialog waits for an Ethernet test's answer
        TConnectPanel* dialog = openDialog(*form);
        ASSERT_NE(dialog, nullptr);
        dialog->addressField()->setText(QStringLiteral("127.0.0.1"));
        dialog->portField()->setText(QString::number(silent.serverPort()));
        QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
        // The dialog is still waiting on the silent server when the window closes.
        ASSERT_TRUE(dialog->testRunning());

        // more replies answered while the UI thread is busy: their values wait in its queue
        const int before = first.valuesReplies();
        // Five more replies make sure values are still pending in the queue when the window
        // closes.
        ASSERT_TRUE(velomark::test::waitFor([&] { return first.valuesReplies() >= before + 5; }, 20));
        form->window()->close();
        // Set after close() and before the form is destroyed at the end of the scope, so only
        // batches delivered past the close count.
        gone = true;
    }
    // Posted events are flushed and the rest processed after the form is gone, so any queued value
    // that still reached the callback would show in afterClose.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(afterClose, 0);
}

TEST(AddingRecorders, TwoOverEthernetAreNumberedOneAndTwoOnBothLists)
{
    velomark::test::LoggedHome logged;
    // One recorder is the simulator and the other is the separate Python recorder, so the dialog
    // is exercised against both.
    auto sim = startSimulator(QStringLiteral("4837021"));
    auto peer = startRecorderPeer(
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--serial"), QStringLiteral("4837022") });
    ASSERT_GT(sim->port(), 0);
    ASSERT_GT(peer->port(), 0);
    TForm1 form;
    form.window()->show();

    for (int port : { sim->port(), peer->port() }) {
        SCOPED_TRACE(port);
        TConnectPanel* dialog = openDialog(form);
        ASSERT_NE(dialog, nullptr);
        // While the dialog is open, neither list takes input. Both are enabled again once the
        // dialog closes after adding.
        EXPECT_FALSE(form.deviceList()->isEnabled());
        EXPECT_FALSE(form.liveArea()->isEnabled());
        dialog->addressField()->setText(QStringLiteral("127.0.0.1"));
        dialog->portField()->setText(QString::number(port));
        // pressTest only waits for the test to end. gConnectTF tells whether it succeeded, and the
        // dialog's error text is printed if it did not.
        ASSERT_TRUE(pressTest(form));
        ASSERT_TRUE(dialog->gConnectTF()) << dialog->gErrorMsg().toStdString();
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        // The dialog is destroyed once adding has finished, which is what the wait checks.
        ASSERT_TRUE(processUntil([&] { return form.connectDialog() == nullptr; }));
        EXPECT_TRUE(form.deviceList()->isEnabled());
        EXPECT_TRUE(form.liveArea()->isEnabled());
    }

    ASSERT_EQ(form.recorders()->owner().FcountOfAllDevice(), 2);
    const QStringList expected = { QStringLiteral("1 Прибор № 4837021"), QStringLiteral("2 Прибор № 4837022") };
    EXPECT_EQ(entries(form.deviceList()), expected);
    EXPECT_EQ(entries(form.sourcePanel()->cDataPanel), expected);
    for (const TDataPanel* list : { form.deviceList(), form.sourcePanel()->cDataPanel }) {
        const int style = list == form.deviceList() ? 0 : 1; // the source selection panel's grids select
        for (const TexpandField* e : list->FdevList) {
            // Each entry reads its names from my_unpacked.xml in the home, with 48 channels, 16
            // relays and 12 inputs. The first or last name of each kind is checked.
            EXPECT_EQ(e->FPathXML, logged.home().file(QStringLiteral("my_unpacked.xml")));
            EXPECT_EQ(e->CList.size(), 48);
            EXPECT_EQ(e->CList.value(47), QStringLiteral("Канал 48"));
            EXPECT_EQ(e->RList.size(), 16);
            EXPECT_EQ(e->RList.value(0), QStringLiteral("Реле 1"));
            EXPECT_EQ(e->DList.size(), 12);
            EXPECT_EQ(e->DList.value(11), QStringLiteral("Диск.вход 12"));
            for (int unit : { 0, 1, 2 }) {
                EXPECT_EQ(e->grid(unit)->FTypeOfPanel, style);
                // Each of the three grids carries its entry's device number.
                EXPECT_EQ(e->grid(unit)->FDeviceID, e->FDeviceNumber);
            }
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        // Device numbers are 1 and 2, in the order the recorders were added.
        EXPECT_EQ(form.recorders()->owner().AllDevice()[i].deviceID, int(i) + 1);
        EXPECT_EQ(form.recorders()->owner().AllDevice()[i].conn_type, R_VELOWORKER_TCP);
    }
    EXPECT_EQ(
        velomark::test::countMessages(logged.logLines(), QStringLiteral("AddCP"), QStringLiteral("Add tcp connection")),
        2);
}

TEST(AddingRecorders, Rs485OnAPseudoTerminalThroughTheSerialTest)
{
    velomark::test::LoggedHome logged;
    auto peer = startRecorderPeer({ QStringLiteral("--pty"), QStringLiteral("--serial"), QStringLiteral("4837023") });
    ASSERT_FALSE(peer->pty().isEmpty());
    // The peer's pseudo-terminal becomes COM1 for the form made next.
    SerialPortsGuard ports({ peer->pty() });
    TForm1 form;
    ASSERT_EQ(form.COMPortList.value(0), QStringLiteral("COM1"));
    TConnectPanel* dialog = openDialog(form);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->modeSelector()->button(1), Qt::LeftButton);
    ASSERT_EQ(dialog->curRegim(), R_VELOWORKER_485);
    dialog->portList()->setCurrentIndex(0);
    dialog->devAddressField()->setText(QStringLiteral("3"));
    dialog->speedList()->setCurrentIndex(4); // 38400
    ASSERT_TRUE(pressTest(form));
    ASSERT_TRUE(dialog->gConnectTF()) << dialog->gErrorMsg().toStdString();
    EXPECT_TRUE(dialog->addButton()->isEnabled());
    EXPECT_EQ(dialog->curDeviceInf().Serial.text(), QStringLiteral("4837023"));
    // the test slot was pointed at the chosen device, speed and the recorder type
    const RSsettings tested = form.recorders()->owner().rsSourceAt(0)->testSlotSettings();
    // Rate code 5 is what baudRateCode gives for 38400, as the options test below checks. The
    // address is the 3 typed into the dialog.
    EXPECT_EQ(tested.Address, 3);
    EXPECT_EQ(tested.BaundRate, 5);
    EXPECT_EQ(tested.DeviceType, 1);
    // The log names the port as COM1, not by the pseudo-terminal's path.
    EXPECT_EQ(velomark::test::countMessages(logged.logLines(), QStringLiteral("SendInfToCP"),
                  QStringLiteral("Test RTU connection was done: COM1, BoundRate = 38400, Dev_Addr = 3")),
        1);

    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return form.connectDialog() == nullptr; }));
    ASSERT_EQ(form.recorders()->owner().FcountOfAllDevice(), 1);
    EXPECT_EQ(form.recorders()->owner().AllDevice().front().conn_type, R_VELOWORKER_485);
    EXPECT_EQ(form.recorders()->owner().countOfrsSource(), 1); // its line stays with the dialog gone
    EXPECT_EQ(entries(form.deviceList()), QStringList { QStringLiteral("1 Прибор № 4837023") });
    EXPECT_EQ(entries(form.sourcePanel()->cDataPanel), QStringList { QStringLiteral("1 Прибор № 4837023") });
    EXPECT_EQ(velomark::test::countMessages(
                  logged.logLines(), QStringLiteral("AddCP"), QStringLiteral("Add rs485 connection")),
        1);
}

TEST(AddingRecorders, ARecorderGoneBetweenItsTestAndPodklyuchitGetsNoNumberAndNoEntry)
{
    velomark::test::LoggedHome logged;
    ServiceSim sim(recorder("4837024"));
    ASSERT_TRUE(sim.start());
    TForm1 form;
    TConnectPanel* dialog = openDialog(form);
    ASSERT_NE(dialog, nullptr);
    dialog->addressField()->setText(QStringLiteral("127.0.0.1"));
    dialog->portField()->setText(QString::number(sim.port()));
    ASSERT_TRUE(pressTest(form));
    ASSERT_TRUE(dialog->gConnectTF()) << dialog->gErrorMsg().toStdString();
    sim.stop(); // switched off before "Подключить"
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return form.connectDialog() == nullptr; }));
    // The failed add leaves no device, no entry on either list and one error line, and the device
    // list is enabled again.
    EXPECT_EQ(form.recorders()->owner().FcountOfAllDevice(), 0);
    EXPECT_TRUE(form.deviceList()->FdevList.isEmpty());
    EXPECT_TRUE(form.sourcePanel()->cDataPanel->FdevList.isEmpty());
    EXPECT_EQ(velomark::test::countMessages(
                  logged.logLines(), QStringLiteral("AddCP"), QStringLiteral("Failed to add device: 4837024"), u'E'),
        1);
    EXPECT_TRUE(form.deviceList()->isEnabled());
}

TEST(AddingRecorders, AFailedSerialTestShowsItsTextAndClosingLetsTheLineGo)
{
    velomark::test::LoggedHome logged;
    velomark::test::PtyPeer silent; // a line on which nobody answers
    const QString missing = logged.home().file(QStringLiteral("no-such-tty"));
    // COM1 is a path that does not exist, and COM2 is a line where nobody answers.
    SerialPortsGuard ports({ missing, silent.path() });
    TForm1 form;
    const struct {
        const char* what;
        const char* port;
        bool lineKept; // the line stays open until the dialog closes
    } cases[] = {
        { "a port that can't be opened", "COM1", false },
        { "a recorder that never answers", "COM2", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TConnectPanel* dialog = openDialog(form);
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->modeSelector()->button(1), Qt::LeftButton);
        // The port is picked by the start of its list text, so the entry may carry more than the
        // COM name.
        dialog->portList()->setCurrentIndex(dialog->portList()->findText(QLatin1String(c.port), Qt::MatchStartsWith));
        ASSERT_TRUE(pressTest(form));
        EXPECT_FALSE(dialog->gConnectTF());
        EXPECT_FALSE(dialog->addButton()->isEnabled());
        // A silent line fails with the recorders' own error text. A port that won't open fails
        // with the dialog's fixed text and a log line.
        if (c.lineKept) {
            EXPECT_EQ(dialog->gErrorMsg(), form.recorders()->FExceptionMsg());
            EXPECT_FALSE(dialog->gErrorMsg().isEmpty());
        } else {
            EXPECT_EQ(dialog->gErrorMsg(), QStringLiteral("Ошибка при открытии порта COM1"));
            // Speed and address were left untouched, so the log shows 115200 and address 1.
            EXPECT_EQ(velomark::test::countMessages(logged.logLines(), QStringLiteral("rtuTestCP"),
                          QStringLiteral("Failed to open port: COM1, BoundRate = 115200, Dev_Addr = 1"), u'E'),
                1);
        }
        // Only the silent line keeps its RS-485 source open while the dialog stays.
        EXPECT_EQ(form.recorders()->owner().countOfrsSource(), c.lineKept ? 1 : 0);
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(processUntil([&] { return form.connectDialog() == nullptr; }));
        // Closing the dialog drops the line in both cases, and nothing has been added.
        EXPECT_EQ(form.recorders()->owner().countOfrsSource(), 0);
        EXPECT_TRUE(form.deviceList()->isEnabled());
        EXPECT_TRUE(form.liveArea()->isEnabled());
        EXPECT_EQ(form.recorders()->owner().FcountOfAllDevice(), 0);
        EXPECT_TRUE(form.deviceList()->FdevList.isEmpty());
    }
}

TEST(AddingRecorders, ALineOpenedOnlyForATestGoesWithTheDialogWhateverItsModeAtTheEnd)
{
    velomark::test::TempHome home;
    velomark::test::PtyPeer silent; // the serial test's line; nobody answers on it
    SerialPortsGuard ports({ silent.path() });
    ServiceSim sim(recorder("4837081"));
    ASSERT_TRUE(sim.start());
    const struct {
        const char* ending;
        bool add; // "Подключить" after an Ethernet test, else "Закрыть"
        int devices;
    } cases[] = { { "closed", false, 0 }, { "a recorder added over Ethernet", true, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        TForm1 form;
        TConnectPanel* dialog = openDialog(form);
        ASSERT_NE(dialog, nullptr);
        // The serial test is left running on the silent line, which keeps one RS-485 source open.
        startSerialTest(dialog);
        ASSERT_EQ(form.recorders()->owner().countOfrsSource(), 1);
        // the operator turns to Ethernet instead
        QTest::mouseClick(dialog->modeSelector()->button(0), Qt::LeftButton);
        if (c.add) {
            dialog->addressField()->setText(QStringLiteral("127.0.0.1"));
            dialog->portField()->setText(QString::number(sim.port()));
            ASSERT_TRUE(pressTest(form));
            ASSERT_TRUE(dialog->gConnectTF()) << dialog->gErrorMsg().toStdString();
            QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(processUntil([&] { return form.connectDialog() == nullptr; }));
        // Either ending removes the test's line, even when the dialog ends by adding an Ethernet
        // recorder.
        EXPECT_EQ(form.recorders()->owner().countOfrsSource(), 0);
        EXPECT_EQ(form.recorders()->owner().FcountOfAllDevice(), c.devices);
    }
}

TEST(AddingRecorders, ASerialAnswerArrivingAfterTheOperatorMovedOnChangesNothing)
{
    velomark::test::LoggedHome logged;
    velomark::test::PtyPeer silent; // the serial test waits here
    SerialPortsGuard ports({ silent.path() });
    ServiceSim sim(recorder("4837071"));
    ASSERT_TRUE(sim.start());
    TForm1 form;
    TConnectPanel* dialog = openDialog(form);
    ASSERT_NE(dialog, nullptr);
    startSerialTest(dialog);
    ASSERT_TRUE(dialog->testRunning());

    // the operator turns to Ethernet and tests a recorder there
    QTest::mouseClick(dialog->modeSelector()->button(0), Qt::LeftButton);
    dialog->addressField()->setText(QStringLiteral("127.0.0.1"));
    dialog->portField()->setText(QString::number(sim.port()));
    ASSERT_TRUE(pressTest(form));
    ASSERT_TRUE(dialog->gConnectTF()) << dialog->gErrorMsg().toStdString();

    // then the window's recorders report the serial test's outcome, either way
    const struct {
        const char* what;
        std::function<void()> report;
    } late[] = {
        { "an answer", [&] { form.recorders()->FReciveDeviceInf(form.liveArea()); } },
        { "a failure", [&] { form.recorders()->FReciveError(form.liveArea()); } },
    };
    for (const auto& l : late) {
        SCOPED_TRACE(l.what);
        l.report();
        // The Ethernet result stands: still connected, adding enabled, and the Ethernet recorder's
        // serial.
        EXPECT_TRUE(dialog->gConnectTF());
        EXPECT_TRUE(dialog->addButton()->isEnabled());
        EXPECT_EQ(dialog->curDeviceInf().Serial.text(), QStringLiteral("4837071"));
    }
    // No "test was done" line is logged for the stale serial answer.
    EXPECT_EQ(velomark::test::countMessages(logged.logLines(), QStringLiteral("SendInfToCP"),
                  QStringLiteral("Test RTU connection was done: COM1, BoundRate = 115200, Dev_Addr = 1")),
        0);

    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return form.connectDialog() == nullptr; }));
    // Adding lists only the Ethernet recorder, as device 1.
    EXPECT_EQ(entries(form.deviceList()), QStringList { QStringLiteral("1 Прибор № 4837071") });
}

TEST(SourcePanel, ItsAddOpensTheDialogOverItAndItsCloseGivesTheListsBack)
{
    velomark::test::TempHome home;
    TForm1 form;
    form.window()->show();
    // shown for a child panel's choice: the lists take no input meanwhile
    form.deviceList()->setEnabled(false);
    form.liveArea()->setEnabled(false);
    form.sourcePanel()->show();
    auto listsEnabled = [&] { return form.deviceList()->isEnabled() && form.liveArea()->isEnabled(); };

    QTest::mouseClick(form.sourcePanel()->cDataPanel->cBtnAdd, Qt::LeftButton);
    ASSERT_NE(form.connectDialog(), nullptr);
    // While the dialog is open it keeps the lists disabled.
    EXPECT_FALSE(listsEnabled());
    // the dialog closed without adding: the source panel is still open over the lists
    QTest::mouseClick(form.connectDialog()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return form.connectDialog() == nullptr; }));
    EXPECT_TRUE(form.sourcePanel()->isVisible());
    // Closing the dialog returns the lists to the state the source panel left them in, which is
    // still disabled.
    EXPECT_FALSE(listsEnabled());

    QTest::mouseClick(form.sourcePanel()->cBtnCancel, Qt::LeftButton);
    EXPECT_TRUE(form.sourcePanel()->isHidden());
    EXPECT_TRUE(listsEnabled());
    // Cancel hides the panel, gives the lists back and clears the panel's owner.
    EXPECT_EQ(form.sourcePanelOwner(), nullptr);
}

TEST(ConnectOptions, RecordersAreReadInOrderWithTheirDefaults)
{
    using velomark::ConnectRequest;
    auto serial = [](const char* port, int address, int baud) {
        ConnectRequest r;
        r.serial = true;
        r.serialPort = QString::fromLatin1(port);
        r.address = address;
        r.baudRate = baud;
        return r;
    };
    auto host = [](const char* h, int port) {
        ConnectRequest r;
        r.host = QString::fromLatin1(h);
        r.port = quint16(port);
        return r;
    };
    // The cases show the defaults: port 502 when --connect gives only a host, and baud 115200 when
    // --connect-serial has no --baud. Requests keep the order given, even with --grab between
    // them. --grab and its file stay out of rest, while a plain file name goes there.
    const struct {
        QStringList args;
        QList<ConnectRequest> connect;
        bool dialog;
        QStringList rest;
    } cases[] = {
        { { "--connect", "127.0.0.1" }, { host("127.0.0.1", 502) }, false, {} },
        { { "--connect", "127.0.0.1:5020", "--grab", "o.png", "--connect", "localhost" },
            { host("127.0.0.1", 5020), host("localhost", 502) }, false, {} },
        { { "--connect-serial", "COM3", "--address", "4" }, { serial("COM3", 4, 115200) }, false, {} },
        { { "--connect-serial", "/dev/pts/7", "--baud", "9600", "--address", "0", "--connect", "127.0.0.1:1" },
            { serial("/dev/pts/7", 0, 9600), host("127.0.0.1", 1) }, false, {} },
        { { "--connect-dialog", "x.rad" }, {}, true, { "x.rad" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const velomark::ShowOptions o = velomark::parseShowOptions(c.args);
        EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        EXPECT_TRUE(o.connect == c.connect);
        EXPECT_EQ(o.connectDialog, c.dialog);
        EXPECT_EQ(o.rest, c.rest);
    }
}

TEST(ConnectOptions, WhatCantBeReadIsNamed)
{
    // Each bad input maps to one fixed message. Port 0, port 70000 and an empty host are refused,
    // and --address and --baud are refused unless they follow --connect-serial.
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {
        { { "--connect" }, "--connect needs HOST or HOST:PORT" },
        { { "--connect", "--grab", "o.png" }, "--connect needs HOST or HOST:PORT" },
        { { "--connect", "127.0.0.1:0" }, "--connect needs HOST or HOST:PORT, not 127.0.0.1:0" },
        { { "--connect", "127.0.0.1:70000" }, "--connect needs HOST or HOST:PORT, not 127.0.0.1:70000" },
        { { "--connect", ":502" }, "--connect needs HOST or HOST:PORT, not :502" },
        { { "--connect-serial" }, "--connect-serial needs COM<n> or a path" },
        { { "--connect-serial", "COM3" }, "--connect-serial COM3 needs --address A" },
        { { "--connect-serial", "COM3", "--address", "256" }, "--address needs a device address 0..255, not 256" },
        { { "--connect-serial", "COM3", "--address", "x" }, "--address needs a device address 0..255, not x" },
        { { "--connect-serial", "COM3", "--address", "1", "--baud", "7" },
            "--baud needs 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not 7" },
        { { "--address", "1" }, "--address belongs right after --connect-serial COM<n>|PATH" },
        { { "--connect", "127.0.0.1", "--baud", "9600" }, "--baud belongs right after --connect-serial COM<n>|PATH" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        EXPECT_EQ(velomark::parseShowOptions(c.args).error, QString::fromUtf8(c.error));
    }
    // The supported speeds map to codes 1 to 7 in rising order. Any other number, 0 and 1200
    // included, gives 0.
    const int codes[][2] = { { 2400, 1 }, { 4800, 2 }, { 9600, 3 }, { 19200, 4 }, { 38400, 5 }, { 57600, 6 },
        { 115200, 7 }, { 7, 0 }, { 0, 0 }, { 1200, 0 } };
    for (const auto& c : codes)
        EXPECT_EQ(velomark::baudRateCode(c[0]), c[1]) << c[0];
}

TEST(ConnectOnStart, RecordersAreAddedInOrderAndAFailureIsLeftShowing)
{
    velomark::test::LoggedHome logged;
    auto sim = startSimulator(QStringLiteral("4837041"));
    auto peer = startRecorderPeer(
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--serial"), QStringLiteral("4837042") });
    auto line = startRecorderPeer({ QStringLiteral("--pty"), QStringLiteral("--serial"), QStringLiteral("4837043") });
    ASSERT_GT(sim->port(), 0);
    ASSERT_GT(peer->port(), 0);
    ASSERT_FALSE(line->pty().isEmpty());
    // A freshly closed port, so a connection to it is refused.
    const int closed = closedPort();
    velomark::ConnectRequest onLine;
    onLine.serial = true;
    onLine.serialPort = line->pty(); // a path outside the numbered ports
    onLine.address = 2;
    velomark::ConnectRequest missingPort;
    missingPort.serial = true;
    // The last case expects this port to fail because it can't be opened.
    missingPort.serialPort = QStringLiteral("COM99");
    // A failure reads "host:port: " followed by the dialog's error text, as matched against
    // gErrorMsg below.
    const QString refused
        = QStringLiteral("127.0.0.1:") + QString::number(closed) + QStringLiteral(": Соединение не установлено");

    // Recorders that answer are numbered in request order, with failures skipped. In "one refuses
    // in the middle" the third request becomes device 2, and the refused port is logged as failing
    // twice.
    const struct {
        const char* name;
        QList<velomark::ConnectRequest> requests;
        QStringList listed; // "number serial" on the device list
        QList<TConnection_regim> kinds;
        QStringList failures;
        int failedTests; // a failure before the last added one is tested again at the end
    } cases[] = {
        { "all answer", { tcp(sim->port()), onLine, tcp(peer->port()) },
            { "1 Прибор № 4837041", "2 Прибор № 4837043", "3 Прибор № 4837042" },
            { R_VELOWORKER_TCP, R_VELOWORKER_485, R_VELOWORKER_TCP }, {}, 0 },
        { "one refuses in the middle", { tcp(sim->port()), tcp(closed), tcp(peer->port()) },
            { "1 Прибор № 4837041", "2 Прибор № 4837042" }, { R_VELOWORKER_TCP, R_VELOWORKER_TCP }, { refused }, 2 },
        { "the last refuses", { tcp(peer->port()), tcp(closed) }, { "1 Прибор № 4837042" }, { R_VELOWORKER_TCP },
            { refused }, 1 },
        { "a serial port that is not there", { missingPort, tcp(peer->port()) }, { "1 Прибор № 4837042" },
            { R_VELOWORKER_TCP }, { QStringLiteral("COM99: Ошибка при открытии порта COM99") }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log accumulates over the cases, so only the lines this case adds are counted.
        const int failedBefore = failedTcpTests(logged.logLines(), closed);
        TForm1 form;
        form.window()->show();
        bool done = false;
        auto* connector = new velomark::RecorderConnector(form, c.requests, [&] { done = true; });
        connector->start();
        ASSERT_TRUE(processUntil([&] { return done; }));
        EXPECT_TRUE(connector->finished());
        // added() equals the number of listed recorders. failures() holds one text per failed
        // request, in order.
        EXPECT_EQ(connector->added(), c.listed.size());
        EXPECT_EQ(connector->failures(), c.failures);
        EXPECT_EQ(entries(form.deviceList()), c.listed);
        EXPECT_EQ(entries(form.sourcePanel()->cDataPanel), c.listed);
        ASSERT_EQ(form.recorders()->owner().FcountOfAllDevice(), c.listed.size());
        for (int i = 0; i < c.kinds.size(); ++i)
            EXPECT_EQ(form.recorders()->owner().AllDevice()[std::size_t(i)].conn_type, c.kinds[i]) << i;
        if (c.failures.isEmpty()) {
            // With no failures the dialog has closed and the lists have come back.
            EXPECT_EQ(form.connectDialog(), nullptr);
            EXPECT_TRUE(form.deviceList()->isEnabled());
        } else {
            // the dialog is left open on the failed recorder, showing its failure
            ASSERT_NE(form.connectDialog(), nullptr);
            EXPECT_FALSE(form.connectDialog()->gConnectTF());
            // The dialog's error text is the tail of the first failure, after "host:port: ".
            EXPECT_TRUE(c.failures.front().endsWith(QStringLiteral(": ") + form.connectDialog()->gErrorMsg()));
            EXPECT_FALSE(form.connectDialog()->addButton()->isEnabled());
            EXPECT_FALSE(form.deviceList()->isEnabled());
        }
        EXPECT_EQ(failedTcpTests(logged.logLines(), closed) - failedBefore, c.failedTests);
    }
}

TEST(ConnectOnStart, TheGrabShowsBothRecordersAndASectionOfEachKindInsideTheList)
{
    velomark::test::TempHome home;
    ServiceSim first(recorder("4837061"));
    ServiceSim second(recorder("4837062"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    TForm1 form;
    form.window()->show();
    for (ServiceSim* sim : { &first, &second }) {
        const std::int16_t id = form.recorders()->owner().AddtcpSource(
            QStringLiteral("127.0.0.1"), sim->port(), 1000, sim->config().serial);
        ASSERT_GT(id, 0);
        // ListRecorder is called for each id, and the size check below requires both recorders on
        // the list.
        form.ListRecorder(id);
    }
    ASSERT_EQ(form.deviceList()->FdevList.size(), 2);
    // Opens sections for the grab. The checks below require every device button to be in view and
    // exactly one open section of each kind.
    velomark::openSectionsForGrab(form);
    QCoreApplication::processEvents();

    // what the list shows without scrolling
    QWidget* view = form.deviceList()->viewport();
    auto inView = [&](const QWidget* w) {
        // A widget is in view when its rectangle, mapped into the viewport and clipped to it,
        // keeps its full size.
        return QRect(w->mapTo(view, QPoint(0, 0)), w->size()).intersected(view->rect()).size() == w->size();
    };
    for (const TexpandField* e : form.deviceList()->FdevList) {
        SCOPED_TRACE(e->cBtnDevice->text().toStdString());
        EXPECT_TRUE(inView(e->cBtnDevice));
    }
    const char* kinds[] = { "channels", "relays", "inputs" };
    for (int unit : { 0, 1, 2 }) {
        SCOPED_TRACE(kinds[unit]);
        int open = 0;
        for (const TexpandField* e : form.deviceList()->FdevList) {
            if (!e->sectionOpen(unit))
                continue;
            ++open;
            const TDevSG* g = e->grid(unit);
            EXPECT_TRUE(g->isVisible());
            // at least its first row is in view, whole ones for the short sections
            const QPoint top = g->mapTo(view, QPoint(0, 0));
            // A channel grid may be taller than the view, so only its first row has to fit. Relay
            // and input grids have to fit whole.
            EXPECT_TRUE(view->rect().contains(QRect(top, QSize(g->width(), g->rowHeight(0))))) << top.y();
            if (unit != 0) {
                EXPECT_TRUE(inView(g));
            }
        }
        EXPECT_EQ(open, 1);
    }
}

TEST(ConnectOnStart, TheProgramGrabsTwoRecordersOnceBothAreAdded)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/velomark");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    velomark::test::TempHome home;
    ASSERT_TRUE(velomark::test::writeFile(home.file(QStringLiteral("s_log.ini")), velomark::test::infoLogConfig()));
    auto sim = startSimulator(QStringLiteral("4837051"));
    auto peer = startRecorderPeer(
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--serial"), QStringLiteral("4837052") });
    ASSERT_GT(sim->port(), 0);
    ASSERT_GT(peer->port(), 0);
    const QString picture = home.file(QStringLiteral("two.png"));

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(env);
    run.start(program,
        { QStringLiteral("--home"), home.path(), QStringLiteral("--connect"),
            QStringLiteral("127.0.0.1:") + QString::number(sim->port()), QStringLiteral("--connect"),
            QStringLiteral("127.0.0.1:") + QString::number(peer->port()), QStringLiteral("--grab"), picture });
    // The program must add both recorders, grab the picture and quit by itself within two minutes.
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(picture).isNull());
    const QStringList log = velomark::test::logLinesIn(home.path());
    EXPECT_EQ(velomark::test::countMessages(log, QStringLiteral("AddCP"), QStringLiteral("Add tcp connection")), 2);
    // the address answered is remembered, once
    EXPECT_EQ(velomark::test::readFile(home.file(QStringLiteral("settings/address.ini"))).trimmed(), "127.0.0.1");
}
