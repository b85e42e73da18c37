#pragma once
// The numbers every part of the program shares about recorder data: how many channels
// and period groups there are at the most, the markers written in place of a value, and
// the scaling of a stored integer by its channel's decimal point. Defined here only.

#include <cstdint>

namespace velomark {

// Channels a recorder records, at the most (channel numbers 1..48).
inline constexpr int kMaxChannels = 48;
// Groups of channels sharing one recording period, at the most.
inline constexpr int kMaxPeriodGroups = 12;

// The recorder's marker of a failed measurement, as a stored sample and as a value.
inline constexpr std::int32_t kFailedMeasurementRaw = -1000000000;
inline constexpr double kFailedMeasurement = -1000000000.0;
// A view line's cell without a value (no sample, or interpolation refused).
inline constexpr double kGapValue = -9999999.0;

// Decimal point positions a channel may have; 10^p for each of them.
inline constexpr int kMaxPointPos = 8;
inline constexpr std::int64_t kPow10[kMaxPointPos + 1]
    = { 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000 };

// v / 10^p for p = 0..8 (10^p taken as -1 for any other p).
inline double scaled_value(double v, int p)
{
    static constexpr double kPowers[kMaxPointPos + 1] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8 };
    return v / ((p >= 0 && p <= kMaxPointPos) ? kPowers[p] : -1.0);
}

} // namespace velomark
