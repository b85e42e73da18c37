#pragma once
// The records every recorder source holds: the connection mode, the device
// information, what a serial line needs to add a device, the channel settings and
// the current values. Records that travel or are copied as bytes have an explicit
// little-endian byte form of a fixed size (kBytes); they are never cast over buffers.

#include "foundation/cp1251.h"
#include "foundation/measurement.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace velomark::device {

inline constexpr int kChannelCount = kMaxChannels; // measuring channels of a recorder
inline constexpr int kDigitalInCount = 12;
inline constexpr int kRelayCount = 32;

} // namespace velomark::device

// Mode of a source. The numeric values are stored and compared; their order is fixed.
enum TConnection_regim : std::uint8_t {
    R_MODBUS_TCP = 0,
    R_MODBUS_RTU = 1,
    R_VELOWORKER_TCP = 2,
    R_VELOWORKER_485 = 3,
    R_ERROR = 4,
};

// A length byte followed by at most N single-byte characters (Windows-1251). Assigning
// a longer text keeps the first N characters.
template <int N> class TShortString {
public:
    static_assert(N > 0 && N < 256);
    static constexpr int kMaxLength = N;
    static constexpr std::size_t kBytes = 1 + N;

    TShortString() = default;
    TShortString(const QString& text) { assign(text); } // NOLINT: assigning a text is the normal use

    TShortString& operator=(const QString& text)
    {
        assign(text);
        return *this;
    }
    void assign(const QString& text) { text_ = text.left(N); }
    const QString& text() const { return text_; }
    int length() const { return static_cast<int>(text_.size()); }
    bool isEmpty() const { return text_.isEmpty(); }

    // Exactly kBytes: the length byte, the characters, zero padding.
    void encode(std::uint8_t* out) const;
    // A stored length above N is taken as N.
    void decode(const std::uint8_t* in);

    friend bool operator==(const TShortString&, const TShortString&) = default;

private:
    QString text_;
};

// The device information record, copied as a block between sources, the source owner
// and the connection dialog.
struct TDeviceInf {
    std::uint16_t CountAnalogOut = 0;
    std::uint16_t CountTemperatures = 0;
    std::uint16_t CountAnalogIn = 0;
    std::uint16_t VersionOfStruct = 0;
    std::uint16_t CountEvent = 0;
    TShortString<18> Date;
    std::uint16_t CountMathChannel = 0;
    std::uint16_t CountDiscreteOut = 0;
    std::uint16_t CountUserChannels = 0;
    TShortString<8> Serial;
    std::uint16_t CountDiscreteIn = 0;

    static constexpr std::size_t kBytes = 46;
    friend bool operator==(const TDeviceInf&, const TDeviceInf&) = default;
};

// One registered recorder of the source owner's device list.
struct TDeviceID {
    TShortString<7> Serial;
    std::int16_t deviceID = 0; // 1, 2, 3 … in the order devices were added
    TConnection_regim conn_type = R_MODBUS_TCP;
    friend bool operator==(const TDeviceID&, const TDeviceID&) = default;
};

// What a serial line needs to add a device.
struct RSsettings {
    std::uint8_t PortNum = 0; // 3 for COM3
    std::uint8_t Address = 0; // device address on the line
    std::uint8_t BaundRate = 0; // baud-rate index 1..7
    std::int32_t Period = 0; // polling period, ms
    std::int16_t DeviceType = 0; // 1 for the recorder

    static constexpr std::size_t kBytes = 9;
    friend bool operator==(const RSsettings&, const RSsettings&) = default;
};

// The settings of one measuring channel as the program keeps them.
struct TChannel_settings {
    std::uint8_t chan_id = 0;
    TShortString<25> name_of_channel;
    TShortString<25> unit_of_measure;
    std::uint8_t switch_on = 0;
    double scale_min = 0.0;
    double scale_max = 0.0;
    std::uint8_t count_of_bits = 0;
    std::uint8_t point_pos = 0; // number of decimals

    static constexpr std::size_t kBytes = 72;
    friend bool operator==(const TChannel_settings&, const TChannel_settings&) = default;
};

using TChannelSettingsArray = std::array<TChannel_settings, velomark::device::kChannelCount>;

namespace velomark::device {

// The form in which a recorder sends one channel's settings inside its settings block;
// the block is 48 such records, channel after channel.
inline constexpr std::size_t kDeviceChannelRecordBytes = 80;
inline constexpr std::size_t kSettingsBlockBytes = kChannelCount * kDeviceChannelRecordBytes; // 3840

// One channel's settings from its 80-byte device record (names and units decoded
// from the recorder's UTF-8 Cyrillic subset, at most 25 bytes each).
TChannel_settings decode_device_channel_record(const std::uint8_t* in);
// The 80-byte device record of `s` (unused bytes zero); names and units are written
// in the recorder's encoding, cut at 25 bytes. Used by stand-ins for a recorder.
void encode_device_channel_record(const TChannel_settings& s, std::uint8_t* out);

// Bitmap to states: state k := bit (k mod 8) of byte (k div 8), least significant bit
// first; one byte 1 or 0 per state. `bitmap` holds at least (count + 7) / 8 bytes.
void unpack_bits(const std::uint8_t* bitmap, int count, std::uint8_t* states);

// The receive buffer of a settings block: chunks are appended until the last one
// arrives, then the buffer is turned into the 48 channel settings.
class TConfigBuffer {
public:
    static constexpr std::size_t kSize = 4512;

    // Starts a reception when none is in progress, then appends the chunk. Bytes that
    // would land past the end of the buffer are dropped; false when any was dropped.
    bool recive_config_data(const std::uint8_t* data, std::size_t size);
    // Fills all 48 entries from the device records at 0, 80, 160 … and ends the reception.
    void apply_config_buff(TChannelSettingsArray& gChanSett);
    // Ends the reception without using the buffer.
    void cancel_config_data();

    bool FCfgRead_On = false;
    std::uint16_t FCfgAddr = 0;
    std::array<std::uint8_t, kSize> config_buf {};
};

// The last current values of a source or of one device of a serial line. The Modbus
// sources hold 32-bit floats, the service-protocol sources 64-bit doubles; index 0 is
// channel 1.
template <typename Value> struct TCurrentValues {
    std::array<Value, kChannelCount> gChanValue {};
    std::array<std::uint8_t, kDigitalInCount> gDigitalIn {}; // 1 active, 0 inactive
    std::array<std::uint8_t, kRelayCount> gRelay {}; // 1 energised, 0 not
    friend bool operator==(const TCurrentValues&, const TCurrentValues&) = default;
};
using TModbusValues = TCurrentValues<float>;
using TServiceValues = TCurrentValues<double>;

// Channel values from a block of registers in host order: channel k from register 2k
// (low word) and register 2k+1 (high word). Takes min(count / 2, 48) values (none for a
// count below 2); returns how many.
int registers_to_values(const std::uint16_t* regs, int count, float* values);

} // namespace velomark::device

template <int N> void TShortString<N>::encode(std::uint8_t* out) const
{
    const QByteArray bytes = velomark::toCp1251(text_);
    const int n = std::min<int>(N, static_cast<int>(bytes.size()));
    out[0] = static_cast<std::uint8_t>(n);
    std::fill(out + 1, out + 1 + N, std::uint8_t { 0 });
    std::copy(bytes.constData(), bytes.constData() + n, out + 1);
}

template <int N> void TShortString<N>::decode(const std::uint8_t* in)
{
    const int n = std::min<int>(N, in[0]);
    text_.clear();
    for (int i = 0; i < n; ++i)
        text_ += QChar(velomark::fromCp1251(in[1 + i]));
}

// Byte forms: exactly kBytes at `out` / `in`.
void encode_record(const TDeviceInf& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, TDeviceInf& v);
void encode_record(const RSsettings& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, RSsettings& v);
void encode_record(const TChannel_settings& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, TChannel_settings& v);
