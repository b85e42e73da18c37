// Source events raised on several threads reach the UI thread in arrival order.

#include "device/modbus_tcp_source.h"
#include "device/program_sources.h"
#include "device/source_owner.h"
#include "sim/service_sim.h"
#include "support/test_support.h"
#include "toolkit/source_events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using velomark::ui::SourceEventRelay;

namespace {

using velomark::test::processUntil;

} // namespace

TEST(SourceEventRelay, ManyThreadsArrivalOrderOnTheUiThread)
{
    SourceEventRelay relay;
    std::vector<int> delivered;
    bool allOnUi = true;
    const QThread* ui = QThread::currentThread();

    std::mutex arrival; // defines the arrival order: numbered and posted under one lock
    int next = 0;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> sources;
    for (int t = 0; t < kThreads; ++t) {
        sources.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                std::lock_guard lock(arrival);
                const int n = next++;
                relay.post([&, n] {
                    allOnUi = allOnUi && QThread::currentThread() == ui;
                    delivered.push_back(n);
                });
            }
        });
    }
    for (auto& s : sources)
        s.join();
    ASSERT_TRUE(processUntil([&] { return delivered.size() == kThreads * kEach; }));
    EXPECT_TRUE(allOnUi);
    for (int i = 0; i < kThreads * kEach; ++i)
        ASSERT_EQ(delivered[static_cast<std::size_t>(i)], i);
}

TEST(SourceEventRelay, SourceEventsBoundThroughTheRelay)
{
    // A Modbus TCP source with a client that answers at once: its events come from the
    // polling thread and are handled on the UI thread, information before values.
    class Instant : public velomark::device::ModbusRegisterClient {
    public:
        bool connect(QString&) override { return true; }
        void disconnect() override { }
        void setTimeouts(int, int) override { }
        Read readHoldingRegisters(int, int count, std::uint16_t* out, QString&) override
        {
            std::fill(out, out + count, std::uint16_t { 0x3F80 });
            return Read::Ok;
        }
    };
    SourceEventRelay relay;
    std::vector<QString> seen;
    const QThread* ui = QThread::currentThread();
    bool allOnUi = true;
    std::atomic<bool> pollingThreadRaised { false };
    TMbusThreadClass source(
        QStringLiteral("x"), 502, [](const QString&, std::uint16_t) { return std::make_unique<Instant>(); });
    source.onReadDeviceInfo = [&, h = relay.onUi<TMbusThreadClass>([&](TMbusThreadClass* s) {
        allOnUi = allOnUi && QThread::currentThread() == ui;
        seen.push_back(QStringLiteral("info"));
        s->StartThread(1, 20);
    })](TMbusThreadClass* s) {
        pollingThreadRaised = QThread::currentThread() != ui;
        h(s);
    };
    source.onGetNewValue = relay.onUi<TMbusThreadClass>([&](TMbusThreadClass*) {
        allOnUi = allOnUi && QThread::currentThread() == ui;
        seen.push_back(QStringLiteral("values"));
    });
    source.GetDeviceInf();
    ASSERT_TRUE(processUntil([&] { return seen.size() >= 3; }));
    source.StopThread();
    EXPECT_TRUE(pollingThreadRaised.load());
    EXPECT_TRUE(allOnUi);
    EXPECT_EQ(seen[0], QStringLiteral("info"));
    EXPECT_EQ(seen[1], QStringLiteral("values"));
}

TEST(SourceEventRelay, SourceOwnerEventsReachTheUiThread)
{
    // A recorder registered with the source owner: its values come from the source's
    // worker thread and its archive ranges from the remote export, and both are handled
    // on the UI thread with the values they carry.
    velomark::test::TempHome home;
    velomark::sim::ServiceConfig cfg;
    cfg.port = 0;
    cfg.archive = QByteArray(3000, 'a');
    cfg.archiveFrom = 1773532800;
    cfg.archiveTo = 1773532800 + 3599;
    velomark::sim::ServiceSim sim(cfg);
    ASSERT_TRUE(sim.start());
    // The relay and what the handlers touch outlive the owner, whose sources may raise
    // events until they go.
    SourceEventRelay relay;
    const QThread* ui = QThread::currentThread();
    bool allOnUi = true;
    std::atomic<bool> sourceThreadRaised { false };
    std::vector<QString> seen;
    auto onValues
        = relay.onUiEvent<const velomark::device::DeviceValues&>([&](const velomark::device::DeviceValues& v) {
              allOnUi = allOnUi && QThread::currentThread() == ui;
              if (seen.empty() || seen.back() != QStringLiteral("values of %1").arg(v.deviceID))
                  seen.push_back(QStringLiteral("values of %1").arg(v.deviceID));
          });
    velomark::device::TSourceOwner owner(std::make_shared<velomark::device::ProgramSourceFactory>());
    owner.FonNewValues = [&](const velomark::device::DeviceValues& v) {
        sourceThreadRaised = sourceThreadRaised || QThread::currentThread() != ui;
        onValues(v);
    };
    owner.FUniRanges = relay.onUiEvent<const TArch_time_ranges&>([&](const TArch_time_ranges& r) {
        allOnUi = allOnUi && QThread::currentThread() == ui;
        seen.push_back(QStringLiteral("ranges from %1").arg(r.range_list[0].time_from));
    });
    const std::int16_t id = owner.AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 20, cfg.serial);
    ASSERT_EQ(id, 1);
    owner.StartReadingData();
    ASSERT_TRUE(processUntil([&] { return !seen.empty(); }));
    owner.StopReadingData();
    owner.TimeRange_Remote_Export(id, 1);
    const QString ranges = QStringLiteral("ranges from 1773532800");
    ASSERT_TRUE(processUntil([&] { return std::find(seen.begin(), seen.end(), ranges) != seen.end(); }));
    owner.CloseRemoteExport();
    EXPECT_TRUE(sourceThreadRaised.load());
    EXPECT_TRUE(allOnUi);
    EXPECT_EQ(seen.front(), QStringLiteral("values of 1"));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ranges), 1);
}

TEST(SourceEventRelay, AnEntryMayOpenALoopOrDestroyTheRelay)
{
    // An entry that runs an event loop (a dialog) sees the entries after it run inside
    // that loop, still in order; an entry that destroys the relay (its window closed)
    // ends the delivery: what was queued after it is dropped, and nothing is touched.
    std::vector<int> delivered;
    auto* relay = new SourceEventRelay;
    relay->post([&] {
        delivered.push_back(1);
        processUntil([&] { return delivered.size() >= 3; });
    });
    relay->post([&] { delivered.push_back(2); });
    relay->post([&] { delivered.push_back(3); });
    relay->post([&] {
        delivered.push_back(4);
        delete relay;
    });
    std::thread late([&] { relay->post([&] { delivered.push_back(5); }); });
    late.join();
    ASSERT_TRUE(processUntil([&] { return delivered.size() >= 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, (std::vector<int> { 1, 2, 3, 4 }));
}

TEST(SourceEventRelay, SourcesThatNeverFallSilentLeaveTheWindowItsTurn)
{
    // Each entry waits until the source has queued the next one, so the queue never
    // runs dry: the window's own events (a timer, a repaint) must still come between
    // the relay's runs, not only once the source stops.
    SourceEventRelay relay;
    constexpr int kEntries = 2000;
    std::atomic<int> posted { 0 };
    std::atomic<int> ran { 0 };
    std::atomic<bool> fired { false };
    int ranWhenFired = -1;
    std::thread source([&] {
        while (posted < kEntries && !fired) {
            if (posted - ran < 2) {
                relay.post([&] {
                    if (++ran == 1) {
                        QTimer::singleShot(0, [&] {
                            ranWhenFired = ran;
                            fired = true;
                        });
                    }
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                    while (posted <= ran && posted < kEntries && !fired && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                });
                ++posted;
            } else {
                std::this_thread::yield();
            }
        }
    });
    const bool ok = processUntil([&] { return fired.load(); });
    source.join();
    ASSERT_TRUE(ok);
    EXPECT_LT(ranWhenFired, 100) << ran << " ran in all";
}
