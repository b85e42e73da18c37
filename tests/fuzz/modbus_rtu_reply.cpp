// Feeds arbitrary replies to the Modbus RTU reply check and conversions and checks
// what they promise: nothing is read past the reply, at most 48 values are taken, a
// reply passes the checks only with address 1, function 3 and a matching CRC after
// its size byte, and the device information fills only its two texts' room.
#include "device/modbus_rtu_frames.h"
#include "foundation/helpers.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velomark::device;
    const std::vector<std::uint8_t> reply(data, data + size); // exact size: reads past it are caught
    const RtuReplyCheck c = check_rtu_reply(reply.data(), reply.size());
    if (c.allOk()) {
        static const TFunctionClass fc;
        const std::size_t n = reply[2];
        if (reply[0] != 1 || reply[1] != 3 || n + 5 > size
            || (reply[n + 3] | (reply[n + 4] << 8)) != fc.calcCRC(reply.data(), n + 3))
            std::abort();
        if (!c.messages.isEmpty())
            std::abort();
    } else if (c.messages.isEmpty()) {
        std::abort();
    }

    float values[kChannelCount + 1];
    values[kChannelCount] = 1234.5f; // a guard after the 48
    const int taken = rtu_reply_values(reply.data(), reply.size(), values);
    if (taken < 0 || taken > kChannelCount || values[kChannelCount] != 1234.5f)
        std::abort();
    if (size >= 3 && static_cast<std::size_t>(taken) * 4 > std::min<std::size_t>(reply[2], size - 3))
        std::abort();

    TDeviceInf inf;
    rtu_reply_device_inf(reply.data(), reply.size(), inf);
    if (inf.Serial.length() > 8 || inf.Date.length() > 18)
        std::abort();
    return 0;
}
