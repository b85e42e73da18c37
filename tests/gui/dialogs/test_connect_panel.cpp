// The connection dialog: the address store, the fields an operator fills in, the serial
// test asked of the controller, and the Ethernet test against real recorders on
// loopback (the simulator and the independent recorder of tests/support).
#include "dialogs/com_port_inf.h"
#include "dialogs/connect_panel.h"
#include "toolkit/buttons.h"
#include "toolkit/edits.h"
#include "toolkit/select_grid.h"

#include "dialog_fixtures.h"
#include "support/print_qstring.h"
#include "support/pty_peer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using velomark::test::DialogHome;
using velomark::test::readFile;
using velomark::test::waitFor;
using velomark::test::writeFile;

QString storePath()
{
    // Read after each test's DialogHome is made, so every case uses that home's store.
    return velomark::dialogs::addressStorePath();
}

// A recorder process on a free loopback port: the first line it prints is
// "LISTEN 127.0.0.1:PORT".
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
        if (line.startsWith("LISTEN 127.0.0.1:"))
            port_ = line.mid(17).trimmed().toInt();
    }
    ~RecorderProcess()
    {
        // A recorder still running is killed and waited for, so none outlives its test.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(10000);
        }
    }
    RecorderProcess(const RecorderProcess&) = delete;
    RecorderProcess& operator=(const RecorderProcess&) = delete;

    int port() const { return port_; }

private:
    QProcess proc_;
    int port_ = 0;
};

std::unique_ptr<RecorderProcess> startSimulator(const QString& serial)
{
    // The simulator is the program next to the test binary; port 0 lets the system pick a free
    // port, which the recorder then prints.
    return std::make_unique<RecorderProcess>(QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-sim"),
        QStringList { QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0"),
            QStringLiteral("--serial"), serial });
}

std::unique_ptr<RecorderProcess> startRecorderPeer(const QString& serial)
{
    // The recorder written in Python from the test data's support folder, started the same way as
    // the simulator.
    return std::make_unique<RecorderProcess>(QStringLiteral("/usr/bin/python3"),
        QStringList { QStringLiteral(VELOMARK_TEST_DATA "/../support/recorder_peer.py"), QStringLiteral("--port"),
            QStringLiteral("0"), QStringLiteral("--serial"), serial });
}

// A loopback port nobody listens on.
int closedPort()
{
    // Listening and then closing frees a port that nobody is likely to take before the test uses
    // it; 0 if listening fails.
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost))
        return 0;
    const int port = s.serverPort();
    s.close();
    return port;
}

// Waits (generously) until no Ethernet test is waiting for its answer.
bool waitForTestEnd(TConnectPanel* dialog)
{
    // Polls for up to 30 s.
    return waitFor([dialog] { return !dialog->testRunning(); }, 30);
}

// The lines of the store file as written.
QStringList storeFileLines()
{
    const QString text = QString::fromUtf8(readFile(storePath()));
    // A final line end leaves an empty last piece, dropped here: "a\nb\n" gives a, b.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void choosePort(TConnectPanel* dialog, const QString& name)
{
    // A port name not in the list fails only this helper; the calling test goes on.
    const int at = dialog->portList()->findText(name);
    ASSERT_GE(at, 0) << name.toStdString();
    dialog->portList()->setCurrentIndex(at);
}

// ---- the address store ----

struct StoreCase {
    const char* name;
    QByteArray file;
    // Distinguishes an empty file from no file at all, which loadHostList reports differently.
    bool exists; // false: no file at all
    QString list;
};

TEST(ConnectAddressStore, LoadsTheLastTenLinesNewestFirst)
{
    QByteArray twelve;
    for (int i = 1; i <= 12; ++i)
        twelve += "127.0.0." + QByteArray::number(i) + "\n";
    const StoreCase cases[] = {
        { "twelve lines", twelve, true,
            QStringLiteral("127.0.0.12;127.0.0.11;127.0.0.10;127.0.0.9;127.0.0.8;127.0.0.7;127.0.0.6;127.0.0.5;127.0."
                           "0.4;127.0.0.3;") },
        // Eleven lines: empty ones count toward the ten but add nothing; the oldest falls out.
        { "empty lines among them",
            "127.0.0.1\n127.0.0.2\n\n127.0.0.4\n127.0.0.5\n\n\n127.0.0.8\n127.0.0.9\n\n127.0.0.11\n", true,
            QStringLiteral("127.0.0.11;127.0.0.9;127.0.0.8;127.0.0.5;127.0.0.4;127.0.0.2;") },
        { "no line end after the last line", "127.0.0.1\n127.0.0.2", true, QStringLiteral("127.0.0.2;127.0.0.1;") },
        { "written with CR LF", "127.0.0.1\r\n127.0.0.2\r\n", true, QStringLiteral("127.0.0.2;127.0.0.1;") },
        { "empty file", "", true, QString() },
        { "missing file", "", false, QString() },
    };
    // The list starts as "stale;" to show that loading replaces it, even when the file is missing;
    // the return value is whether the file exists.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogHome home;
        QFile::remove(storePath());
        if (c.exists) {
            ASSERT_TRUE(writeFile(storePath(), c.file));
        }
        QString list = QStringLiteral("stale;");
        EXPECT_EQ(velomark::dialogs::loadHostList(storePath(), list), c.exists);
        EXPECT_EQ(list, c.list);
    }
}

TEST(ConnectAddressStore, AppendsANewHostOnceAtTheEnd)
{
    struct Case {
        const char* name;
        bool exists;
        QByteArray before;
        QString host;
        bool ok;
        bool added;
        QByteArray after;
    };
    // Cases: a duplicate anywhere is not appended; a CR LF file still matches; a last line without
    // a line end gets one before the new host; an empty host is refused and leaves the file alone.
    const Case cases[] = {
        { "new host", true, "127.0.0.1\n127.0.0.2\n", QStringLiteral("127.0.0.3"), true, true,
            "127.0.0.1\n127.0.0.2\n127.0.0.3\n" },
        { "host already stored (not the last line)", true, "127.0.0.1\n127.0.0.2\n", QStringLiteral("127.0.0.1"), true,
            false, "127.0.0.1\n127.0.0.2\n" },
        { "host stored in a CR LF file", true, "127.0.0.1\r\n", QStringLiteral("127.0.0.1"), true, false,
            "127.0.0.1\r\n" },
        { "last line without line end", true, "127.0.0.1", QStringLiteral("127.0.0.2"), true, true,
            "127.0.0.1\n127.0.0.2\n" },
        { "missing file and folder", false, "", QStringLiteral("127.0.0.1"), true, true, "127.0.0.1\n" },
        { "empty host", true, "127.0.0.1\n", QString(), false, false, "127.0.0.1\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogHome home;
        // The whole store folder is removed first, so the missing-file case shows that adding
        // creates the folder too.
        QDir(QFileInfo(storePath()).absolutePath()).removeRecursively();
        if (c.exists) {
            ASSERT_TRUE(writeFile(storePath(), c.before));
        }
        // Seeded with the opposite of the expected value, so the call has to write it.
        bool added = !c.added;
        EXPECT_EQ(velomark::dialogs::addHostToStore(storePath(), c.host, added), c.ok);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(readFile(storePath()), c.after);
    }
}

TEST(ConnectAddressStore, TheDialogOffersTheStoreAndFallsBackToLoopback)
{
    {
        SCOPED_TRACE("twelve lines");
        DialogHome home;
        QByteArray twelve;
        for (int i = 1; i <= 12; ++i)
            twelve += "127.0.0." + QByteArray::number(i) + "\n";
        ASSERT_TRUE(writeFile(storePath(), twelve));
        TConnectPanel dialog(nullptr);
        // The field starts with the newest stored address.
        EXPECT_EQ(dialog.addressField()->text(), QStringLiteral("127.0.0.12"));
        EXPECT_TRUE(dialog.hostListButton()->isEnabled());
        dialog.HostListClick();
        TFocus_select_panel* list = dialog.hostListPanel();
        ASSERT_NE(list, nullptr);
        // The list is ten rows of 21 px, one per address loaded.
        EXPECT_EQ(list->geometry(), QRect(230, 90, 150, 10 * 21));
        // The operator picks the third address: it goes into the field and the list closes.
        TSingle_select_grid* grid = list->grid();
        // Row 2 is the third newest, 127.0.0.10.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 0)).center());
        ASSERT_TRUE(waitFor([&] { return dialog.hostListPanel() == nullptr; }, 10));
        EXPECT_EQ(dialog.addressField()->text(), QStringLiteral("127.0.0.10"));
    }
    {
        SCOPED_TRACE("missing store");
        DialogHome home;
        QFile::remove(storePath());
        TConnectPanel dialog(nullptr);
        // With no store, the field falls back to loopback and the list button is disabled, so
        // asking for the list opens nothing.
        EXPECT_EQ(dialog.addressField()->text(), QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(dialog.hostListButton()->isEnabled());
        dialog.HostListClick();
        EXPECT_EQ(dialog.hostListPanel(), nullptr);
        EXPECT_TRUE(home.logLines(QStringLiteral("ConnectPanel"))
                        .contains(QStringLiteral("E|ConnectPanel|Create|failed to load hosts")));
        EXPECT_FALSE(QFile::exists(storePath())); // opening the dialog writes nothing
    }
}

// ---- the fields of a serial test ----

// A controller stand-in that records what the dialog asked on each serial test.
struct SerialAsk {
    // -1 in any field means the controller was never asked.
    int count = 0;
    int portNum = -1;
    int baudRate = -1;
    int devAddress = -1;
    int period = -1;
};

void recordSerialAsks(TConnectPanel& dialog, SerialAsk& ask)
{
    // The values are read inside the callback, so they are what the dialog held when it asked. The
    // lambda keeps references, so the dialog and ask must outlive it.
    dialog.onTestRTU = [&dialog, &ask](QObject* sender) {
        EXPECT_EQ(sender, &dialog);
        ++ask.count;
        ask.portNum = dialog.curPortNum();
        ask.baudRate = dialog.curBaundRate();
        ask.devAddress = dialog.curDevAddress();
        ask.period = dialog.curPeriod();
    };
}

TEST(ConnectPanelFields, PeriodBelowASecondOrNotANumberIsOneSecond)
{
    const struct {
        const char* text;
        int period;
    } cases[] = { { "500", 1000 }, { "abc", 1000 }, { "2500", 2500 }, { "", 1000 }, { "999", 1000 }, { "1000", 1000 },
        { "-5", 1000 } };
    DialogHome home;
    TConnectPanel dialog(nullptr);
    dialog.COMPortList = { QStringLiteral("COM3") };
    dialog.ChangeRegim(1);
    SerialAsk ask;
    recordSerialAsks(dialog, ask);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The parsing function and what the Test button actually sends are checked against the
        // same table.
        EXPECT_EQ(velomark::dialogs::periodFromText(QString::fromUtf8(c.text)), c.period);
        dialog.periodField()->setText(QString::fromUtf8(c.text));
        const int before = ask.count;
        QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
        ASSERT_EQ(ask.count, before + 1);
        EXPECT_EQ(ask.period, c.period);
        // Each test is answered as failed, so the Test button is enabled again for the next click.
        dialog.TestTF(false);
    }
}

TEST(ConnectPanelFields, ThePortNameGivesThePortNumber)
{
    DialogHome home;
    TConnectPanel dialog(nullptr);
    dialog.COMPortList = { QStringLiteral("COM3"), QStringLiteral("COM12"), QStringLiteral("COMX") };
    // Mode button 1 is the serial mode.
    QTest::mouseClick(dialog.modeSelector()->button(1), Qt::LeftButton);
    ASSERT_EQ(dialog.curRegim(), R_VELOWORKER_485);
    // COM mode shows its own fields and offers the seven speeds, 115200 chosen.
    EXPECT_TRUE(dialog.portList()->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.addressField()->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.hostListButton()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.portList()->count(), 3);
    EXPECT_EQ(dialog.speedList()->count(), 7);
    EXPECT_EQ(dialog.speedList()->currentText(), QStringLiteral("115200"));

    SerialAsk ask;
    recordSerialAsks(dialog, ask);
    const struct {
        const char* port;
        int speedIndex;
        const char* address;
        int asks;
        int portNum, baudRate, devAddress;
    } cases[] = {
        { "COM12", 6, "1", 1, 12, 7, 1 }, { "COM3", 0, "17", 1, 3, 1, 17 }, // 2400 is code 1
        { "COM12", 2, "255", 1, 12, 3, 255 }, // 9600 is code 3
        { "COMX", 6, "1", 0, -1, -1, -1 }, // no trailing number: nothing is tested
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        choosePort(&dialog, QString::fromLatin1(c.port));
        dialog.speedList()->setCurrentIndex(c.speedIndex);
        dialog.devAddressField()->setText(QString::fromLatin1(c.address));
        // The record is cleared and the callback bound again before each click, so a case with no
        // ask shows -1 and a count of 0.
        ask = SerialAsk {};
        recordSerialAsks(dialog, ask);
        QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
        EXPECT_EQ(ask.count, c.asks);
        if (c.asks == 0)
            continue;
        EXPECT_EQ(ask.portNum, c.portNum);
        EXPECT_EQ(ask.baudRate, c.baudRate);
        EXPECT_EQ(ask.devAddress, c.devAddress);
        dialog.TestTF(false);
    }
}

TEST(ConnectPanelFields, ANumberThatIsNotOneShowsItsTextAndTestsNothing)
{
    const struct {
        const char* name;
        bool ethernet;
        const char* text;
    } cases[] = {
        { "port with a letter", true, "50a2" },
        { "empty port", true, "" },
        { "port past 65535", true, "70000" },
        { "device address with a letter", false, "x1" },
        { "negative device address", false, "-3" },
        { "device address past one byte", false, "256" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogHome home;
        TConnectPanel dialog(nullptr);
        dialog.COMPortList = { QStringLiteral("COM2") };
        SerialAsk ask;
        if (!c.ethernet)
            dialog.ChangeRegim(1);
        recordSerialAsks(dialog, ask);
        (c.ethernet ? dialog.portField() : dialog.devAddressField())->setText(QString::fromLatin1(c.text));
        QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
        // The error is "Неверное число: " followed by the rejected text as typed, and no test is
        // started.
        EXPECT_EQ(dialog.gErrorMsg(), QStringLiteral("Неверное число: ") + QString::fromLatin1(c.text));
        EXPECT_FALSE(dialog.gConnectTF());
        EXPECT_FALSE(dialog.testRunning());
        EXPECT_FALSE(dialog.addButton()->isEnabled());
        EXPECT_TRUE(dialog.testButton()->isEnabled());
        EXPECT_EQ(ask.count, 0);
        // Nothing was tried over the network either.
        for (const QString& line : home.logLines(QStringLiteral("ConnectPanel")))
            EXPECT_FALSE(line.contains(QStringLiteral("Test TCP"))) << line.toStdString();
    }
}

// ---- the serial test's outcome, answered by the controller ----

TEST(ConnectSerialTest, OnlyASuccessfulTestEnablesConnect)
{
    const struct {
        const char* name;
        bool result;
    } cases[] = { { "failure", false }, { "success", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogHome home;
        TConnectPanel dialog(nullptr);
        dialog.COMPortList = { QStringLiteral("COM12") };
        dialog.ChangeRegim(1);
        TDeviceInf inf;
        inf.Serial = QStringLiteral("4837009");
        // The controller's answer, as it gives it: the text or the information first.
        dialog.onTestRTU = [&](QObject*) {
            EXPECT_FALSE(dialog.testButton()->isEnabled()); // while the line is asked
            if (c.result)
                dialog.setcurDeviceInf(inf);
            else
                dialog.setgErrorMsg(QStringLiteral("Ошибка при открытии порта COM12"));
            dialog.TestTF(c.result);
        };
        QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.addButton()->isEnabled(), c.result);
        EXPECT_EQ(dialog.gConnectTF(), c.result);
        EXPECT_TRUE(dialog.testButton()->isEnabled());
        const QStringList log = home.logLines(QStringLiteral("ConnectPanel"));
        // Only a success logs the device's serial.
        EXPECT_EQ(log.contains(QStringLiteral("I|ConnectPanel|TestTF|Connect to device: 4837009")), c.result);
        if (!c.result) {
            EXPECT_EQ(dialog.gErrorMsg(), QStringLiteral("Ошибка при открытии порта COM12"));
        }
    }
}

TEST(ConnectSerialTest, AnAnswerAfterTheModeChangedEnablesNothing)
{
    DialogHome home;
    TConnectPanel dialog(nullptr);
    dialog.COMPortList = { QStringLiteral("COM1") };
    dialog.ChangeRegim(1);
    dialog.onTestRTU = [](QObject*) {}; // the controller answers later
    QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
    // The mode changes between the ask and the answer, so the late success enables nothing.
    dialog.ChangeRegim(0);
    dialog.TestTF(true);
    EXPECT_FALSE(dialog.addButton()->isEnabled());
    EXPECT_FALSE(dialog.gConnectTF());
    EXPECT_TRUE(dialog.testButton()->isEnabled());
}

// ---- the Ethernet test against recorders on loopback ----

struct RecorderCase {
    const char* name;
    // The helper that starts this kind of recorder with the given serial.
    std::unique_ptr<RecorderProcess> (*start)(const QString& serial);
    const char* serial;
};

// Each Ethernet test runs against both the simulator and the Python recorder, each with its own
// serial.
const RecorderCase kRecorders[] = {
    { "simulator", startSimulator, "4837551" },
    { "independent recorder", startRecorderPeer, "4837662" },
};

TEST(ConnectEthernetTest, ARecorderThatAnswersCanBeAdded)
{
    for (const auto& r : kRecorders) {
        SCOPED_TRACE(r.name);
        DialogHome home;
        // The store already holds another address, so the new one must come after it.
        ASSERT_TRUE(writeFile(storePath(), "127.0.0.2\n"));
        auto recorder = r.start(QString::fromLatin1(r.serial));
        ASSERT_GT(recorder->port(), 0);
        TConnectPanel dialog(nullptr);
        int added = 0;
        dialog.onAddAndClose = [&](QObject* sender) {
            EXPECT_EQ(sender, &dialog);
            ++added;
        };
        dialog.addressField()->setText(QStringLiteral("127.0.0.1"));
        dialog.portField()->setText(QString::number(recorder->port()));
        dialog.periodField()->setText(QStringLiteral("1500"));
        QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForTestEnd(&dialog));
        ASSERT_TRUE(dialog.gConnectTF()) << dialog.gErrorMsg().toStdString();
        EXPECT_TRUE(dialog.addButton()->isEnabled());
        EXPECT_TRUE(dialog.testButton()->isEnabled());
        EXPECT_EQ(dialog.curDeviceInf().Serial.text(), QString::fromLatin1(r.serial));
        EXPECT_EQ(dialog.curRegim(), R_VELOWORKER_TCP);
        EXPECT_EQ(dialog.curHost(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(dialog.curPort(), recorder->port());
        EXPECT_EQ(dialog.curPeriod(), 1500);
        // The address is remembered after the ones before it, once.
        EXPECT_EQ(storeFileLines(), QStringList({ QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1") }));
        // A second successful test of the same address adds nothing to the store.
        QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForTestEnd(&dialog));
        EXPECT_TRUE(dialog.gConnectTF());
        EXPECT_EQ(storeFileLines(), QStringList({ QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1") }));

        QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return added == 1; }, 10));

        const QString port = QString::number(recorder->port());
        const QStringList log = home.logLines(QStringLiteral("ConnectPanel"));
        // The exact log: "Add new address" appears only once, before the first test's lines, and
        // there are no other ConnectPanel lines.
        const QStringList expected = {
            QStringLiteral("I|ConnectPanel|TestTrue|Add new address to store: 127.0.0.1"),
            QStringLiteral("I|ConnectPanel|TestTrue|Test TCP connection was done: host = 127.0.0.1, port = ") + port,
            QStringLiteral("I|ConnectPanel|TestTrue|Connect to device: ") + QString::fromLatin1(r.serial),
            QStringLiteral("I|ConnectPanel|TestTrue|Test TCP connection was done: host = 127.0.0.1, port = ") + port,
            QStringLiteral("I|ConnectPanel|TestTrue|Connect to device: ") + QString::fromLatin1(r.serial),
            QStringLiteral("I|ConnectPanel|DoAddAndClose|AddAndClose connection panel"),
        };
        EXPECT_EQ(log, expected);
    }
}

TEST(ConnectEthernetTest, NoRecorderOnThePortFails)
{
    DialogHome home;
    const int port = closedPort();
    ASSERT_GT(port, 0);
    TConnectPanel dialog(nullptr);
    dialog.portField()->setText(QString::number(port));
    QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForTestEnd(&dialog));
    EXPECT_FALSE(dialog.gConnectTF());
    EXPECT_EQ(dialog.gErrorMsg(), QStringLiteral("Соединение не установлено"));
    EXPECT_FALSE(dialog.addButton()->isEnabled());
    EXPECT_TRUE(dialog.testButton()->isEnabled());
    // A failed test creates no store file.
    EXPECT_FALSE(QFile::exists(storePath()));
    EXPECT_TRUE(home.logLines(QStringLiteral("ConnectPanel"))
                    .contains(QStringLiteral("E|ConnectPanel|TestFalse|Test TCP FAILED: host = 127.0.0.1, port = ")
                        + QString::number(port)));
}

TEST(ConnectEthernetTest, APeerThatAcceptsButNeverAnswersFails)
{
    DialogHome home;
    QTcpServer silent; // accepts (the kernel does) and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    TConnectPanel dialog(nullptr);
    // Shortens how long the dialog waits for the first answer, so the silent peer fails quickly.
    dialog.setAnswerWaitMs(300);
    dialog.portField()->setText(QString::number(silent.serverPort()));
    QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
    // The test is still waiting right after the click, with Test disabled.
    EXPECT_TRUE(dialog.testRunning());
    EXPECT_FALSE(dialog.testButton()->isEnabled());
    ASSERT_TRUE(waitForTestEnd(&dialog));
    EXPECT_FALSE(dialog.gConnectTF());
    // A silent peer fails with the same text as a refused connection.
    EXPECT_EQ(dialog.gErrorMsg(), QStringLiteral("Соединение не установлено"));
    EXPECT_FALSE(dialog.addButton()->isEnabled());
    EXPECT_TRUE(dialog.testButton()->isEnabled());
}

TEST(ConnectEthernetTest, ChangingTheModeAfterASuccessDisablesConnect)
{
    DialogHome home;
    auto recorder = startSimulator(QStringLiteral("4837551"));
    ASSERT_GT(recorder->port(), 0);
    TConnectPanel dialog(nullptr);
    dialog.portField()->setText(QString::number(recorder->port()));
    QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForTestEnd(&dialog));
    ASSERT_TRUE(dialog.addButton()->isEnabled());
    QTest::mouseClick(dialog.modeSelector()->button(1), Qt::LeftButton);
    // Leaving Ethernet mode after a success disables Add and clears the connected state.
    EXPECT_FALSE(dialog.addButton()->isEnabled());
    EXPECT_FALSE(dialog.gConnectTF());
}

TEST(ConnectEthernetTest, ClosingWhileATestWaitsDropsItsAnswer)
{
    DialogHome home;
    auto recorder = startSimulator(QStringLiteral("4837551"));
    ASSERT_GT(recorder->port(), 0);
    int closed = 0;
    auto* dialog = new TConnectPanel(nullptr);
    dialog->onClosePanel = [&](QObject* sender) {
        ++closed;
        // The dialog is deleted inside its own close event, as the controller does.
        delete sender; // as the controller does
    };
    dialog->portField()->setText(QString::number(recorder->port()));
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return closed == 1; }, 10));
    // The answer that may have been on its way reaches nobody.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(home.logLines(QStringLiteral("ConnectPanel"))
                    .contains(QStringLiteral("I|ConnectPanel|DoClosePanel|Close connection panel")));
}

// ---- closing ----

TEST(ConnectClosing, OnlyTheFirstPressClosesOrAdds)
{
    const struct {
        const char* name;
        bool firstAdds;
        bool secondAdds;
        int added, closed;
    } cases[] = {
        { "Подключить twice", true, true, 1, 0 },
        { "Закрыть then Подключить", false, true, 0, 1 },
        { "Подключить then Закрыть", true, false, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogHome home;
        QPointer<TConnectPanel> dialog = new TConnectPanel(nullptr);
        dialog->COMPortList = { QStringLiteral("COM1") };
        dialog->ChangeRegim(1);
        // The serial test succeeds at once, enabling Add.
        dialog->onTestRTU = [&](QObject*) { dialog->TestTF(true); };
        QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
        ASSERT_TRUE(dialog->addButton()->isEnabled());
        int added = 0;
        int closed = 0;
        // A controller that lets the dialog go at the next turn of the event loop.
        dialog->onAddAndClose = [&](QObject* sender) {
            ++added;
            // deleteLater keeps the dialog alive until the event loop turns, so both clicks reach
            // it first; the QPointer goes null once it is deleted.
            sender->deleteLater();
        };
        dialog->onClosePanel = [&](QObject* sender) {
            ++closed;
            sender->deleteLater();
        };
        // Both presses land before the first is handled.
        QTest::mouseClick(c.firstAdds ? dialog->addButton() : dialog->closeButton(), Qt::LeftButton);
        QTest::mouseClick(c.secondAdds ? dialog->addButton() : dialog->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return dialog.isNull(); }, 10));
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(closed, c.closed);
    }
}

// ---- "Тест" then "Подключить" in one call ----

TEST(ConnectInOneCall, AddsARecorderThatAnswersAndKeepsAFailureOnShow)
{
    DialogHome home;
    auto recorder = startRecorderPeer(QStringLiteral("4837123"));
    ASSERT_GT(recorder->port(), 0);
    {
        SCOPED_TRACE("answers");
        QPointer<TConnectPanel> dialog = new TConnectPanel(nullptr);
        QString addedSerial;
        int outcome = -1;
        dialog->onAddAndClose = [&](QObject* sender) {
            auto* d = static_cast<TConnectPanel*>(sender);
            addedSerial = d->curDeviceInf().Serial.text();
            EXPECT_EQ(d->curPort(), recorder->port());
            EXPECT_EQ(d->curPeriod(), 2000);
            // Deleting the dialog inside the add event still lets the outcome callback report
            // success.
            delete d; // the controller destroys the dialog inside the event
        };
        dialog->ConnectEthernet(
            QStringLiteral("127.0.0.1"), recorder->port(), 2000, [&](bool added) { outcome = added ? 1 : 0; });
        ASSERT_TRUE(waitFor([&] { return outcome != -1; }, 30));
        EXPECT_EQ(outcome, 1);
        EXPECT_EQ(addedSerial, QStringLiteral("4837123"));
        EXPECT_TRUE(dialog.isNull());
    }
    {
        SCOPED_TRACE("nobody on the port");
        TConnectPanel dialog(nullptr);
        int added = 0;
        dialog.onAddAndClose = [&](QObject*) { ++added; };
        int outcome = -1;
        dialog.ConnectEthernet(QStringLiteral("127.0.0.1"), closedPort(), 1000, [&](bool ok) { outcome = ok ? 1 : 0; });
        ASSERT_TRUE(waitFor([&] { return outcome != -1; }, 30));
        EXPECT_EQ(outcome, 0);
        EXPECT_EQ(dialog.gErrorMsg(), QStringLiteral("Соединение не установлено"));
        // After the failure, pending events run so that an add arriving late would be counted
        // here.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(added, 0);
    }
    {
        SCOPED_TRACE("serial line answered by the controller");
        TConnectPanel dialog(nullptr);
        int added = 0;
        dialog.onTestRTU = [&](QObject*) {
            EXPECT_EQ(dialog.curPortNum(), 9);
            EXPECT_EQ(dialog.curDevAddress(), 4);
            // COM9 gives port number 9; the address and the speed code are passed through as
            // given.
            EXPECT_EQ(dialog.curBaundRate(), 5);
            TDeviceInf inf;
            inf.Serial = QStringLiteral("4837777");
            dialog.setcurDeviceInf(inf);
            dialog.TestTF(true);
        };
        dialog.onAddAndClose = [&](QObject*) { ++added; };
        int outcome = -1;
        // COM9 is not among the ports found: the call offers it anyway.
        dialog.ConnectSerial(QStringLiteral("COM9"), 4, 5, 1000, [&](bool ok) { outcome = ok ? 1 : 0; });
        ASSERT_TRUE(waitFor([&] { return outcome != -1; }, 10));
        EXPECT_EQ(outcome, 1);
        EXPECT_EQ(added, 1);
        EXPECT_EQ(dialog.curRegim(), R_VELOWORKER_485);
    }
}

// ---- the serial ports offered ----

TEST(ComPortInf, ListsTheNamedPortsFirstWithTheirPaths)
{
    velomark::test::PtyPeer a;
    velomark::test::PtyPeer b;
    const QByteArray before = qgetenv("VELOMARK_SERIAL_PORTS");
    const bool had = qEnvironmentVariableIsSet("VELOMARK_SERIAL_PORTS");
    // The variable lists pty paths separated by ":" and is restored right after the listing, so
    // later tests see the original environment.
    qputenv("VELOMARK_SERIAL_PORTS", (a.path() + QLatin1Char(':') + b.path()).toLocal8Bit());
    TComPortInf ports;
    const int count = ports.GetComPortInf();
    if (had)
        qputenv("VELOMARK_SERIAL_PORTS", before);
    else
        qunsetenv("VELOMARK_SERIAL_PORTS");
    ASSERT_GE(count, 2);
    EXPECT_EQ(count, ports.ListOfComPort.size());
    // The named ports come first, as COM1 and COM2, with their paths in the same order.
    EXPECT_EQ(ports.ListOfComPort.mid(0, 2), QStringList({ QStringLiteral("COM1"), QStringLiteral("COM2") }));
    EXPECT_EQ(ports.ListOfPortPath.mid(0, 2), QStringList({ a.path(), b.path() }));
    // Every entry, named or found, is numbered COM1 to COMn in order.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(ports.ListOfComPort[i], QStringLiteral("COM%1").arg(i + 1));
    EXPECT_EQ(
        velomark::dialogs::portListCaption(QStringLiteral("COM1"), a.path()), QStringLiteral("COM1   ") + a.path());
}

// ---- pictures to look at ----
// Run with --gtest_also_run_disabled_tests --gtest_filter='*Grab*' and VELOMARK_GRAB_DIR=FOLDER.
TEST(ConnectPanelGrab, DISABLED_BothModesAfterSuccessAndFailure)
{
    // Disabled by default. It saves a picture of each dialog state into the folder given by
    // VELOMARK_GRAB_DIR.
    const QString dir = qEnvironmentVariable("VELOMARK_GRAB_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set VELOMARK_GRAB_DIR";
    QDir().mkpath(dir);
    DialogHome home;
    ASSERT_TRUE(writeFile(storePath(), "127.0.0.1\n127.0.0.5\n"));
    auto recorder = startSimulator(QStringLiteral("4837551"));
    ASSERT_GT(recorder->port(), 0);
    QWidget owner;
    owner.resize(951, 582);
    owner.setStyleSheet(QString());
    auto* dialog = new TConnectPanel(&owner);
    owner.show();
    auto grab = [&](const char* name) {
        QApplication::processEvents();
        EXPECT_TRUE(owner.grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
    };
    grab("connect_ethernet.png");
    dialog->HostListClick();
    grab("connect_host_list.png");
    dialog->addressField()->setText(QStringLiteral("127.0.0.1"));
    dialog->portField()->setText(QString::number(recorder->port()));
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForTestEnd(dialog));
    grab("connect_ethernet_success.png");
    dialog->portField()->setText(QString::number(closedPort()));
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForTestEnd(dialog));
    grab("connect_ethernet_failure.png");

    velomark::test::PtyPeer line;
    qputenv("VELOMARK_SERIAL_PORTS", line.path().toLocal8Bit());
    TComPortInf ports;
    ports.GetComPortInf();
    dialog->COMPortList = ports.ListOfComPort;
    // COM12 is added to the list without a path, to show a port name beyond those found.
    dialog->COMPortList << QStringLiteral("COM12");
    dialog->ChangeRegim(1);
    qunsetenv("VELOMARK_SERIAL_PORTS");
    grab("connect_com.png");
    dialog->portList()->showPopup();
    QApplication::processEvents();
    // The drop-down list opens as its own window, so it is grabbed separately from the owner.
    EXPECT_TRUE(dialog->portList()->view()->window()->grab().save(dir + QStringLiteral("/connect_port_list.png")));
    dialog->portList()->hidePopup();
    dialog->onTestRTU = [dialog](QObject*) {
        dialog->setgErrorMsg(QStringLiteral("Ошибка при открытии порта COM12"));
        dialog->TestTF(false);
    };
    choosePort(dialog, QStringLiteral("COM12"));
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
    grab("connect_com_failure.png");
    dialog->onTestRTU = [dialog](QObject*) {
        TDeviceInf inf;
        inf.Serial = QStringLiteral("4837777");
        dialog->setcurDeviceInf(inf);
        dialog->TestTF(true);
    };
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
    grab("connect_com_success.png");
    // "1x" is not a number, so the last picture shows the error text with no test started.
    dialog->devAddressField()->setText(QStringLiteral("1x"));
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
    grab("connect_com_not_a_number.png");
}

} // namespace
