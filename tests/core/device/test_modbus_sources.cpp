// The program's source factory makes real Modbus sources: the owner registers a Modbus
// TCP recorder and hands on its values; a Modbus RTU line reports an unanswered test.

#include "device/program_sources.h"
#include "device/source_owner.h"
#include "pty_pair.h"
#include "support/modbus_tcp_peer.h"
#include "support/print_qstring.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace velomark::device;
using velomark::test::ModbusTcpPeer;
using velomark::test::PtyPair;
using velomark::test::waitUntil;

TEST(ModbusSources, OwnerPollsAModbusTcpRecorderAndTestsAnRtuLine)
{
    ModbusTcpPeer peer;
    ASSERT_NE(peer.port(), 0);
    PtyPair pty; // nobody answers on this line
    ASSERT_TRUE(pty.ok());

    // what the handlers touch outlives the owner, whose sources call them until it is gone
    std::mutex m;
    std::vector<DeviceValues> seen;
    std::atomic<int> failed { 0 };
    auto factory = std::make_shared<ProgramSourceFactory>();
    factory->setPortPath(4, pty.slavePath());
    TSourceOwner owner(factory);
    owner.FonNewValues = [&](const DeviceValues& v) {
        std::lock_guard lock(m);
        seen.push_back(v);
    };
    owner.FReciveError = [&] { ++failed; };

    const std::int16_t id = owner.AddmbSource(
        QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(peer.port()), 50, QStringLiteral("123456789"));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return !seen.empty();
    }));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(seen.front().deviceID, id);
        EXPECT_EQ(seen.front().kind, R_MODBUS_TCP);
        EXPECT_EQ(seen.front().values.gChanValue[0], 10.0);
    }

    const int line = owner.AddmbSourceRTU(4, 3);
    ASSERT_EQ(line, 0) << owner.FExceptionMsg().toStdString();
    owner.AskDeviceInf(line, 1, 3, 1);
    ASSERT_TRUE(waitUntil([&] { return failed >= 1; }));
    EXPECT_EQ(owner.FExceptionMsg(), QStringLiteral("Ошибка соединения при запросе информации о конфигурации прибора"));

    // Nobody listening: no source, no device.
    peer.stop();
    EXPECT_EQ(
        owner.AddmbSource(QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(peer.port()), 50, QString()), 0);
}

TEST(ModbusSources, AnRtuDeviceIsRegisteredAsModbusRtu)
{
    // Registered recorders are told apart by their kind: one on a Modbus RTU line is not
    // a Modbus TCP recorder.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto factory = std::make_shared<ProgramSourceFactory>();
    factory->setPortPath(4, pty.slavePath());
    TSourceOwner owner(factory);
    const int line = owner.AddmbSourceRTU(4, 3);
    ASSERT_EQ(line, 0) << owner.FExceptionMsg().toStdString();
    owner.AskDeviceInf(line, 1, 3, 1);
    const std::int16_t id = owner.SavembSourceRTU(4, 1000, QStringLiteral("654321"));
    ASSERT_GT(id, 0);
    ASSERT_EQ(owner.AllDevice().size(), 1u);
    EXPECT_EQ(owner.AllDevice().front().deviceID, id);
    EXPECT_EQ(owner.AllDevice().front().conn_type, R_MODBUS_RTU);
}
