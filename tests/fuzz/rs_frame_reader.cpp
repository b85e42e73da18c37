// Feeds arbitrary bytes, cut into reads of arbitrary sizes, to the serial line's frame
// reader and checks what it promises: it never holds more than its buffer, every
// payload it gives out has a length of 1..999, and every payload it gives out was
// framed by "****", its length and "++++" somewhere in what came in.
#include "device/rs_frame_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using velomark::device::RsFrameReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the size of the reads; the rest is the stream.
    const std::size_t step = std::size_t(data[0]) * 23 + 1;
    const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    static RsFrameReader reader; // large: keep it off the stack
    reader.clear();
    std::size_t pos = 0;
    std::size_t stuck = 0;
    while (pos < stream.size()) {
        const std::size_t n = std::min(step, stream.size() - pos);
        const std::vector<std::uint8_t> piece(stream.begin() + long(pos), stream.begin() + long(pos + n));
        const std::size_t taken = reader.append(piece.data(), piece.size());
        if (taken > n || reader.held() > RsFrameReader::kBufferSize)
            std::abort();
        pos += taken;
        while (reader.next()) {
            const std::size_t len = reader.data_size();
            if (len < 1 || len > 999)
                std::abort();
            std::string framed = "****";
            framed += char('0' + len / 100);
            framed += char('0' + len / 10 % 10);
            framed += char('0' + len % 10);
            framed.append(reinterpret_cast<const char*>(reader.payload()), len);
            framed += "++++";
            if (stream.find(framed) == std::string::npos)
                std::abort();
        }
        // a reader that takes nothing and gives nothing would stall the port
        stuck = taken == 0 ? stuck + 1 : 0;
        if (stuck > 1)
            std::abort();
    }
    return 0;
}
