// Byte forms of the device records, short strings, bitmaps, the settings buffer and
// the register-to-value conversion.

#include "device/device_model.h"
#include "foundation/le_bytes.h"
#include "support/print_qstring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace velomark;
using namespace velomark::device;

namespace {

template <typename Record> std::vector<std::uint8_t> bytesOf(const Record& r)
{
    std::vector<std::uint8_t> out(Record::kBytes, 0xEE);
    encode_record(r, out.data());
    return out;
}

TDeviceInf sampleDeviceInf()
{
    TDeviceInf d;
    d.CountAnalogOut = 0x0102;
    d.CountTemperatures = 0x0304;
    d.CountAnalogIn = 0x0506;
    d.VersionOfStruct = 0x0708;
    d.CountEvent = 0x090A;
    d.Date = QStringLiteral("12.03.2024 10:11");
    d.CountMathChannel = 0x0B0C;
    d.CountDiscreteOut = 0x0D0E;
    d.CountUserChannels = 0x0F10;
    d.Serial = QStringLiteral("123456");
    d.CountDiscreteIn = 0x1112;
    return d;
}

} // namespace

TEST(DeviceRecords, DeviceInfFieldsSitAtTheirOffsets)
{
    const auto b = bytesOf(sampleDeviceInf());
    ASSERT_EQ(b.size(), 46u);
    struct {
        std::size_t offset;
        std::uint16_t value;
    } const words[] = { { 0, 0x0102 }, { 2, 0x0304 }, { 4, 0x0506 }, { 6, 0x0708 }, { 8, 0x090A }, { 29, 0x0B0C },
        { 31, 0x0D0E }, { 33, 0x0F10 }, { 44, 0x1112 } };
    for (const auto& w : words)
        EXPECT_EQ(le::get_u16(b.data() + w.offset), w.value) << "offset " << w.offset;
    EXPECT_EQ(b[10], 16); // Date length
    EXPECT_EQ(std::memcmp(b.data() + 11, "12.03.2024 10:11\0\0", 18), 0);
    EXPECT_EQ(b[35], 6); // Serial length
    EXPECT_EQ(std::memcmp(b.data() + 36, "123456\0\0", 8), 0);

    TDeviceInf back;
    decode_record(b.data(), back);
    EXPECT_EQ(back, sampleDeviceInf());
}

TEST(DeviceRecords, RsSettingsAndChannelSettingsRoundTrip)
{
    struct {
        RSsettings rs;
        std::vector<std::uint8_t> bytes;
    } const rsCases[] = {
        { { 3, 17, 7, 1000, 1 }, { 3, 17, 7, 0xE8, 0x03, 0, 0, 1, 0 } },
        { { 255, 0, 1, -2, -300 }, { 255, 0, 1, 0xFE, 0xFF, 0xFF, 0xFF, 0xD4, 0xFE } },
    };
    for (const auto& c : rsCases) {
        EXPECT_EQ(bytesOf(c.rs), c.bytes);
        RSsettings rsBack;
        decode_record(c.bytes.data(), rsBack);
        EXPECT_EQ(rsBack, c.rs);
    }

    TChannel_settings cs;
    cs.chan_id = 5;
    cs.name_of_channel = QStringLiteral("Температура печи");
    cs.unit_of_measure = QStringLiteral("°C");
    cs.switch_on = 1;
    cs.scale_min = -50.25;
    cs.scale_max = 1200.5;
    cs.count_of_bits = 6;
    cs.point_pos = 2;
    const auto cb = bytesOf(cs);
    ASSERT_EQ(cb.size(), 72u);
    EXPECT_EQ(cb[0], 5);
    EXPECT_EQ(cb[1], 16); // name length, one byte per character
    EXPECT_EQ(cb[27], 2);
    EXPECT_EQ(cb[28], 0xB0); // the degree sign in the single-byte code page
    EXPECT_EQ(cb[53], 1);
    EXPECT_EQ(le::get_f64(cb.data() + 54), -50.25);
    EXPECT_EQ(le::get_f64(cb.data() + 62), 1200.5);
    EXPECT_EQ(cb[70], 6);
    EXPECT_EQ(cb[71], 2);
    TChannel_settings csBack;
    decode_record(cb.data(), csBack);
    EXPECT_EQ(csBack, cs);
}

TEST(DeviceRecords, ShortStringsKeepTheCharactersThatFit)
{
    // Each text goes into every short string of the records: Date keeps 18 characters,
    // the device information's serial 8, a device list entry's serial 7, channel name
    // and unit 25. The byte forms carry the kept length and read back the same text,
    // and a full string leaves the field after it alone.
    const QString cases[] = {
        QString(), QStringLiteral("1234567"), QStringLiteral("12345678"), QStringLiteral("123456789AB"),
        QStringLiteral("Давление в котле номер 12, МПа"), // 30 characters
    };
    for (const QString& in : cases) {
        TDeviceInf d = sampleDeviceInf();
        d.Date = in;
        d.Serial = in;
        TDeviceID id;
        id.Serial = in;
        TChannel_settings cs;
        cs.name_of_channel = in;
        cs.unit_of_measure = in;
        cs.switch_on = 9;
        EXPECT_EQ(d.Date.text(), in.left(18));
        EXPECT_EQ(d.Serial.text(), in.left(8));
        EXPECT_EQ(id.Serial.text(), in.left(7));
        EXPECT_EQ(cs.name_of_channel.text(), in.left(25));

        const auto db = bytesOf(d);
        EXPECT_EQ(db[10], std::min<qsizetype>(in.size(), 18));
        EXPECT_EQ(db[35], std::min<qsizetype>(in.size(), 8));
        EXPECT_EQ(le::get_u16(db.data() + 29), 0x0B0C);
        EXPECT_EQ(le::get_u16(db.data() + 44), 0x1112);
        TDeviceInf back;
        decode_record(db.data(), back);
        EXPECT_EQ(back, d);

        const auto cb = bytesOf(cs);
        EXPECT_EQ(cb[1], std::min<qsizetype>(in.size(), 25));
        EXPECT_EQ(cb[27], std::min<qsizetype>(in.size(), 25));
        EXPECT_EQ(cb[53], 9);
        TChannel_settings csBack;
        decode_record(cb.data(), csBack);
        EXPECT_EQ(csBack, cs);
    }

    // A stored length larger than the room is read as the room, never past it.
    std::uint8_t raw[TShortString<8>::kBytes] = { 200, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H' };
    TShortString<8> s;
    s.decode(raw);
    EXPECT_EQ(s.text(), QStringLiteral("ABCDEFGH"));
}

TEST(DeviceRecords, DeviceChannelRecordBecomesChannelSettings)
{
    std::uint8_t rec[kDeviceChannelRecordBytes] = {};
    rec[0] = 7;
    const char name[] = "\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB 7"; // "Канал 7"
    std::memcpy(rec + 1, name, sizeof name - 1);
    std::memcpy(rec + 26,
        "\xC2\xB0"
        "C",
        3);
    rec[51] = 1;
    std::memset(rec + 52, 0xAA, 4); // unused bytes are ignored
    le::put_f64(rec + 56, -10.0);
    le::put_f64(rec + 64, 90.0);
    rec[72] = 5;
    rec[73] = 1;
    std::memset(rec + 74, 0xAA, 6);

    const TChannel_settings s = decode_device_channel_record(rec);
    EXPECT_EQ(s.chan_id, 7);
    EXPECT_EQ(s.name_of_channel.text(), QStringLiteral("Канал 7"));
    EXPECT_EQ(s.unit_of_measure.text(), QStringLiteral("°C"));
    EXPECT_EQ(s.switch_on, 1);
    EXPECT_EQ(s.scale_min, -10.0);
    EXPECT_EQ(s.scale_max, 90.0);
    EXPECT_EQ(s.count_of_bits, 5);
    EXPECT_EQ(s.point_pos, 1);

    // All-zero name bytes give an empty name; a name filling all 25 bytes is read
    // without running into the unit.
    std::uint8_t blank[kDeviceChannelRecordBytes] = {};
    std::memset(blank + 26, 'u', 25);
    const TChannel_settings b = decode_device_channel_record(blank);
    EXPECT_TRUE(b.name_of_channel.isEmpty());
    EXPECT_EQ(b.unit_of_measure.text(), QString(25, QLatin1Char('u')));

    std::uint8_t again[kDeviceChannelRecordBytes];
    encode_device_channel_record(s, again);
    EXPECT_EQ(decode_device_channel_record(again), s);
}

TEST(DeviceRecords, UnpackBitsLeastSignificantFirst)
{
    const std::uint8_t relays[4] = { 0x05, 0x00, 0x00, 0x80 };
    std::uint8_t states[32];
    std::memset(states, 0xEE, sizeof states);
    unpack_bits(relays, 32, states);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(states[k], (k == 0 || k == 2 || k == 31) ? 1 : 0) << "relay " << k + 1;

    // Twelve inputs from two bytes: the upper four bits of the second byte are not states.
    const std::uint8_t inputs[2] = { 0x00, 0xF8 };
    std::uint8_t in[13];
    std::memset(in, 0xEE, sizeof in);
    unpack_bits(inputs, 12, in);
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(in[k], 0) << k;
    EXPECT_EQ(in[11], 1);
    EXPECT_EQ(in[12], 0xEE); // nothing written past the count
}

TEST(DeviceRecords, SettingsBufferCollectsChunksAndApplies)
{
    std::vector<std::uint8_t> block(kSettingsBlockBytes, 0);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        TChannel_settings s;
        s.chan_id = static_cast<std::uint8_t>(ch + 1);
        s.name_of_channel = QStringLiteral("K%1").arg(ch + 1);
        s.point_pos = static_cast<std::uint8_t>(ch % 4);
        s.scale_max = ch * 10.0;
        encode_device_channel_record(s, block.data() + ch * kDeviceChannelRecordBytes);
    }

    TConfigBuffer buf;
    // Chunks of uneven sizes, as a transport may deliver them.
    const std::size_t sizes[] = { 1000, 0, 7, 2000, 833 };
    std::size_t at = 0;
    for (std::size_t n : sizes) {
        EXPECT_TRUE(buf.recive_config_data(block.data() + at, n));
        at += n;
        EXPECT_TRUE(buf.FCfgRead_On);
        EXPECT_EQ(buf.FCfgAddr, at);
    }
    ASSERT_EQ(at, kSettingsBlockBytes);

    TChannelSettingsArray sett {};
    buf.apply_config_buff(sett);
    EXPECT_FALSE(buf.FCfgRead_On);
    EXPECT_EQ(buf.FCfgAddr, 0);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        EXPECT_EQ(sett[ch].chan_id, ch + 1);
        EXPECT_EQ(sett[ch].name_of_channel.text(), QStringLiteral("K%1").arg(ch + 1));
        EXPECT_EQ(sett[ch].point_pos, ch % 4);
        EXPECT_EQ(sett[ch].scale_max, ch * 10.0);
    }

    // A cancelled reception starts again from the beginning.
    buf.recive_config_data(block.data(), 100);
    buf.cancel_config_data();
    EXPECT_FALSE(buf.FCfgRead_On);
    buf.recive_config_data(block.data() + 80, 80);
    EXPECT_EQ(buf.FCfgAddr, 80);
    EXPECT_EQ(buf.config_buf[0], 2); // channel 2's record now heads the buffer
}

TEST(DeviceRecords, SettingsBufferNeverWritesPastItsEnd)
{
    TConfigBuffer buf;
    std::vector<std::uint8_t> chunk(1000, 0x5A);
    int accepted = 0;
    for (int i = 0; i < 10; ++i)
        accepted += buf.recive_config_data(chunk.data(), chunk.size()) ? 1 : 0;
    EXPECT_EQ(accepted, 4); // 4000 bytes fit, the fifth chunk is cut, the rest dropped
    EXPECT_EQ(buf.FCfgAddr, TConfigBuffer::kSize);
    EXPECT_EQ(buf.config_buf.back(), 0x5A);

    // One chunk larger than the whole buffer.
    TConfigBuffer big;
    std::vector<std::uint8_t> huge(70000, 0x11);
    EXPECT_FALSE(big.recive_config_data(huge.data(), huge.size()));
    EXPECT_EQ(big.FCfgAddr, TConfigBuffer::kSize);
    TChannelSettingsArray sett {};
    big.apply_config_buff(sett);
    EXPECT_EQ(sett[47].chan_id, 0x11);
    // The next block is collected from the start again.
    const std::uint8_t first[2] = { 0x22, 0x23 };
    EXPECT_TRUE(big.recive_config_data(first, 2));
    EXPECT_EQ(big.FCfgAddr, 2);
    EXPECT_EQ(big.config_buf[0], 0x22);
}

TEST(DeviceRecords, RegisterPairsLowWordFirst)
{
    struct Case {
        std::uint16_t reg0, reg1;
        float expected;
    } const cases[] = {
        { 0x0000, 0x3F80, 1.0f }, { 0x0000, 0x4120, 10.0f }, { 0x0000, 0xC2C8, -100.0f },
        { 0x3F80, 0x0000, std::bit_cast<float>(0x00003F80u) }, // a denormal, not 1.0
    };
    for (const auto& c : cases) {
        const std::uint16_t regs[2] = { c.reg0, c.reg1 };
        float v = 0;
        ASSERT_EQ(registers_to_values(regs, 2, &v), 1);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(c.expected));
    }

    // A block of 96 registers gives 48 values; more registers never give more values.
    std::vector<std::uint16_t> regs(200, 0);
    regs[2 * 47 + 1] = 0x7FC0; // channel 48: NaN passes through
    std::vector<float> values(48, 1.0f);
    EXPECT_EQ(registers_to_values(regs.data(), 200, values.data()), 48);
    EXPECT_TRUE(std::isnan(values[47]));
    EXPECT_EQ(registers_to_values(regs.data(), 7, values.data()), 3);
    for (int count : { 1, 0, -4 }) // no value from too few registers
        EXPECT_EQ(registers_to_values(regs.data(), count, values.data()), 0) << count;
}
