#include "device/rs_frame_reader.h"

#include "device/service_protocol.h"

#include <algorithm>
#include <cstring>

namespace velomark::device {

namespace {

constexpr std::size_t kSkipBadFrame = 7; // the prefix and the length field

bool isPrefix(const std::uint8_t* p)
{
    return p[0] == '*' && p[1] == '*' && p[2] == '*' && p[3] == '*';
}

bool isSuffix(const std::uint8_t* p)
{
    return p[0] == '+' && p[1] == '+' && p[2] == '+' && p[3] == '+';
}

} // namespace

std::size_t RsFrameReader::append(const std::uint8_t* data, std::size_t size)
{
    const std::size_t n = std::min(size, freeSpace());
    if (n > 0)
        std::memcpy(BuffRec.data() + held_, data, n);
    held_ += n;
    return n;
}

void RsFrameReader::drop(std::size_t n)
{
    n = std::min(n, held_);
    std::memmove(BuffRec.data(), BuffRec.data() + n, held_ - n);
    held_ -= n;
}

void RsFrameReader::clear()
{
    held_ = 0;
    prefix_ = false;
    length_ = -1;
}

bool RsFrameReader::next()
{
    while (held_ > 3) {
        if (!prefix_) {
            std::size_t at = 0;
            while (at + 4 <= held_ && !isPrefix(BuffRec.data() + at))
                ++at;
            if (at + 4 > held_) {
                // no prefix: keep only a run of '*' at the end, which may be the start
                // of a prefix whose rest is still on its way
                std::size_t keep = 0;
                while (keep < 3 && keep < held_ && BuffRec[held_ - 1 - keep] == '*')
                    ++keep;
                drop(held_ - keep);
                return false;
            }
            drop(at);
            prefix_ = true;
            length_ = -1;
        }
        if (held_ < std::size_t(svc::kPayloadOffset))
            return false;
        if (length_ < 0) {
            const int n = svc::frame_length_from_header(BuffRec.data());
            if (n < 1) { // letters in the length field, or an empty payload without a code
                drop(kSkipBadFrame);
                prefix_ = false;
                continue;
            }
            length_ = n;
        }
        const std::size_t frame = std::size_t(length_) + svc::kFrameOverhead;
        if (held_ < frame)
            return false;
        if (isSuffix(BuffRec.data() + svc::kPayloadOffset + length_)) {
            std::memcpy(BuffCopy.data(), BuffRec.data() + svc::kPayloadOffset, std::size_t(length_));
            data_size_ = std::uint16_t(length_);
            drop(frame);
            prefix_ = false;
            length_ = -1;
            return true;
        }
        drop(kSkipBadFrame);
        prefix_ = false;
        length_ = -1;
    }
    return false;
}

} // namespace velomark::device
