/*
 * Each put_ writes the least significant byte first and each get_ reads it back in the same order,
 * so a value round-trips on any host byte order. The signed variants convert to and from the
 * unsigned ones, and the float variants bit_cast through them.
 */
#pragma once
// Little-endian reading and writing of the integers and floats that make up the
// records recorders send and data files store. Records are never cast over buffers:
// each field goes through one of these.

#include <bit>
#include <cstdint>

namespace velomark::le {

inline void put_u8(std::uint8_t* p, std::uint8_t v)
{
    p[0] = v;
}
inline std::uint8_t get_u8(const std::uint8_t* p)
{
    return p[0];
}

inline void put_u16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint16_t get_u16(const std::uint8_t* p)
{
    // The bytes 0x34, 0x12 give 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline void put_u32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t get_u32(const std::uint8_t* p)
{
    std::uint32_t v = 0;
    // Walking down from the last byte and shifting left puts p[3] in the top byte: the bytes 01 00
    // 00 00 give 1.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline void put_u64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint64_t get_u64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline void put_i16(std::uint8_t* p, std::int16_t v)
{
    put_u16(p, static_cast<std::uint16_t>(v));
}
inline std::int16_t get_i16(const std::uint8_t* p)
{
    // The conversion wraps, so the stored 0xFFFF comes back as -1.
    return static_cast<std::int16_t>(get_u16(p));
}
inline void put_i32(std::uint8_t* p, std::int32_t v)
{
    put_u32(p, static_cast<std::uint32_t>(v));
}
inline std::int32_t get_i32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(get_u32(p));
}
inline void put_i64(std::uint8_t* p, std::int64_t v)
{
    put_u64(p, static_cast<std::uint64_t>(v));
}
inline std::int64_t get_i64(const std::uint8_t* p)
{
    return static_cast<std::int64_t>(get_u64(p));
}

inline void put_f32(std::uint8_t* p, float v)
{
    // bit_cast carries the exact bit pattern, so -0 and NaN payloads are kept.
    put_u32(p, std::bit_cast<std::uint32_t>(v));
}
inline float get_f32(const std::uint8_t* p)
{
    return std::bit_cast<float>(get_u32(p));
}
inline void put_f64(std::uint8_t* p, double v)
{
    put_u64(p, std::bit_cast<std::uint64_t>(v));
}
inline double get_f64(const std::uint8_t* p)
{
    return std::bit_cast<double>(get_u64(p));
}

} // namespace velomark::le
