#include "device/rs_frame_reader.h"

#include "device/service_protocol.h"

#include <algorithm>
#include <cstring>

namespace velomark::device {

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
}

bool RsFrameReader::next()
{
    // frames are found as everywhere else (find_frame); what is passed over is dropped
    const svc::FrameSearch s = svc::find_frame(BuffRec.data(), held_, 0, false);
    if (s.outcome != svc::FrameSearch::Found) {
        drop(s.offset); // bytes before a prefix, and bad frames, never make a frame
        prefix_ = s.outcome == svc::FrameSearch::Incomplete;
        return false;
    }
    drop(s.offset);
    std::memcpy(BuffCopy.data(), BuffRec.data() + svc::kPayloadOffset, std::size_t(s.length));
    data_size_ = std::uint16_t(s.length);
    drop(std::size_t(s.length) + svc::kFrameOverhead);
    prefix_ = false;
    return true;
}

} // namespace velomark::device
