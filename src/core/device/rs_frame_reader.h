#pragma once
// Frame extraction on a serial line: bytes arrive in pieces of any size; the reader
// keeps them in a 5000-byte buffer and takes out whole service frames one by one, found
// by the service protocol's one frame finder (find_frame).
// Bytes before a prefix, frames with a bad length and frames without their "++++"
// are dropped. Nothing is ever read or written past the buffer.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velomark::device {

class RsFrameReader {
public:
    static constexpr std::size_t kBufferSize = 5000;

    // Room left for bytes from the port.
    std::size_t freeSpace() const { return kBufferSize - held_; }
    // Appends at most freeSpace() bytes; returns how many were taken.
    std::size_t append(const std::uint8_t* data, std::size_t size);
    // Takes out the next complete frame: its payload is then payload()/data_size().
    // False when more bytes are needed for one.
    bool next();
    // Forgets every byte held (a purged port).
    void clear();

    std::size_t held() const { return held_; }
    const std::uint8_t* payload() const { return BuffCopy.data(); }
    std::uint16_t data_size() const { return data_size_; }
    // A prefix has been found and its frame is not complete yet.
    bool framePending() const { return prefix_; }

private:
    void drop(std::size_t n);

    std::array<std::uint8_t, kBufferSize> BuffRec {};
    std::array<std::uint8_t, kBufferSize> BuffCopy {};
    std::size_t held_ = 0;
    std::uint16_t data_size_ = 0;
    bool prefix_ = false; // BuffRec starts with "****" of a frame not complete yet
};

} // namespace velomark::device
