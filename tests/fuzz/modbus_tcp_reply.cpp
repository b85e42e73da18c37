// Feeds arbitrary bytes, as received on a Modbus TCP connection, to the taking of
// replies and checks what it promises: a frame is taken whole by its length or not at
// all, never past the bytes received; registers come only from a frame of the asked
// transaction with function 3 and exactly the asked count, and never more than asked.
#include "device/modbus_tcp_source.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velomark::device;
    if (size < 2)
        return 0;
    const int count = data[0] % 128; // registers asked for
    const std::uint16_t tid = data[1]; // the transaction asked
    std::vector<std::uint8_t> in(data + 2, data + size);
    for (;;) {
        const std::vector<std::uint8_t> before = in;
        std::vector<std::uint16_t> out(static_cast<std::size_t>(count) + 1, 0xBEEF);
        int code = -1;
        const MbapTake t = take_mbap_reply(in, tid, count, out.data(), code);
        if (out[static_cast<std::size_t>(count)] != 0xBEEF)
            std::abort(); // written past what was asked
        if (t == MbapTake::NeedMore || t == MbapTake::Broken) {
            if (in != before)
                std::abort(); // nothing is taken
            if (t == MbapTake::NeedMore && before.size() >= 7 && before.size() >= 6u + ((before[4] << 8) | before[5]))
                std::abort(); // a whole frame was there
            return 0;
        }
        const std::size_t total = 6u + ((before[4] << 8) | before[5]);
        if (before.size() < total || in.size() != before.size() - total
            || !std::equal(in.begin(), in.end(), before.begin() + static_cast<std::ptrdiff_t>(total)))
            std::abort(); // exactly one frame is taken
        const bool ours = ((before[0] << 8) | before[1]) == tid;
        if ((t == MbapTake::Other) == ours)
            std::abort();
        if (t == MbapTake::Refused && (before[7] != 0x83 || code != before[8]))
            std::abort();
        if (t == MbapTake::Registers) {
            if (before[7] != 3 || before[8] != 2 * count || total != 9u + 2u * static_cast<std::size_t>(count))
                std::abort();
            for (int i = 0; i < count; ++i)
                if (out[static_cast<std::size_t>(i)] != ((before[9 + 2 * i] << 8) | before[10 + 2 * i]))
                    std::abort();
        }
    }
}
