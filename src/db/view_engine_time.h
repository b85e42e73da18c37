#pragma once
// Inline forms of the archive-time arithmetic for the engine's per-line path (the
// same results as arch_time_diff_ms, arch_time_compare, arch_time_keep_extreme and
// arch_time_shift; a call into another unit per channel and line costs more than the
// arithmetic itself).

#include "foundation/arch_time.h"

#include <cstdint>

namespace velomark::view_time {

inline std::int32_t diffMs(const Tarch_time& a, const Tarch_time& b)
{
    const auto ta = static_cast<std::uint32_t>(a.sec_t) * 1000u + static_cast<std::uint32_t>(a.msec_t);
    const auto tb = static_cast<std::uint32_t>(b.sec_t) * 1000u + static_cast<std::uint32_t>(b.msec_t);
    return static_cast<std::int32_t>(tb - ta);
}

// 2 equal, 0 a earlier, 1 a later.
inline int compare(const Tarch_time& a, const Tarch_time& b)
{
    if (a.sec_t != b.sec_t)
        return a.sec_t < b.sec_t ? 0 : 1;
    if (a.msec_t != b.msec_t)
        return a.msec_t < b.msec_t ? 0 : 1;
    return 2;
}

inline void keepExtreme(const Tarch_time& src, Tarch_time& dst, bool keepMax)
{
    if (compare(src, dst) == (keepMax ? 1 : 0))
        dst = src;
}

// Moves t by ms (>= 0) milliseconds; msec_t ends in 0..999 with a floor carry.
inline void shift(bool backward, std::int64_t ms, Tarch_time& t)
{
    const std::int64_t total = static_cast<std::int64_t>(t.sec_t) * 1000 + t.msec_t + (backward ? -ms : ms);
    std::int64_t sec = total / 1000;
    if (total % 1000 < 0)
        --sec;
    t.sec_t = static_cast<std::int32_t>(sec);
    t.msec_t = static_cast<std::int32_t>(total - sec * 1000);
}

}  // namespace velomark::view_time
