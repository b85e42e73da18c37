// Feeds arbitrary chunks of a settings block to the settings buffer and applies it:
// the buffer is never written past its 4512 bytes whatever the chunk sizes say, the
// write position stays inside it, and every channel's texts fit their room.
#include "device/device_model.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velomark::device;
    TConfigBuffer buf;
    std::size_t at = 0;
    std::size_t claimed = 0;
    // Each chunk: two bytes of length (scaled so chunks may exceed the buffer), then data.
    while (at + 2 <= size) {
        const std::size_t len
            = (static_cast<std::size_t>(data[at]) | (static_cast<std::size_t>(data[at + 1]) << 8)) % 6000;
        at += 2;
        std::vector<std::uint8_t> chunk(len, 0);
        for (std::size_t i = 0; i < len && at + i < size; ++i)
            chunk[i] = data[at + i];
        at += std::min(len, size - at);
        const bool whole = buf.recive_config_data(chunk.data(), chunk.size());
        claimed += len;
        if (buf.FCfgAddr > TConfigBuffer::kSize || !buf.FCfgRead_On)
            std::abort();
        if (whole != (len == 0 || claimed <= TConfigBuffer::kSize))
            std::abort();
    }
    TChannelSettingsArray sett {};
    buf.apply_config_buff(sett);
    if (buf.FCfgRead_On || buf.FCfgAddr != 0)
        std::abort();
    for (const TChannel_settings& s : sett)
        if (s.name_of_channel.length() > 25 || s.unit_of_measure.length() > 25)
            std::abort();
    // The channel records round-trip through the 80-byte form as far as the texts allow.
    std::uint8_t rec[kDeviceChannelRecordBytes];
    encode_device_channel_record(sett[0], rec);
    const TChannel_settings back = decode_device_channel_record(rec);
    if (back.chan_id != sett[0].chan_id || back.point_pos != sett[0].point_pos)
        std::abort();
    return 0;
}
