// The main controller's recorders: the device list beside the base panel, recorders
// added through the connection dialog (Ethernet against the simulator and the
// independent test recorder, RS-485 on a pseudo-terminal) numbered 1, 2 … on both
// lists, polling started and stopped from the tool bar with its log lines, and the main
// window destroyed while its recorders deliver values.

#include "app/form1.h"
#include "app/main_window.h"
#include "app_test_support.h"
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
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;

bool processUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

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
    RecorderProcess(const QString& program, const QStringList& args)
    {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(program, args);
        if (!proc_.waitForStarted(10000))
            return;
        QByteArray line;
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
    return QStringLiteral(VELOMARK_TEST_DATA "/../support/recorder_peer.py");
}

std::unique_ptr<RecorderProcess> startSimulator(const QString& serial)
{
    return std::make_unique<RecorderProcess>(QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-sim"),
        QStringList { QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0"),
            QStringLiteral("--serial"), serial });
}

std::unique_ptr<RecorderProcess> startRecorderPeer(const QStringList& args)
{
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

// "Добавить" on the device list: the connection dialog opens over the disabled lists.
TConnectPanel* openDialog(TForm1& form)
{
    QTest::mouseClick(form.myDP->cBtnAdd, Qt::LeftButton);
    return form.myCP;
}

// "Тест" pressed; true once the test has ended (either way).
bool pressTest(TForm1& form)
{
    TConnectPanel* dialog = form.myCP;
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
    return processUntil([&] { return !form.myCP || form.myCP->testButton()->isEnabled(); });
}

// The entries of a device list as "number serial" texts.
QStringList entries(const TDataPanel* list)
{
    QStringList out;
    for (const TexpandField* e : list->FdevList)
        out << QString::number(e->FDeviceNumber) + u' ' + e->cBtnDevice->text();
    return out;
}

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
    QCoreApplication::processEvents();
    QWidget* area = w->clientArea();
    ASSERT_NE(form.myDP, nullptr);
    ASSERT_NE(form.myBP, nullptr);
    ASSERT_NE(form.mySourcePanel, nullptr);
    const QRect list(form.myDP->mapTo(area, QPoint(0, 0)), form.myDP->size());
    const QRect live(form.myBP->mapTo(area, QPoint(0, 0)), form.myBP->size());
    EXPECT_EQ(list, QRect(0, 0, 250, area->height()));
    EXPECT_GT(live.left(), list.right() + 1); // the splitter lies between them
    EXPECT_EQ(live.right(), area->width() - 1);
    EXPECT_EQ(live.top(), 0);
    EXPECT_EQ(live.height(), area->height());
    EXPECT_TRUE(form.mySourcePanel->isHidden());
    EXPECT_TRUE(form.myDP->isEnabled());
    EXPECT_TRUE(form.myBP->isEnabled());

    const struct {
        bool listShown;
        int image;
    } clicks[] = { { false, 1 }, { true, 0 }, { false, 1 }, { true, 0 } };
    for (const auto& c : clicks) {
        w->ctb1->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.myDP->isVisible(), c.listShown);
        EXPECT_EQ(w->buttonImage(w->ctb1), c.image);
        // the live area takes the room the list leaves
        const int left = form.myBP->mapTo(area, QPoint(0, 0)).x();
        EXPECT_EQ(left == 0, !c.listShown);
        EXPECT_EQ(form.myBP->width() + left, area->width());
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
    EXPECT_FALSE(form.myBP->gReadingState());
    EXPECT_EQ(count("StartReadingData", kStart), 0);
    EXPECT_EQ(count("StopReadingData", kStop), 0);

    ASSERT_EQ(form.myBP->AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 20, sim.config().serial), 1);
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
        EXPECT_EQ(form.myBP->gReadingState(), s.reading);
        EXPECT_EQ(count("StartReadingData", kStart), s.starts);
        EXPECT_EQ(count("StopReadingData", kStop), s.stops);
    }
    // started again, the recorder is asked for its values again
    w->ctbStart->trigger();
    const int asked = sim.valuesReplies();
    EXPECT_TRUE(processUntil([&] { return sim.valuesReplies() >= asked + 3; }));
}

TEST(MainWindowRecorders, DestroyedWhileItsRecordersDeliverValues)
{
    velomark::test::TempHome home;
    ServiceSim first(recorder("4837012"));
    ServiceSim second(recorder("4837013"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    int delivered = 0;
    bool gone = false;
    int afterClose = 0;
    {
        auto form = std::make_unique<TForm1>();
        form->window()->show();
        form->SetLiveDesignMode(false); // the program starts in design mode, which shows no values
        form->myBP->FonNewValues = [&](QObject*, const velomark::device::DeviceValues&) {
            ++delivered;
            if (gone)
                ++afterClose;
        };
        for (ServiceSim* sim : { &first, &second })
            ASSERT_GT(form->myBP->AddtcpSource(QStringLiteral("127.0.0.1"), sim->port(), 20, sim->config().serial), 0);
        ASSERT_TRUE(processUntil([&] { return delivered >= 4; }));
        // more replies answered while the UI thread is busy: their values wait in its queue
        const int before = first.valuesReplies();
        ASSERT_TRUE(velomark::test::waitFor([&] { return first.valuesReplies() >= before + 5; }, 20));
        form->window()->close();
        gone = true;
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(afterClose, 0);
}

TEST(AddingRecorders, TwoOverEthernetAreNumberedOneAndTwoOnBothLists)
{
    velomark::test::LoggedHome logged;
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
        EXPECT_FALSE(form.myDP->isEnabled());
        EXPECT_FALSE(form.myBP->isEnabled());
        dialog->addressField()->setText(QStringLiteral("127.0.0.1"));
        dialog->portField()->setText(QString::number(port));
        ASSERT_TRUE(pressTest(form));
        ASSERT_TRUE(dialog->gConnectTF()) << dialog->gErrorMsg().toStdString();
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        ASSERT_TRUE(processUntil([&] { return form.myCP == nullptr; }));
        EXPECT_TRUE(form.myDP->isEnabled());
        EXPECT_TRUE(form.myBP->isEnabled());
    }

    ASSERT_EQ(form.myBP->FcountOfAllDevice(), 2);
    const QStringList expected = { QStringLiteral("1 Прибор № 4837021"), QStringLiteral("2 Прибор № 4837022") };
    EXPECT_EQ(entries(form.myDP), expected);
    EXPECT_EQ(entries(form.mySourcePanel->cDataPanel), expected);
    for (const TDataPanel* list : { form.myDP, form.mySourcePanel->cDataPanel }) {
        const int style = list == form.myDP ? 0 : 1; // the source selection panel's grids select
        for (const TexpandField* e : list->FdevList) {
            EXPECT_EQ(e->FPathXML, logged.home().file(QStringLiteral("my_unpacked.xml")));
            EXPECT_EQ(e->CList.size(), 48);
            EXPECT_EQ(e->CList.value(47), QStringLiteral("Канал 48"));
            EXPECT_EQ(e->RList.size(), 16);
            EXPECT_EQ(e->RList.value(0), QStringLiteral("Реле 1"));
            EXPECT_EQ(e->DList.size(), 12);
            EXPECT_EQ(e->DList.value(11), QStringLiteral("Диск.вход 12"));
            for (int unit : { 0, 1, 2 }) {
                EXPECT_EQ(e->grid(unit)->FTypeOfPanel, style);
                EXPECT_EQ(e->grid(unit)->FDeviceID, e->FDeviceNumber);
            }
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(form.myBP->AllDevice()[i].deviceID, int(i) + 1);
        EXPECT_EQ(form.myBP->AllDevice()[i].conn_type, R_VELOWORKER_TCP);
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
    const RSsettings tested = form.myBP->sourceOwner().rsSourceAt(0)->testSlotSettings();
    EXPECT_EQ(tested.Address, 3);
    EXPECT_EQ(tested.BaundRate, 5);
    EXPECT_EQ(tested.DeviceType, 1);
    EXPECT_EQ(velomark::test::countMessages(logged.logLines(), QStringLiteral("SendInfToCP"),
                  QStringLiteral("Test RTU connection was done: COM1, BoundRate = 38400, Dev_Addr = 3")),
        1);

    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return form.myCP == nullptr; }));
    ASSERT_EQ(form.myBP->FcountOfAllDevice(), 1);
    EXPECT_EQ(form.myBP->AllDevice().front().conn_type, R_VELOWORKER_485);
    EXPECT_EQ(entries(form.myDP), QStringList { QStringLiteral("1 Прибор № 4837023") });
    EXPECT_EQ(entries(form.mySourcePanel->cDataPanel), QStringList { QStringLiteral("1 Прибор № 4837023") });
    EXPECT_EQ(velomark::test::countMessages(
                  logged.logLines(), QStringLiteral("AddCP"), QStringLiteral("Add rs485 connection")),
        1);
}

TEST(AddingRecorders, AFailedSerialTestShowsItsTextAndClosingLetsTheLineGo)
{
    velomark::test::LoggedHome logged;
    velomark::test::PtyPeer silent; // a line on which nobody answers
    const QString missing = logged.home().file(QStringLiteral("no-such-tty"));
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
        dialog->portList()->setCurrentIndex(dialog->portList()->findText(QLatin1String(c.port), Qt::MatchStartsWith));
        ASSERT_TRUE(pressTest(form));
        EXPECT_FALSE(dialog->gConnectTF());
        EXPECT_FALSE(dialog->addButton()->isEnabled());
        if (c.lineKept) {
            EXPECT_EQ(dialog->gErrorMsg(), form.myBP->FExceptionMsg());
            EXPECT_FALSE(dialog->gErrorMsg().isEmpty());
        } else {
            EXPECT_EQ(dialog->gErrorMsg(), QStringLiteral("Ошибка при открытии порта COM1"));
            EXPECT_EQ(velomark::test::countMessages(logged.logLines(), QStringLiteral("rtuTestCP"),
                          QStringLiteral("Failed to open port: COM1, BoundRate = 115200, Dev_Addr = 1"), u'E'),
                1);
        }
        EXPECT_EQ(form.myBP->sourceOwner().countOfrsSource(), c.lineKept ? 1 : 0);
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(processUntil([&] { return form.myCP == nullptr; }));
        EXPECT_EQ(form.myBP->sourceOwner().countOfrsSource(), 0);
        EXPECT_TRUE(form.myDP->isEnabled());
        EXPECT_TRUE(form.myBP->isEnabled());
        EXPECT_EQ(form.myBP->FcountOfAllDevice(), 0);
        EXPECT_TRUE(form.myDP->FdevList.isEmpty());
    }
}
