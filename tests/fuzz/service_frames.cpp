// Feeds arbitrary reply streams to the frame search and the reply decoders and checks
// what they promise: every frame found lies inside the stream, starts with "****",
// carries its own length and "++++", frames come in order without overlapping, and no
// decoder reads past the payload it is given. The framed reads of packages and settings
// get the same bytes over and over, cut into pieces of a size the input chooses, and must
// end within their byte limit and one frame. The finder used on bytes still arriving
// reports only places inside them and whole frames.
#include "device/service_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace velomark::svc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size); // exact size: reads past it are caught
    std::size_t next = 0;
    scan_frames(bytes.data(), bytes.size(), [&](const FrameRef& f) {
        if (f.offset < next || f.length < 1 || f.length > kMaxPayload)
            std::abort();
        if (f.offset + 11 + static_cast<std::size_t>(f.length) > bytes.size())
            std::abort();
        if (std::memcmp(bytes.data() + f.offset, "****", 4) != 0 || std::memcmp(f.payload + f.length, "++++", 4) != 0
            || f.code != f.payload[0])
            std::abort();
        if (frame_length_from_header(bytes.data() + f.offset) != f.length)
            std::abort();
        next = f.offset + 11 + static_cast<std::size_t>(f.length);
        // Each decoder gets exactly the payload (copied so that reads past it are caught).
        const std::vector<std::uint8_t> p(f.payload, f.payload + f.length);
        ValuesReply v;
        decode_values(p.data(), f.length, v);
        for (std::uint8_t s : v.relays)
            if (s > 1)
                std::abort();
        (void)decode_serial(p.data(), f.length);
        (void)decode_ranges(p.data(), f.length);
        (void)decode_interval(p.data(), f.length);
        (void)payload_number(p.data(), f.length);
        (void)payload_accepted(p.data(), f.length);
        return true;
    });

    // The same finder on bytes still arriving: whatever it reports lies inside what is
    // there, a frame it finds is whole, and passing over bytes always moves on.
    for (std::size_t held = 0; held <= bytes.size(); held += 1 + held / 3) {
        std::size_t from = 0;
        for (;;) {
            const FrameSearch s = find_frame(bytes.data(), held, from, false);
            if (s.offset > held || s.offset < from)
                std::abort();
            if (s.outcome != FrameSearch::Found)
                break;
            const std::size_t end = s.offset + static_cast<std::size_t>(s.length) + kFrameOverhead;
            if (s.length < 1 || s.length > kMaxPayload || end > held
                || std::memcmp(bytes.data() + s.offset, "****", 4) != 0
                || std::memcmp(bytes.data() + end - 6, "++++", 4) != 0)
                std::abort();
            from = end;
        }
    }

    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    constexpr std::size_t kOneFrame = kMaxPayload + kFrameOverhead;
    for (const std::uint8_t request : { std::uint8_t { REQ_ARCH_PACKAGES }, std::uint8_t { REQ_SETTINGS } }) {
        const std::size_t limit = exchange_read_limit(request);
        FramedReplyReader reader(request);
        std::vector<std::uint8_t> read;
        std::size_t want = 0;
        while ((want = reader.wanted(read.data(), read.size())) > 0) {
            if (want > kOneFrame || read.size() > limit + kOneFrame)
                std::abort();
            for (std::size_t i = 0; i < std::min(want, piece); ++i)
                read.push_back(bytes[read.size() % size]);
        }
        if (read.size() > limit + kOneFrame || reader.wanted(read.data(), read.size()) != 0)
            std::abort();
    }
    return 0;
}
