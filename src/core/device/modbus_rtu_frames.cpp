/*
 * Builds the request frames of a Modbus RTU line and reads its replies. A request is six fields,
 * high byte first, followed by a calcCRC value stored low byte first. check_rtu_reply tests the
 * address, function and CRC of a reply. rtu_reply_values and rtu_reply_device_inf then take its
 * data without reading past the received length.
 */
#include "device/modbus_rtu_frames.h"

#include "foundation/helpers.h"

#include <algorithm>

namespace velomark::device {

namespace {

const TFunctionClass& fc()
{
    static const TFunctionClass f;
    return f;
}

std::uint16_t be16(const std::uint8_t* p)
{
    // Reply data words arrive high byte first.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::size_t kHeader = 3; // address, function, size

} // namespace

void encode_mb_send(const ModBusSend& s, std::uint8_t* out)
{
    out[0] = s.Address;
    out[1] = s.FunctionNo;
    out[2] = static_cast<std::uint8_t>(s.RegNo >> 8);
    out[3] = static_cast<std::uint8_t>(s.RegNo);
    out[4] = static_cast<std::uint8_t>(s.Blocks >> 8);
    out[5] = static_cast<std::uint8_t>(s.Blocks);
}

std::array<std::uint8_t, kRtuRequestBytes> rtu_request_frame(const ModBusSend& s)
{
    std::array<std::uint8_t, kRtuRequestBytes> f {};
    encode_mb_send(s, f.data());
    // The CRC covers the six encoded bytes and is stored at offsets 6 and 7.
    const std::uint16_t crc = fc().calcCRC(f.data(), ModBusSend::kBytes);
    f[6] = static_cast<std::uint8_t>(crc);
    f[7] = static_cast<std::uint8_t>(crc >> 8);
    return f;
}

const std::array<std::uint8_t, 14>& rtu_values_request()
{
    static const std::array<std::uint8_t, 14> f { 0x2A, 0x2A, 0x2A, 0x2A, 0x30, 0x30, 0x31, 0x0A, 0x2B, 0x2B, 0x2B,
        0x2B, 0x00, 0x00 };
    return f;
}

QString rtu_address_error_text()
{
    return QStringLiteral("Ошибка адреса устройства");
}
QString rtu_function_error_text()
{
    return QStringLiteral("Ошибка кода функции ModBus");
}
QString rtu_crc_error_text()
{
    return QStringLiteral("Ошибка CRC");
}

RtuReplyCheck check_rtu_reply(const std::uint8_t* reply, std::size_t len)
{
    RtuReplyCheck c;
    // The address check compares the first byte with 1, and the function check compares the second
    // with 3.
    c.addressOk = len >= 1 && reply[0] == 1;
    c.functionOk = len >= 2 && reply[1] == kReadHoldingRegisters;
    if (len >= kHeader) {
        const std::size_t size = reply[2];
        // Example: a size byte of 84 needs at least 89 received bytes. The CRC is computed over
        // bytes 0 to 86 and compared with byte 87 (low) and byte 88 (high); a shorter reply leaves
        // crcOk false.
        if (kHeader + size + 2 <= len) {
            const std::uint16_t sent
                = static_cast<std::uint16_t>(reply[kHeader + size] | (reply[kHeader + size + 1] << 8));
            c.crcOk = sent == fc().calcCRC(reply, kHeader + size);
        }
    }
    const QString sep = QStringLiteral(" - ");
    if (!c.addressOk)
        c.messages += sep + rtu_address_error_text();
    if (!c.functionOk)
        c.messages += sep + rtu_function_error_text();
    if (!c.crcOk)
        c.messages += sep + rtu_crc_error_text();
    return c;
}

int rtu_reply_values(const std::uint8_t* reply, std::size_t len, float* values)
{
    if (len < kHeader)
        return 0;
    // Clamping the size to the bytes actually received keeps the loop inside the reply even when
    // the size byte claims more.
    const std::size_t size = std::min<std::size_t>(reply[2], len - kHeader);
    const std::uint8_t* data = reply + kHeader;
    const std::size_t words = size / 2;
    int n = 0;
    // Each step takes two words, word i+1 as the high half and word i as the low half. Size 8
    // gives 2 values; size 6 gives 1.
    for (std::size_t i = 0; i + 1 < words && n < kChannelCount; i += 2)
        values[n++] = fc().TWordToSingle(be16(data + 2 * (i + 1)), be16(data + 2 * i));
    return n;
}

void rtu_reply_device_inf(const std::uint8_t* reply, std::size_t len, TDeviceInf& inf)
{
    // The zeroed 84-byte copy lets a short reply be read at fixed offsets; the nine counts are
    // big-endian words at offsets 0 to 17.
    std::array<std::uint8_t, 84> d {};
    if (len > kHeader)
        std::copy(reply + kHeader, reply + std::min(len, kHeader + d.size()), d.begin());
    inf.VersionOfStruct = be16(&d[0]);
    inf.CountUserChannels = be16(&d[2]);
    inf.CountAnalogIn = be16(&d[4]);
    inf.CountTemperatures = be16(&d[6]);
    inf.CountDiscreteIn = be16(&d[8]);
    inf.CountAnalogOut = be16(&d[10]);
    inf.CountDiscreteOut = be16(&d[12]);
    inf.CountEvent = be16(&d[14]);
    inf.CountMathChannel = be16(&d[16]);
    // Exactly these bytes, as the recorder sends them.
    std::uint8_t serial[TShortString<8>::kBytes];
    serial[0] = 8;
    std::copy(&d[32], &d[40], serial + 1);
    inf.Serial.decode(serial);
    std::uint8_t date[TShortString<18>::kBytes];
    date[0] = 18;
    std::copy(&d[64], &d[82], date + 1);
    inf.Date.decode(date);
}

} // namespace velomark::device
