// The source owner with a real serial line at a recorder stand-in: the connection
// test on the test slot, registering the device, polling with its device number, and
// the value-sequence tester fed from the values.

#include "device/program_sources.h"
#include "device/source_owner.h"

#include "support/print_qstring.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

using namespace velomark::device;
using velomark::test::handFrame;
using velomark::test::PtyPeer;
using velomark::test::waitFor;

QByteArray valuesFrame(double channel2)
{
    QByteArray p(426, '\0');
    p[0] = 11;
    const double v[2] = { 1.5, channel2 };
    std::memcpy(p.data() + 8, v, sizeof v);
    p[392] = 0x05; // relays 1 and 3
    return handFrame(p);
}

TEST(SourceOwnerSerial, TestRegisterPollAndCheckTheSequence)
{
    velomark::test::TempHome home;
    // Each value goes out on channel 2 of one values frame. Going from 0.2 to 0.4 skips a step,
    // and 0.4 comes twice.
    const std::vector<double> sequence = { 0.0, 0.1, 0.2, 0.4, 0.4, 0.5 }; // a jump of 2 and a repeat
    std::atomic<int> valuesAsked { 0 };
    PtyPeer peer;
    peer.setAnswer([&](const QByteArray& req) -> QByteArray {
        switch (std::uint8_t(req.at(0))) {
        case 110:
            return handFrame(QByteArray("\x6f") + "4837099");
        case 20: {
            QByteArray chunk(8, '\0');
            chunk[0] = 21;
            chunk[4] = 1;
            chunk += QByteArray(80, '\0');
            chunk[8] = 1;
            chunk[9] = 'P';
            return handFrame(chunk);
        }
        case 10: {
            // The post-increment gives each values request its own index into the sequence.
            const int n = valuesAsked++;
            // Once the sequence runs out, the peer stays silent.
            return n < int(sequence.size()) ? valuesFrame(sequence[std::size_t(n)]) : QByteArray();
        }
        default:
            return {};
        }
    });

    auto factory = std::make_shared<ProgramSourceFactory>();
    // Port number 3 of the factory now opens the peer's pseudo-terminal. Add_rsSource and
    // SaversSource both refer to it by that number.
    factory->setPortPath(3, peer.path());
    std::atomic<int> tested { 0 };
    std::mutex m;
    std::vector<DeviceValues> seen;
    TSourceOwner owner(factory);
    owner.FReciveDeviceInf = [&] { ++tested; };
    owner.FonNewValues = [&](const DeviceValues& v) {
        std::lock_guard lock(m);
        seen.push_back(v);
    };

    const int line = owner.Add_rsSource(3, 7);
    ASSERT_EQ(line, 0) << owner.FExceptionMsg().toStdString();
    owner.requestRSDeviceInf(line, 4, 7, 1);
    ASSERT_TRUE(waitFor([&] { return tested.load() >= 1; }));
    EXPECT_EQ(owner.FDeviceInf().Serial.text(), QStringLiteral("4837099"));
    // the settings reply follows the serial number; wait for it before registering
    ASSERT_TRUE(waitFor([&] { return owner.rsSourceAt(0)->settings(0)[0].chan_id == 1; }));

    EXPECT_EQ(owner.SaversSource(3, 100, owner.FDeviceInf().Serial.text()), 1);
    EXPECT_EQ(owner.channelSettings(1)[0].name_of_channel.text(), QStringLiteral("P"));
    // Stopping before the tester has seen all six values would leave the counts below short.
    ASSERT_TRUE(waitFor([&] { return owner.testerCounts().num_count >= int(sequence.size()); }));
    owner.StopReadingData();

    const err_type counts = owner.testerCounts();
    EXPECT_EQ(counts.num_count, int(sequence.size()));
    // The repeat is counted once as a double value, and the skipped step once in delay_arr[0].
    EXPECT_EQ(counts.double_value, 1);
    EXPECT_EQ(counts.delay_arr[0], 1);
    EXPECT_EQ(counts.max_delay, 0);
    // FonNewValues pushes into seen under the same mutex.
    std::lock_guard lock(m);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().deviceID, 1);
    EXPECT_EQ(seen.front().kind, R_VELOWORKER_485);
    EXPECT_EQ(seen.front().values.gChanValue[0], 1.5);
    EXPECT_EQ(seen.front().values.gRelay[2], 1);
}

} // namespace
