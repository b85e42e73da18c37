/*
 * Converts the device records to and from fixed little-endian byte forms, and turns a recorder's
 * settings block into channel settings. Each encode_record/decode_record pair uses the same
 * offsets, and the static_asserts tie those offsets to kBytes. A settings block arrives in chunks
 * through TConfigBuffer::recive_config_data, which starts at address 0 on the first chunk and
 * appends the later ones. apply_config_buff then decodes 48 records of 80 bytes into the caller's
 * array and ends the reception; cancel_config_data ends it without decoding.
 */
#include "device/device_model.h"

#include "foundation/helpers.h"
#include "foundation/le_bytes.h"
#include "foundation/text_format.h"

#include <algorithm>
#include <cstring>

using namespace velomark;
using namespace velomark::device;

static_assert(TDeviceInf::kBytes == 5 * 2 + TShortString<18>::kBytes + 3 * 2 + TShortString<8>::kBytes + 2);
static_assert(RSsettings::kBytes == 1 + 1 + 1 + 4 + 2);
static_assert(TChannel_settings::kBytes == 1 + 2 * TShortString<25>::kBytes + 1 + 8 + 8 + 1 + 1);
static_assert(kSettingsBlockBytes == 3840);
static_assert(kSettingsBlockBytes <= TConfigBuffer::kSize);

void encode_record(const TDeviceInf& v, std::uint8_t* out)
{
    le::put_u16(out + 0, v.CountAnalogOut);
    le::put_u16(out + 2, v.CountTemperatures);
    le::put_u16(out + 4, v.CountAnalogIn);
    le::put_u16(out + 6, v.VersionOfStruct);
    le::put_u16(out + 8, v.CountEvent);
    // Date takes 19 bytes (a length byte and 18 characters), so the next field starts at the odd
    // offset 29.
    v.Date.encode(out + 10);
    le::put_u16(out + 29, v.CountMathChannel);
    le::put_u16(out + 31, v.CountDiscreteOut);
    le::put_u16(out + 33, v.CountUserChannels);
    v.Serial.encode(out + 35);
    le::put_u16(out + 44, v.CountDiscreteIn);
}

void decode_record(const std::uint8_t* in, TDeviceInf& v)
{
    v.CountAnalogOut = le::get_u16(in + 0);
    v.CountTemperatures = le::get_u16(in + 2);
    v.CountAnalogIn = le::get_u16(in + 4);
    v.VersionOfStruct = le::get_u16(in + 6);
    v.CountEvent = le::get_u16(in + 8);
    v.Date.decode(in + 10);
    v.CountMathChannel = le::get_u16(in + 29);
    v.CountDiscreteOut = le::get_u16(in + 31);
    v.CountUserChannels = le::get_u16(in + 33);
    v.Serial.decode(in + 35);
    v.CountDiscreteIn = le::get_u16(in + 44);
}

void encode_record(const RSsettings& v, std::uint8_t* out)
{
    le::put_u8(out + 0, v.PortNum);
    le::put_u8(out + 1, v.Address);
    le::put_u8(out + 2, v.BaundRate);
    le::put_i32(out + 3, v.Period);
    le::put_i16(out + 7, v.DeviceType);
}

void decode_record(const std::uint8_t* in, RSsettings& v)
{
    v.PortNum = le::get_u8(in + 0);
    v.Address = le::get_u8(in + 1);
    v.BaundRate = le::get_u8(in + 2);
    v.Period = le::get_i32(in + 3);
    v.DeviceType = le::get_i16(in + 7);
}

void encode_record(const TChannel_settings& v, std::uint8_t* out)
{
    le::put_u8(out + 0, v.chan_id);
    // Each 25-character string takes 26 bytes, so the unit starts at 27 and switch_on at 53.
    v.name_of_channel.encode(out + 1);
    v.unit_of_measure.encode(out + 27);
    le::put_u8(out + 53, v.switch_on);
    le::put_f64(out + 54, v.scale_min);
    le::put_f64(out + 62, v.scale_max);
    le::put_u8(out + 70, v.count_of_bits);
    le::put_u8(out + 71, v.point_pos);
}

void decode_record(const std::uint8_t* in, TChannel_settings& v)
{
    v.chan_id = le::get_u8(in + 0);
    v.name_of_channel.decode(in + 1);
    v.unit_of_measure.decode(in + 27);
    v.switch_on = le::get_u8(in + 53);
    v.scale_min = le::get_f64(in + 54);
    v.scale_max = le::get_f64(in + 62);
    v.count_of_bits = le::get_u8(in + 70);
    v.point_pos = le::get_u8(in + 71);
}

namespace velomark::device {

namespace {
constexpr int kNameBytes = 25;
constexpr std::size_t kRecName = 1;
constexpr std::size_t kRecUnit = 26;
// In the device record the names have no length byte, and bytes 52 to 55, between switch_on and
// scale_min, are left zero.
constexpr std::size_t kRecSwitch = 51;
constexpr std::size_t kRecScaleMin = 56;
constexpr std::size_t kRecScaleMax = 64;
constexpr std::size_t kRecBits = 72;
constexpr std::size_t kRecPoint = 73;
static_assert(kRecPoint + 1 + 6 == kDeviceChannelRecordBytes);

void put_recorder_text(const QString& text, std::uint8_t* out)
{
    const QByteArray bytes = text.toUtf8();
    const int n = std::min<int>(kNameBytes, static_cast<int>(bytes.size()));
    // All 25 bytes are zeroed first, so a short text ends in zeros; a longer UTF-8 form is cut at
    // 25 bytes.
    std::fill(out, out + kNameBytes, std::uint8_t { 0 });
    std::memcpy(out, bytes.constData(), static_cast<std::size_t>(n));
}
} // namespace

TChannel_settings decode_device_channel_record(const std::uint8_t* in)
{
    TChannel_settings s;
    s.chan_id = in[0];
    s.name_of_channel = utf8_cyr_to_text(in + kRecName, kNameBytes);
    s.unit_of_measure = utf8_cyr_to_text(in + kRecUnit, kNameBytes);
    s.switch_on = in[kRecSwitch];
    s.scale_min = le::get_f64(in + kRecScaleMin);
    s.scale_max = le::get_f64(in + kRecScaleMax);
    s.count_of_bits = in[kRecBits];
    s.point_pos = in[kRecPoint];
    return s;
}

void encode_device_channel_record(const TChannel_settings& s, std::uint8_t* out)
{
    // The whole 80 bytes are cleared first, so the gap after switch_on and the 6 trailing bytes
    // are zero.
    std::fill(out, out + kDeviceChannelRecordBytes, std::uint8_t { 0 });
    out[0] = s.chan_id;
    put_recorder_text(s.name_of_channel.text(), out + kRecName);
    put_recorder_text(s.unit_of_measure.text(), out + kRecUnit);
    out[kRecSwitch] = s.switch_on;
    le::put_f64(out + kRecScaleMin, s.scale_min);
    le::put_f64(out + kRecScaleMax, s.scale_max);
    out[kRecBits] = s.count_of_bits;
    out[kRecPoint] = s.point_pos;
}

void unpack_bits(const std::uint8_t* bitmap, int count, std::uint8_t* states)
{
    // Example: count 10 reads bits 0 to 7 of byte 0, then bits 0 and 1 of byte 1 for states 8 and
    // 9.
    for (int k = 0; k < count; ++k)
        states[k] = static_cast<std::uint8_t>((bitmap[k / 8] >> (k % 8)) & 1);
}

bool TConfigBuffer::recive_config_data(const std::uint8_t* data, std::size_t size)
{
    // The first chunk after an end or a cancel resets the write address to 0; later chunks append
    // after it.
    if (!FCfgRead_On) {
        FCfgRead_On = true;
        FCfgAddr = 0;
    }
    // The clamp keeps the copy inside the buffer. With FCfgAddr at 4500, a 20-byte chunk copies 12
    // bytes, leaves FCfgAddr at 4512 and returns false; every later non-empty chunk copies nothing
    // and also returns false.
    const std::size_t at = std::min<std::size_t>(FCfgAddr, kSize);
    const std::size_t n = std::min(size, kSize - at);
    if (n > 0)
        std::memcpy(config_buf.data() + at, data, n);
    FCfgAddr = static_cast<std::uint16_t>(at + n);
    return n == size;
}

void TConfigBuffer::apply_config_buff(TChannelSettingsArray& gChanSett)
{
    // Only the first 3840 bytes are decoded, however many chunks arrived.
    for (int i = 0; i < kChannelCount; ++i)
        gChanSett[static_cast<std::size_t>(i)]
            = decode_device_channel_record(config_buf.data() + static_cast<std::size_t>(i) * kDeviceChannelRecordBytes);
    cancel_config_data();
}

void TConfigBuffer::cancel_config_data()
{
    FCfgRead_On = false;
    FCfgAddr = 0;
}

int registers_to_values(const std::uint16_t* regs, int count, float* values)
{
    static const TFunctionClass fc;
    // Example: count 7 gives 3 values from registers 0 to 5, and count 200 gives 48. Register 2k+1
    // is passed as the first argument of TWordToSingle and register 2k as the second.
    const int n = std::clamp(count / 2, 0, kChannelCount); // a short or negative count gives none
    for (int k = 0; k < n; ++k)
        values[k] = fc.TWordToSingle(regs[2 * k + 1], regs[2 * k]);
    return n;
}

} // namespace velomark::device
