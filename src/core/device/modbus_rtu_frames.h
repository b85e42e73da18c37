#pragma once
// The frames of the Modbus RTU line: the register request, the fixed values request,
// and the checks and conversions of a reply. Pure functions over bytes.

#include "device/device_model.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace velomark::device {

// A register request as it goes on the wire: address, function, first register and
// count (each high byte first).
struct ModBusSend {
    std::uint8_t Address = 0;
    std::uint8_t FunctionNo = 0;
    std::uint16_t RegNo = 0;
    std::uint16_t Blocks = 0;
    static constexpr std::size_t kBytes = 6;
    friend bool operator==(const ModBusSend&, const ModBusSend&) = default;
};
void encode_mb_send(const ModBusSend& s, std::uint8_t* out); // 6 bytes, wire order

inline constexpr std::uint8_t kReadHoldingRegisters = 3;
inline constexpr std::size_t kRtuRequestBytes = 8;
inline constexpr std::size_t kRtuReplyMax = 255; // address, function, size, 252 bytes

// The 8-byte request: the 6 bytes of `s` and their CRC, low byte first.
std::array<std::uint8_t, kRtuRequestBytes> rtu_request_frame(const ModBusSend& s);

// The fixed 14-byte values request: a service frame carrying the one-byte payload 10.
const std::array<std::uint8_t, 14>& rtu_values_request();

// The reply length the reader waits for after a request for `blocks` registers.
inline constexpr std::size_t rtu_reply_length(std::uint16_t blocks)
{
    return 2u * blocks + 5u;
}

// The three checks of a reply. `messages` holds " - <text>" for every failed check, in
// the order address, function, CRC. A reply too short for its size byte fails the CRC.
struct RtuReplyCheck {
    bool addressOk = false;
    bool functionOk = false;
    bool crcOk = false;
    QString messages;
    bool allOk() const { return addressOk && functionOk && crcOk; }
};
RtuReplyCheck check_rtu_reply(const std::uint8_t* reply, std::size_t len);

// The values of a reply: float k from data words 2k (low) and 2k+1 (high), size div 4
// values, at most 48 and never past the received bytes. Returns how many were taken.
int rtu_reply_values(const std::uint8_t* reply, std::size_t len, float* values);

// The device information of an information reply (42 registers from 256). Bytes the
// reply lacks read as zero.
void rtu_reply_device_inf(const std::uint8_t* reply, std::size_t len, TDeviceInf& inf);

// Texts of the reply checks.
QString rtu_address_error_text();
QString rtu_function_error_text();
QString rtu_crc_error_text();

} // namespace velomark::device
