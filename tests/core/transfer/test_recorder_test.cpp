// The test of a recorder before it is added: over TCP by a temporary source, on a
// serial line through the owner's test slot, where it passes only once the settings
// block has come after the serial number; then the recorder added under its number.

#include "device/program_sources.h"
#include "sim/service_sim.h"
#include "transfer/recorder_test.h"

#include "support/posted_calls.h"
#include "support/print_qstring.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

using velomark::remote::RecorderAddress;
using velomark::remote::RecorderTest;
using velomark::test::handFrame;
using velomark::test::PtyPeer;
using velomark::test::TempHome;
using velomark::test::waitFor;
using namespace velomark::device;
using Driver = velomark::test::PostedCalls;

// Four bytes of a little-endian 32-bit integer, as the recorder's frames carry their numbers.
QByteArray i32(std::int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

TEST(RecorderTest, OverTcpTheSerialNumberAndThenTheRecorderAdded)
{
    TempHome home;
    velomark::sim::ServiceConfig c;
    c.serial = QStringLiteral("4837123");
    // Port 0 leaves the choice of port to the simulator, and sim.port() gives the one it listens
    // on.
    c.port = 0;
    velomark::sim::ServiceSim sim(c);
    ASSERT_TRUE(sim.start());
    TSourceOwner owner(std::make_shared<ProgramSourceFactory>());
    // The calls RecorderTest posts are collected here and run only by runAll, so each poll runs
    // them on the test's thread before tick.
    Driver driver;
    RecorderTest test(&owner, driver.post());
    int passed = 0, failed = 0;
    test.onPassed = [&] { ++passed; };
    test.onFailed = [&](RecorderTest::Failure, const QString&) { ++failed; };
    RecorderAddress a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = sim.port();
    test.start(a);
    ASSERT_TRUE(waitFor([&] {
        driver.runAll();
        test.tick();
        return passed + failed > 0;
    }));
    ASSERT_EQ(passed, 1);
    EXPECT_EQ(test.deviceInf().Serial.text(), QStringLiteral("4837123"));
    EXPECT_EQ(test.add(1000, test.deviceInf().Serial.text()), 1);
    ASSERT_EQ(owner.AllDevice().size(), 1u);
    EXPECT_EQ(owner.AllDevice().front().conn_type, R_VELOWORKER_TCP);

    // nobody listening: no connection
    RecorderTest none(&owner, driver.post());
    // why starts as NoAnswer, so the check below passes only if onFailed reported NoConnection.
    // That report comes within start, since no posted calls run before the check.
    RecorderTest::Failure why = RecorderTest::Failure::NoAnswer;
    none.onFailed = [&](RecorderTest::Failure w, const QString&) { why = w; };
    sim.stop();
    none.start(a);
    EXPECT_EQ(why, RecorderTest::Failure::NoConnection);
    EXPECT_FALSE(none.running());
}

// On RS-485 the serial number alone does not pass the test: the settings block must
// follow. A recorder that never sends it is not passed (the wait runs out).
TEST(RecorderTest, OnASerialLineTheSettingsBlockIsAwaited)
{
    struct Case {
        const char* name;
        bool sendsSettings;
    };
    for (const Case& c : { Case { "settings sent", true }, Case { "settings never sent", false } }) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PtyPeer peer;
        peer.setAnswer([&](const QByteArray& req) -> QByteArray {
            switch (std::uint8_t(req.at(0))) {
            case 110:
                return handFrame(QByteArray("\x6f") + "4837777");
            case 20:
                if (!c.sendsSettings)
                    return {};
                return handFrame(QByteArray(1, 21) + QByteArray(3, '\0') + i32(1) + QByteArray(80, '\0'));
            default:
                return {};
            }
        });
        auto factory = std::make_shared<ProgramSourceFactory>();
        factory->setPortPath(4, peer.path());
        TSourceOwner owner(factory);
        Driver driver;
        RecorderTest* running = nullptr;
        // The owner's info is copied at once and handed to the test through a posted call, so
        // ownerAnswered runs from runAll on the test's thread. The running pointer lets a late
        // notice arriving after the wait reach nothing.
        owner.FReciveDeviceInf = [&] {
            const TDeviceInf inf = owner.FDeviceInf();
            driver.post()([&, inf] {
                if (running)
                    running->ownerAnswered(inf);
            });
        };
        RecorderTest test(&owner, driver.post());
        // Without the settings block the test can only end by its wait, so a short 3000 ms keeps
        // this case quick.
        test.setSerialAnswerWaitMs(c.sendsSettings ? 60000 : 3000);
        int passed = 0;
        // why starts as Refused, so NoAnswer at the end must come from onFailed.
        RecorderTest::Failure why = RecorderTest::Failure::Refused;
        int failed = 0;
        test.onPassed = [&] { ++passed; };
        test.onFailed = [&](RecorderTest::Failure w, const QString&) {
            ++failed;
            why = w;
        };
        running = &test;
        RecorderAddress a;
        a.kind = R_VELOWORKER_485;
        a.portNum = 4;
        a.address = 2;
        test.start(a);
        ASSERT_TRUE(waitFor([&] {
            driver.runAll();
            test.tick();
            return passed + failed > 0;
        }));
        // Cleared before leaving the loop's scope, so a device notice posted later does not call
        // into a finished test.
        running = nullptr;
        if (!c.sendsSettings) {
            EXPECT_EQ(passed, 0) << "passed on the serial number alone";
            EXPECT_EQ(why, RecorderTest::Failure::NoAnswer);
            continue;
        }
        ASSERT_EQ(passed, 1);
        // A settings count above zero on the test's line shows the settings block was applied, not
        // just the serial number received.
        EXPECT_GT(owner.rsSourceAt(test.line())->settingsApplied(0), 0);
        EXPECT_EQ(test.deviceInf().Serial.text().left(7), QStringLiteral("4837777"));
        EXPECT_EQ(test.add(1000, QStringLiteral("4837777")), 1);
        EXPECT_EQ(owner.AllDevice().front().conn_type, R_VELOWORKER_485);
    }
}

} // namespace
