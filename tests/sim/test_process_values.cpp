// The simulator's plant (serve --process): every channel named, with a unit and a
// scale its values stay inside; temperatures that move slowly, a pressure with noise,
// relays and inputs that switch now and then, not on every reply nor never.

#include "sim/service_sim.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using velomark::sim::ServiceSim;

constexpr int kChannels = 48;

struct ChannelBytes {
    QString name, unit;
    bool on = false;
    double min = 0, max = 0;
    int decimals = 0;
};

// One channel of the 80-byte-per-channel block, read as the recorder lays it out:
// number, name (25 bytes), unit (25 bytes), on/off, then the scale as two doubles, the
// digits and the decimals.
ChannelBytes channelOf(const QByteArray& block, int k)
{
    const int at = k * 80;
    auto text = [&](int from) {
        const QByteArray raw = block.mid(at + from, 25);
        return QString::fromUtf8(raw.left(raw.indexOf('\0') < 0 ? 25 : raw.indexOf('\0')));
    };
    auto f64 = [&](int from) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<std::uint8_t>(block.at(at + from + i));
        double d = 0;
        std::memcpy(&d, &v, 8);
        return d;
    };
    return { text(1), text(26), block.at(at + 51) != 0, f64(56), f64(64), int(block.at(at + 73)) };
}

TEST(ProcessValues, EveryChannelIsNamedWithAUnitAndAScaleItsValuesStayInside)
{
    const QByteArray block = ServiceSim::processSettingsBlock();
    ASSERT_EQ(block.size(), kChannels * 80);
    for (int k = 0; k < kChannels; ++k) {
        SCOPED_TRACE("channel index " + std::to_string(k));
        const ChannelBytes c = channelOf(block, k);
        EXPECT_EQ(static_cast<std::uint8_t>(block.at(k * 80)), k + 1);
        EXPECT_TRUE(c.on);
        EXPECT_TRUE(c.name.endsWith(QLatin1Char(' ') + QString::number(k + 1))) << c.name.toStdString();
        EXPECT_GT(c.name.size(), 4);
        EXPECT_FALSE(c.unit.isEmpty());
        EXPECT_LT(c.min, c.max);
        EXPECT_LE(c.decimals, 3);
        const double unit = std::pow(10.0, -c.decimals);
        for (int s = 0; s < 7200; s += 7) {
            const double v = ServiceSim::processValueAt(k, s, s);
            ASSERT_FALSE(std::isnan(v)) << "at " << s << " s";
            ASSERT_GE(v, c.min) << "at " << s << " s";
            ASSERT_LE(v, c.max) << "at " << s << " s";
            // shown with the channel's decimals: nothing below them
            ASSERT_NEAR(std::round(v / unit) * unit, v, unit * 1e-6) << "at " << s << " s";
        }
    }
    // the first channels as the demo shows them
    const struct {
        int k;
        const char* name;
        const char* unit;
    } named[] = {
        { 0, "Темп. печи 1", "°C" },
        { 1, "Давление 2", "кПа" },
        { 2, "Темп. воды 3", "°C" },
        { 4, "Уровень 5", "мм" },
    };
    for (const auto& n : named) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(channelOf(block, n.k).name, QString::fromUtf8(n.name));
        EXPECT_EQ(channelOf(block, n.k).unit, QString::fromUtf8(n.unit));
    }
}

TEST(ProcessValues, TemperaturesMoveSlowlyPressuresAreNoisy)
{
    const QByteArray block = ServiceSim::processSettingsBlock();
    const struct {
        int k;
        bool slow; // changes by less than 0.5 % of its scale a second
        bool noisy; // turns up and down many times a minute
    } cases[] = {
        { 0, true, false }, // furnace temperature
        { 2, true, false }, // water temperature
        { 5, true, false }, // oil temperature
        { 8, true, false }, // the second furnace
        { 1, false, true }, // pressure
        { 9, false, true }, // the second pressure
    };
    for (const auto& c : cases) {
        const ChannelBytes ch = channelOf(block, c.k);
        SCOPED_TRACE(ch.name.toStdString());
        const double span = ch.max - ch.min;
        double largestStep = 0;
        int turns = 0;
        double previousStep = 0;
        for (int s = 1; s <= 120; ++s) {
            const double step = ServiceSim::processValueAt(c.k, s, s) - ServiceSim::processValueAt(c.k, s - 1, s - 1);
            largestStep = std::max(largestStep, std::abs(step));
            if (step * previousStep < 0)
                ++turns;
            if (step != 0)
                previousStep = step;
        }
        if (c.slow) {
            EXPECT_LT(largestStep, 0.005 * span);
        }
        if (c.noisy)
            EXPECT_GE(turns, 30) << "direction changes in two minutes";
        else
            EXPECT_LE(turns, 10) << "direction changes in two minutes";
    }
}

TEST(ProcessValues, RelaysAndInputsSwitchNowAndThen)
{
    const struct {
        const char* what;
        int count;
        bool (*on)(int, double);
    } kinds[] = {
        { "relay", 16, &ServiceSim::processRelayOn },
        { "input", 12, &ServiceSim::processInputOn },
    };
    for (const auto& kind : kinds) {
        for (int i = 0; i < kind.count; ++i) {
            SCOPED_TRACE(std::string(kind.what) + " " + std::to_string(i + 1));
            int switches = 0;
            int onSeconds = 0;
            bool last = kind.on(i, 0);
            for (int s = 1; s <= 600; ++s) {
                const bool now = kind.on(i, s);
                switches += now != last;
                onSeconds += now;
                last = now;
            }
            // ten minutes: it switched, but far less often than once a second
            EXPECT_GE(switches, 4);
            EXPECT_LE(switches, 80);
            EXPECT_GT(onSeconds, 60);
            EXPECT_LT(onSeconds, 540);
        }
    }
}

} // namespace
