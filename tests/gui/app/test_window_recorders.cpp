// The window's recorders with real recorder sources: what the sources report on their
// own threads reaches their events on the UI thread, in arrival order, carrying what
// was reported; recorders destroyed while values are on their way deliver none of them.

#include "app/window_recorders.h"
#include "device/program_sources.h"
#include "device/source_owner.h"
#include "foundation/measurement.h"
#include "live/base_panel.h"
#include "sim/service_sim.h"
#include "support/print_qstring.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using velomark::device::DeviceValues;
using velomark::device::ProgramSourceFactory;
using velomark::sim::ServiceConfig;
using velomark::sim::ServiceSim;

// Runs the UI thread's events until `done` holds; false after 20 s.
using velomark::test::processUntil;

// Everything the recorders raised, as the UI thread saw it.
struct Seen {
    std::vector<DeviceValues> values;
    int infos = 0;
    int errors = 0;
    std::vector<TArch_time_ranges> ranges;
    bool allOnUi = true;
    bool senderRight = true;

    void watch(velomark::WindowRecorders& recorders)
    {
        const QThread* ui = QThread::currentThread();
        auto note = [this, ui, &recorders](QObject* sender) {
            allOnUi = allOnUi && QThread::currentThread() == ui;
            senderRight = senderRight && sender == &recorders;
        };
        recorders.FonNewValues = [this, note](QObject* s, const DeviceValues& v) {
            note(s);
            values.push_back(v);
        };
        recorders.FReciveDeviceInf = [this, note](QObject* s) {
            note(s);
            ++infos;
        };
        recorders.FReciveError = [this, note](QObject* s) {
            note(s);
            ++errors;
        };
        recorders.FUniRanges = [this, note](QObject* s, const TArch_time_ranges& r) {
            note(s);
            ranges.push_back(r);
        };
    }
    // Sets of a device that came from values replies.
    int countOf(std::int16_t device) const;
};

// The simulated recorder's value sequence: channel 2 counts 0, 0.1, 0.2 … one step per
// reply, and every other channel is a function of the same step.
int stepOf(const DeviceValues& v)
{
    return int(std::lround(v.values.gChanValue[1] * 10));
}

// Whether a set came from a values reply (the simulated recorder reports channel 47 as
// a failed measurement). A TCP source also reports after its settings reply, with its
// values still all zero.
bool fromValuesReply(const DeviceValues& v)
{
    return v.values.gChanValue[46] == velomark::kFailedMeasurement;
}

ServiceConfig recorder(const char* serial)
{
    ServiceConfig cfg;
    cfg.port = 0;
    cfg.serial = QString::fromLatin1(serial);
    cfg.archive = QByteArray(3000, 'a');
    cfg.archiveFrom = 1773532800;
    cfg.archiveTo = 1773532800 + 3599;
    return cfg;
}

int Seen::countOf(std::int16_t device) const
{
    return int(std::count_if(values.begin(), values.end(),
        [&](const DeviceValues& v) { return v.deviceID == device && fromValuesReply(v); }));
}

} // namespace

TEST(WindowRecorders, TwoRecordersAreNumberedInOrderAndTheirValuesArriveInOrderOnTheUiThread)
{
    velomark::test::TempHome home;
    ServiceSim first(recorder("4837001"));
    ServiceSim second(recorder("4837002"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    Seen seen; // outlives the recorders, whose sources raise events until they go
    velomark::WindowRecorders recorders;
    seen.watch(recorders);

    EXPECT_EQ(
        recorders.owner().AddtcpSource(QStringLiteral("127.0.0.1"), first.port(), 20, QStringLiteral("4837001")), 1);
    EXPECT_EQ(
        recorders.owner().AddtcpSource(QStringLiteral("127.0.0.1"), second.port(), 20, QStringLiteral("4837002")), 2);
    ASSERT_EQ(recorders.owner().FcountOfAllDevice(), 2);
    const struct {
        std::int16_t id;
        const char* serial;
    } devices[] = { { 1, "4837001" }, { 2, "4837002" } };
    for (const auto& d : devices) {
        SCOPED_TRACE(d.serial);
        const TDeviceID& reg = recorders.owner().AllDevice().at(std::size_t(d.id - 1));
        EXPECT_EQ(reg.deviceID, d.id);
        EXPECT_EQ(reg.Serial.text(), QString::fromLatin1(d.serial));
        EXPECT_EQ(reg.conn_type, R_VELOWORKER_TCP);
    }

    ASSERT_TRUE(processUntil([&] { return seen.countOf(1) >= 6 && seen.countOf(2) >= 6; }));
    EXPECT_TRUE(seen.allOnUi);
    EXPECT_TRUE(seen.senderRight);
    for (const auto& d : devices) {
        SCOPED_TRACE(d.serial);
        int previous = -1;
        for (const DeviceValues& v : seen.values) {
            if (v.deviceID != d.id || !fromValuesReply(v))
                continue;
            EXPECT_EQ(v.kind, R_VELOWORKER_TCP);
            const int step = stepOf(v);
            // each recorder's replies in the order it sent them, none lost, none doubled
            if (previous >= 0) {
                EXPECT_EQ(step, previous + 1);
            }
            previous = step;
            for (int k : { 0, 5, 30, 45 })
                EXPECT_DOUBLE_EQ(v.values.gChanValue[std::size_t(k)], ServiceSim::valueAt(k, step)) << "channel " << k;
        }
    }
}

TEST(WindowRecorders, RangesOfARemoteExportReachTheUiThread)
{
    velomark::test::TempHome home;
    const ServiceConfig cfg = recorder("4837003");
    ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());
    Seen seen;
    velomark::WindowRecorders recorders;
    seen.watch(recorders);
    const std::int16_t id = recorders.owner().AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 1000, cfg.serial);
    ASSERT_EQ(id, 1);
    recorders.owner().setReadingState(false);
    EXPECT_FALSE(recorders.owner().gReadingState());
    recorders.owner().TimeRange_Remote_Export(id, 1);
    ASSERT_TRUE(processUntil([&] { return !seen.ranges.empty(); }));
    EXPECT_EQ(recorders.owner().exportState().exp_data_type, 1);
    EXPECT_EQ(seen.ranges.front().range_list[0].time_from, cfg.archiveFrom);
    EXPECT_TRUE(seen.allOnUi);
    EXPECT_TRUE(seen.senderRight);
    recorders.owner().CloseRemoteExport();
    EXPECT_EQ(recorders.owner().exportState().exp_state, velomark::device::EX_OFF);
}

TEST(WindowRecorders, SerialTestOnTheTestSlotThenTheRegisteredDeviceDeliversValues)
{
    velomark::test::TempHome home;
    ServiceConfig cfg = recorder("4837004");
    ServiceSim sim(cfg);
    QString error;
    ASSERT_TRUE(sim.startSerial(&error)) << error.toStdString();
    auto factory = std::make_shared<ProgramSourceFactory>();
    factory->setPortPath(3, sim.ptyPath());
    Seen seen;
    velomark::WindowRecorders recorders(factory);
    EXPECT_EQ(recorders.programFactory(), factory.get());
    seen.watch(recorders);

    const int line = recorders.owner().Add_rsSource(3, 7);
    ASSERT_EQ(line, 0) << recorders.owner().FExceptionMsg().toStdString();
    EXPECT_EQ(recorders.owner().Add_rsSource(3, 7), 0); // a second test on the port reuses its line
    recorders.owner().requestRSDeviceInf(line, 1, 7, 1);
    // The test slot answers after each reply of the test (serial number, then settings);
    // the controller takes the first. On a busy machine both may be in before this looks.
    ASSERT_TRUE(processUntil([&] { return seen.infos + seen.errors > 0; }));
    ASSERT_EQ(seen.errors, 0) << recorders.FExceptionMsg().toStdString();
    ASSERT_GE(seen.infos, 1);
    EXPECT_LE(seen.infos, 2); // one answer per reply, never a repeat
    EXPECT_EQ(recorders.FDeviceInf().Serial.text(), cfg.serial);

    EXPECT_EQ(recorders.owner().SaversSource(3, 1000, recorders.FDeviceInf().Serial.text()), 1);
    ASSERT_EQ(recorders.owner().FcountOfAllDevice(), 1);
    EXPECT_EQ(recorders.owner().AllDevice().front().conn_type, R_VELOWORKER_485);
    EXPECT_EQ(recorders.owner().AllDevice().front().Serial.text(), cfg.serial);
    ASSERT_TRUE(processUntil([&] { return seen.countOf(1) >= 2; }));
    for (const DeviceValues& v : seen.values) {
        EXPECT_EQ(v.kind, R_VELOWORKER_485);
        if (!fromValuesReply(v))
            continue;
        EXPECT_DOUBLE_EQ(v.values.gChanValue[5], ServiceSim::valueAt(5, stepOf(v)));
    }
    EXPECT_TRUE(seen.allOnUi);
    EXPECT_TRUE(seen.senderRight);
}

TEST(WindowRecorders, SerialTestFailuresComeWithTheirText)
{
    velomark::test::TempHome home;
    velomark::test::PtyPeer silent; // a line with nobody answering
    auto factory = std::make_shared<ProgramSourceFactory>();
    factory->setPortPath(4, silent.path());
    factory->setPortPath(5, home.file(QStringLiteral("no-such-tty")));
    Seen seen;
    velomark::WindowRecorders recorders(factory);
    seen.watch(recorders);

    // a port that can't be opened: no line, its reason at once, no event
    EXPECT_EQ(recorders.owner().Add_rsSource(5, 7), -1);
    EXPECT_FALSE(recorders.owner().FExceptionMsg().isEmpty());
    EXPECT_EQ(recorders.owner().countOfrsSource(), 0);

    // a recorder that never answers: the failure with the line's text
    const int line = recorders.owner().Add_rsSource(4, 7);
    ASSERT_EQ(line, 0) << recorders.owner().FExceptionMsg().toStdString();
    recorders.owner().requestRSDeviceInf(line, 1, 7, 1);
    ASSERT_TRUE(processUntil([&] { return seen.errors > 0; }));
    EXPECT_EQ(seen.infos, 0);
    EXPECT_EQ(recorders.FExceptionMsg(), recorders.owner().FExceptionMsg());
    EXPECT_FALSE(recorders.FExceptionMsg().isEmpty());
    EXPECT_TRUE(seen.allOnUi);
    EXPECT_TRUE(seen.senderRight);
    recorders.owner().CloseTestDevice(4);
    EXPECT_EQ(recorders.owner().countOfrsSource(), 0);
}

TEST(WindowRecorders, DestroyedWhileValuesAreOnTheirWayItDeliversNone)
{
    velomark::test::TempHome home;
    ServiceSim sim(recorder("4837005"));
    ASSERT_TRUE(sim.start());
    int deliveredAfter = 0;
    bool destroyed = false;
    {
        // held as the main window holds them, and destroyed with values still queued
        auto recorders = std::make_unique<velomark::WindowRecorders>();
        recorders->FonNewValues = [&](QObject*, const DeviceValues&) {
            if (destroyed)
                ++deliveredAfter;
        };
        ASSERT_EQ(
            recorders->owner().AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 20, QStringLiteral("4837005")), 1);
        // replies answered while the UI thread is busy: their values wait in its queue
        const int before = sim.valuesReplies();
        ASSERT_TRUE(velomark::test::waitFor([&] { return sim.valuesReplies() >= before + 5; }, 20));
    }
    destroyed = true;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveredAfter, 0);
}

TEST(WindowRecorders, ALiveAreaThatOutlivesTheRecordersAsksNothingOfThem)
{
    velomark::test::TempHome home;
    TBasePanel area(nullptr);
    {
        velomark::WindowRecorders recorders;
        recorders.feedLiveArea(&area);
        EXPECT_TRUE(bool(area.FChannelSettingsOf));
        EXPECT_TRUE(bool(area.FonDesignMode));
    }
    EXPECT_FALSE(bool(area.FChannelSettingsOf));
    EXPECT_FALSE(bool(area.FonDesignMode));
    // design mode and the widgets made again with no recorders behind the area
    area.SetDesignMode(true);
    area.SetDesignMode(false);
    EXPECT_FALSE(area.FDesignModeTF);
    EXPECT_EQ(area.ChannelSettingsOf(1)[0].chan_id, 0);
}
