// The saved screen at start and on close: recorders tested and added again in their
// order, a silent recorder lending its device number to nobody, panels and sources back
// as saved, a damaged file set aside, and the screen written back on close.

#include "app/form1.h"
#include "app/main_window.h"
#include "app/startup/program_options.h"
#include "app_test_support.h"
#include "device/device_model.h"
#include "dialogs/connect_panel.h"
#include "foundation/helpers.h"
#include "live/base_panel.h"
#include "live/child_panel.h"
#include "live/digital_widgets.h"
#include "live/live_layout_file.h"
#include "sim/service_sim.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;

using velomark::test::processUntil;

// Starts a simulated recorder on port 0 under the given serial number, so each test gets a free
// port and reads it back through port(). A failed start gives nullptr, which the first test
// catches with one ASSERT over both recorders before their ports go into the layout file.
std::unique_ptr<ServiceSim> startRecorder(const char* serial)
{
    ServiceConfig cfg;
    cfg.port = 0;
    cfg.serial = QString::fromLatin1(serial);
    auto sim = std::make_unique<ServiceSim>(cfg);
    if (!sim->start())
        return nullptr;
    return sim;
}

// A loopback port nobody listens on: bound for a moment, then let go.
quint16 silentPort()
{
    QTcpServer s;
    // Port 0 lets the system pick a free loopback port, so the number cannot clash with the
    // simulators started before it.
    s.listen(QHostAddress::LocalHost, 0);
    // The port is read while s still listens. Once s is destroyed nothing answers there, until the
    // first test starts its late recorder on that same port.
    return s.serverPort();
}

// A channel's settings as the recorder sends them in its settings block.
TChannel_settings recorderChannel(int k)
{
    // The block is held in a local so the bytes pointer into its buffer stays valid while the
    // record is decoded.
    const QByteArray block = ServiceSim::settingsBlock();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.constData());
    // Record k sits k record lengths into the block. For example, k = 3 decodes the fourth record,
    // the channel the layout file names as 2222222:4.
    return velomark::device::decode_device_channel_record(bytes + k * velomark::device::kDeviceChannelRecordBytes);
}

// The name a restored indicator must carry for zero-based channel k. settingsBlock() is static, so
// the same decode serves both recorders.
QString recorderChannelName(int k)
{
    return recorderChannel(k).name_of_channel.text();
}

} // namespace

TEST(LiveLayoutRestore, RecordersComeBackInOrderAndASilentOneLendsNoNumberUntilItIsBack)
{
    velomark::test::LoggedHome logged;
    const auto first = startRecorder("1111111");
    const auto second = startRecorder("2222222");
    ASSERT_TRUE(first && second);
    // The silent port goes into the [recorder 1] section, so the recorder first in the saved list
    // is the one that never answers.
    const quint16 silent = silentPort();
    // Sources are written as serial:number, with numbers counted from 1. Panel 0 asks for channels
    // of all three recorders and one relay of the silent one. Panel 1 sits to its right with the
    // bars view.
    const QByteArray file = QStringLiteral("[layout]\nversion = 1\nmode = design\n"
                                           "[recorder 1]\nkind = service-tcp\nhost = 127.0.0.1\nport = %1\n"
                                           "[recorder 2]\nkind = service-tcp\nhost = 127.0.0.1\nport = %2\n"
                                           "[recorder 3]\nkind = service-tcp\nhost = 127.0.0.1\nport = %3\n"
                                           "[panel 0]\nright = 1\nwidth = 50\nedges = right\n"
                                           "channels = 9999999:1, 1111111:1, 2222222:4\nrelays = 9999999:2\n"
                                           "[panel 1]\nleft = 0\nwidth = 50\nview = bars\nscheme = signalling\n"
                                           "color = #203040\nchannels = 2222222:1\n")
                                .arg(silent)
                                .arg(first->port())
                                .arg(second->port())
                                .toUtf8();
    ASSERT_TRUE(velomark::test::writeFile(velomark::live::liveLayoutPath(), file));

    {
        // The form lives in this inner block so it is destroyed before readLiveLayoutFile below
        // reads what FormCloseQuery wrote back.
        TForm1 form;
        form.window()->show();
        form.LoadLiveLayout(true); // --live: working mode whatever the file says
        bool settled = false;
        // The checks below wait for this settle callback. If processUntil gives up before settled
        // is set, the ASSERT ends the test.
        form.WhenLiveSettled([&settled] { settled = true; });
        ASSERT_TRUE(processUntil([&] { return settled; }));
        TBasePanel* bp = form.liveArea();
        ASSERT_NE(bp, nullptr);
        EXPECT_FALSE(bp->FDesignModeTF);

        // the silent recorder got no number: the two that answered are 1 and 2, in order
        ASSERT_EQ(form.recorders()->owner().FcountOfAllDevice(), 2);
        // Device numbers follow the saved order with the silent recorder skipped. 1111111, saved
        // second, becomes device 1, and 2222222 becomes device 2.
        EXPECT_EQ(form.recorders()->owner().AllDevice()[0].Serial.text(), QStringLiteral("1111111"));
        EXPECT_EQ(form.recorders()->owner().AllDevice()[1].Serial.text(), QStringLiteral("2222222"));

        ASSERT_EQ(bp->FCountChPanel(), 2);
        TChildPanel* left = bp->ChPanel[0];
        TChildPanel* right = bp->ChPanel[1];
        // right = 1 in [panel 0] and left = 0 in [panel 1] come back as the panels' neighbour
        // indexes.
        EXPECT_EQ(left->FposPanel.rightIndex, 1);
        EXPECT_EQ(right->FposPanel.leftIndex, 0);
        EXPECT_EQ(right->gTypeOfVidget(), TChildPanel::vBars);
        EXPECT_EQ(right->gColorRegim(), TChildPanel::csSignalling);
        EXPECT_EQ(left->x() + left->width(), right->x()); // side by side
        // 9999999's channel and relay are not shown under any number
        EXPECT_EQ(left->SourceString(), QStringLiteral("|1;0;0|2;0;3|"));
        // A source string entry reads device number;unit;index counted from 0, where unit 0 is a
        // channel and 1 a relay. So 2222222:1 in [panel 1] becomes |2;0;0|. On panel 0, 1111111:1
        // and 2222222:4 became 1;0;0 and 2;0;3, and the silent recorder's entries are left out.
        EXPECT_EQ(right->SourceString(), QStringLiteral("|2;0;0|"));

        // the indicators carry each recorder's own channel names and show values
        ASSERT_EQ(left->cVidgetDC.size(), 2u);
        // Channel 1 of 1111111 carries record 0's name, and channel 4 of 2222222 carries record
        // 3's.
        EXPECT_EQ(left->cVidgetDC[0]->gName(), recorderChannelName(0));
        EXPECT_EQ(left->cVidgetDC[1]->gName(), recorderChannelName(3));
        // each shows a value its own recorder sent: channel 1 of 1111111, channel 4 of 2222222
        const struct {
            // Pairs each indicator of the left panel, in order, with the simulator it reads and
            // that channel's zero-based number.
            const ServiceSim* sim;
            int channel;
        } shown[] = { { first.get(), 0 }, { second.get(), 3 } };
        static TFunctionClass fn;
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const QString text = left->cVidgetDC[std::size_t(k)]->cValuePanel->gText();
            // The shown text is compared at the decimals the recorder declares for that channel.
            const int decimals = recorderChannel(shown[k].channel).point_pos;
            bool sent = false;
            // The indicator may show any reply sent so far. So each step from 0 up to the
            // simulator's reply count, inclusive, is tried. The check passes when one of them,
            // rounded by RoundFloat to those decimals, equals the shown text.
            for (int step = 0; step <= shown[k].sim->valuesReplies() && !sent; ++step)
                sent = text == fn.RoundFloat(float(ServiceSim::valueAt(shown[k].channel, step)), decimals);
            EXPECT_TRUE(sent) << text.toStdString();
        }
        // The silent recorder comes up and the operator adds it: it takes its place in
        // the saved list, and the panel shows its waiting channel and relay again.
        ServiceConfig late;
        // The late recorder listens on the port saved for [recorder 1], so the address entered
        // below matches the saved one.
        late.port = silent;
        late.serial = QStringLiteral("9999999");
        ServiceSim third(late);
        ASSERT_TRUE(third.start());
        form.OpenConnectPanel();
        ASSERT_NE(form.connectDialog(), nullptr);
        bool added = false, answered = false;
        // answered is set on any outcome and added only on success. The wait therefore also ends
        // on a failed connect, and the ASSERT on added then reports it. The period 2000 must
        // reappear in the saved file.
        form.connectDialog()->ConnectEthernet(QStringLiteral("127.0.0.1"), silent, 2000, [&](bool ok) {
            added = ok;
            answered = true;
        });
        ASSERT_TRUE(processUntil([&] { return answered; }));
        ASSERT_TRUE(added);
        // The new recorder takes device number 3, after the two restored ones, though it is first
        // in the saved list.
        ASSERT_EQ(form.recorders()->owner().FcountOfAllDevice(), 3);
        // Its waiting channel 9999999:1 and relay 9999999:2 return to panel 0 as 3;0;0 and 3;1;1,
        // after the entries already shown.
        EXPECT_EQ(left->SourceString(), QStringLiteral("|1;0;0|2;0;3|3;0;0|3;1;1|"));

        bool closing = true;
        // closing is passed by reference and left true. This call writes the screen back to the
        // layout file, and the log check at the end counts it.
        form.FormCloseQuery(closing);
    }

    // On close: the late recorder in the silent one's place, the panel's sources by serial number.
    const velomark::live::LayoutRead saved = velomark::live::readLiveLayoutFile(velomark::live::liveLayoutPath());
    ASSERT_EQ(saved.status, velomark::live::LayoutRead::Loaded) << saved.error.toStdString();
    const velomark::live::LiveLayout& l = saved.layout;
    // The working mode forced by LoadLiveLayout(true) is saved, not the file's mode = design.
    EXPECT_FALSE(l.designMode);
    ASSERT_EQ(l.recorders.size(), 3u);
    // The late recorder holds slot 0, the silent one's place in the saved list, with the port and
    // period it was connected with.
    EXPECT_EQ(l.recorders[0].serial, QStringLiteral("9999999"));
    EXPECT_EQ(l.recorders[0].port, silent);
    EXPECT_EQ(l.recorders[0].period, 2000);
    EXPECT_EQ(l.recorders[1].serial, QStringLiteral("1111111"));
    EXPECT_EQ(l.recorders[1].port, first->port());
    EXPECT_EQ(l.recorders[2].serial, QStringLiteral("2222222"));
    ASSERT_EQ(l.panels.size(), 2u);
    using velomark::live::SavedSource;
    using velomark::live::SourceUnit;
    // Sources are saved by serial number, unit and zero-based index in the panel's current order,
    // so the two 9999999 entries follow the ones shown from the start.
    EXPECT_EQ(l.panels[0].sources,
        (std::vector<SavedSource> { { QStringLiteral("1111111"), SourceUnit::Channel, 0 },
            { QStringLiteral("2222222"), SourceUnit::Channel, 3 },
            { QStringLiteral("9999999"), SourceUnit::Channel, 0 },
            { QStringLiteral("9999999"), SourceUnit::Relay, 1 } }));
    EXPECT_EQ(l.panels[1].view, 1);
    EXPECT_EQ(l.panels[1].leftIndex, 0);

    const QStringList log = logged.logLines();
    // Exactly one recorder is logged as not restored: the silent one.
    EXPECT_EQ(log.filter(QStringLiteral("Recorder not restored: 127.0.0.1:")).size(), 1)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Live layout saved: ")).size(), 1);
}

TEST(LiveLayoutRestore, ADamagedFileIsLoggedSetAsideAndOnePanelShown)
{
    velomark::test::LoggedHome logged;
    const QString path = velomark::live::liveLayoutPath();
    ASSERT_TRUE(velomark::test::writeFile(path, "[layout]\nversion = 1\n[panel 0]\nview = pie\n"));
    TForm1 form;
    form.window()->show();
    form.LoadLiveLayout(false);
    bool settled = false;
    form.WhenLiveSettled([&settled] { settled = true; });
    ASSERT_TRUE(processUntil([&] { return settled; }));
    // Nothing of the damaged file is used: one panel and, below, no recorders.
    EXPECT_EQ(form.liveArea()->FCountChPanel(), 1);
    EXPECT_TRUE(form.liveArea()->FDesignModeTF);
    EXPECT_EQ(form.recorders()->owner().FcountOfAllDevice(), 0);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".bad")));
    const QStringList errors = logged.logLines().filter(QStringLiteral("[E]"));
    EXPECT_EQ(
        errors.filter(QStringLiteral("Saved live layout not used: ") + path + QStringLiteral(": line 4:")).size(), 1)
        << errors.join('\n').toStdString();
}

TEST(LiveLayoutRestore, APanelTreeThatDoesNotTileIsNotUsedButItsRecordersAre)
{
    velomark::test::LoggedHome logged;
    const QString path = velomark::live::liveLayoutPath();
    // panels 1 and 2 both start at panel 0's right edge; an older damaged copy is kept
    const QByteArray text = "[layout]\nversion = 1\n"
                            "[recorder 1]\nkind = modbus-tcp\nhost = 127.0.0.1\nport = 1502\n"
                            "[panel 0]\nright = 1\nwidth = 50\n[panel 1]\nleft = 0\n[panel 2]\nleft = 0\n";
    // Panel 0 has one right neighbour, but panels 1 and 2 both claim it as their left neighbour,
    // so the three cannot tile the area.
    ASSERT_TRUE(velomark::test::writeFile(path, text));
    // A .bad from an earlier load already exists, and the new copy must go beside it, not over it.
    ASSERT_TRUE(velomark::test::writeFile(path + QStringLiteral(".bad"), "older"));
    {
        TForm1 form;
        form.window()->show();
        form.LoadLiveLayout(false);
        // The panel tree is replaced by a single panel, while the recorder section is still taken,
        // as the log line below counts.
        EXPECT_EQ(form.liveArea()->FCountChPanel(), 1);
        EXPECT_EQ(velomark::test::readFile(path + QStringLiteral(".bad")), "older");
        // The rejected text is kept byte for byte under .bad.2, since .bad is taken.
        EXPECT_EQ(velomark::test::readFile(path + QStringLiteral(".bad.2")), text);
        const QStringList log = logged.logLines();
        EXPECT_EQ(log.filter(QStringLiteral("do not tile the live area")).size(), 1);
        EXPECT_EQ(log.filter(QStringLiteral("Saved live layout: 1 recorders, 1 panels from ")).size(), 1)
            << log.join('\n').toStdString();
        bool closing = true;
        form.FormCloseQuery(closing);
    }
    // the recorder is written back with the one panel
    const velomark::live::LayoutRead saved = velomark::live::readLiveLayoutFile(path);
    ASSERT_EQ(saved.status, velomark::live::LayoutRead::Loaded) << saved.error.toStdString();
    // The recorder taken from the file is saved again with its port, 1502, next to the one panel.
    ASSERT_EQ(saved.layout.recorders.size(), 1u);
    EXPECT_EQ(saved.layout.recorders[0].port, 1502);
    EXPECT_EQ(saved.layout.panels.size(), 1u);
}

// A file damaged in one recorder's section: the others come back, the panels too.
TEST(LiveLayoutRestore, APartlyDamagedFileKeepsItsSoundParts)
{
    velomark::test::LoggedHome logged;
    const QString path = velomark::live::liveLayoutPath();
    ASSERT_TRUE(velomark::test::writeFile(path,
        "[layout]\nversion = 1\nmode = design\n"
        "[recorder 1]\nkind = modbus-tcp\nhost = 127.0.0.1\nport = 1502\n"
        "[recorder 2]\nkind = modbus-tcp\nhost = 127.0.0.1\nport = 0\n"
        "[panel 0]\nright = 1\nwidth = 30\n[panel 1]\nleft = 0\nview = bars\n"));
    TForm1 form;
    form.window()->show();
    form.LoadLiveLayout(false);
    EXPECT_EQ(form.liveArea()->FCountChPanel(), 2);
    EXPECT_EQ(form.liveArea()->ChPanel[0]->FposPanel.widthPart, 30);
    EXPECT_EQ(form.liveArea()->ChPanel[1]->gTypeOfVidget(), TChildPanel::vBars);
    // Even a partly used file is copied aside as .bad.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".bad")));
    const QStringList log = logged.logLines();
    EXPECT_EQ(
        log.filter(QStringLiteral("Saved live layout partly used: ") + path + QStringLiteral(": line 11: port")).size(),
        1)
        << log.join('\n').toStdString();
    // Only [recorder 1] is counted: 1 recorders, 2 panels.
    EXPECT_EQ(log.filter(QStringLiteral("Saved live layout: 1 recorders, 2 panels from ")).size(), 1);
}

// `velomark --connect` naming a recorder the saved screen brings back: it is added once.
TEST(LiveLayoutRestore, ARecorderNamedAgainOnTheCommandLineIsNotAddedTwice)
{
    velomark::test::LoggedHome logged;
    const QByteArray file = QByteArrayLiteral("[layout]\nversion = 1\nmode = design\n"
                                              "[recorder 1]\nkind = service-tcp\nhost = 127.0.0.1\nport = 5020\n"
                                              "[panel 0]\n");
    ASSERT_TRUE(velomark::test::writeFile(velomark::live::liveLayoutPath(), file));
    TForm1 form;
    QList<velomark::ConnectRequest> named;
    // The callback passed to LoadLiveLayout is where the command line's requests are filtered
    // against the saved recorders. processUntil below waits until it has run.
    form.LoadLiveLayout(false, [&] {
        velomark::ConnectRequest same, other, serial;
        same.host = other.host = QStringLiteral("127.0.0.1");
        same.port = 5020;
        other.port = 5021;
        serial.serial = true;
        serial.serialPort = QStringLiteral("COM1");
        named = form.WithoutSavedRecorders({ same, other, serial });
    });
    ASSERT_TRUE(processUntil([&] { return !named.isEmpty(); }));
    // Only same is dropped, and the other two keep their order.
    ASSERT_EQ(named.size(), 2);
    EXPECT_EQ(named[0].port, 5021);
    EXPECT_TRUE(named[1].serial);
}

// A 65th recorder is not added: the saved screen keeps 64. The operator is told so and
// the connection dialog stays open.
TEST(LiveLayoutRestore, ASixtyFifthRecorderIsRefusedWithAMessage)
{
    velomark::test::LoggedHome logged;
    QByteArray file = "[layout]\nversion = 1\n";
    // Sections 1 to 64, on ports 2001 to 2064, fill the saved list to its limit.
    for (int i = 1; i <= 64; ++i)
        file += "[recorder " + QByteArray::number(i)
            + "]\nkind = modbus-tcp\nhost = 127.0.0.1\nport = " + QByteArray::number(2000 + i) + "\n";
    ASSERT_TRUE(velomark::test::writeFile(velomark::live::liveLayoutPath(), file));
    TForm1 form;
    form.window()->show();
    form.LoadLiveLayout(false);
    form.OpenConnectPanel();
    ASSERT_NE(form.connectDialog(), nullptr);
    // AddCP tries to add the recorder from the open connection dialog, a 65th beside the 64 saved.
    form.AddCP();
    EXPECT_NE(form.connectDialog(), nullptr);
    // No recorder is connected here, so the limit counts the saved list's entries, not connected
    // devices.
    EXPECT_EQ(form.recorders()->owner().FcountOfAllDevice(), 0);
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only top-level message boxes named layoutLimitMessage are counted, and each one is
        // checked for the refusal text.
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->objectName() == QLatin1String("layoutLimitMessage")) {
            EXPECT_EQ(b->text(), QStringLiteral("Приборов не может быть больше 64: прибор не подключен."));
            ++shown;
        }
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(logged.logLines().filter(QStringLiteral("Приборов не может быть больше 64")).size(), 1);
}
