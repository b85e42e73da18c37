#pragma once
// Archive time: the second and millisecond of a sample or journal event in the
// recorder's own local time (never converted between zones), the intervals built
// from it, its arithmetic, and the texts in which times are shown.

#include <QString>

#include <cstddef>
#include <cstdint>

// An archive sample or event time. `sec_t` counts seconds since 1970-01-01 00:00:00
// in the recorder's local time; `msec_t` is 0..999. sec_t = -1 means "no time yet".
struct Tarch_time {
    std::int32_t sec_t = 0;
    std::int32_t msec_t = 0;
    static constexpr std::size_t kBytes = 8;
    friend bool operator==(const Tarch_time&, const Tarch_time&) = default;
};

// First and last second of an interval, in the scale of Tarch_time::sec_t.
struct TTime_Interval {
    std::int32_t time_from = 0;
    std::int32_t time_to = 0;
    static constexpr std::size_t kBytes = 8;
    friend bool operator==(const TTime_Interval&, const TTime_Interval&) = default;
};

// An interval the operator may have narrowed: a change flag is set when that end
// was moved away from the data's own first/last time.
struct TUser_Time_Interval {
    TTime_Interval time_interval;
    bool change_from = false;
    bool change_to = false;
    static constexpr std::size_t kBytes = 10;
    friend bool operator==(const TUser_Time_Interval&, const TUser_Time_Interval&) = default;
};

// Calendar date-time values: days since 1899-12-30, the fraction is the time of day.
struct TDT_Interval {
    double time_from = 0;
    double time_to = 0;
    static constexpr std::size_t kBytes = 16;
    friend bool operator==(const TDT_Interval&, const TDT_Interval&) = default;
};

struct TUser_DT_Interval {
    TDT_Interval time_interval;
    bool change_from = false;
    bool change_to = false;
    static constexpr std::size_t kBytes = 18;
    friend bool operator==(const TUser_DT_Interval&, const TUser_DT_Interval&) = default;
};

// Little-endian byte forms (exactly kBytes bytes at `out` / `in`).
void encode_record(const Tarch_time& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, Tarch_time& v);
void encode_record(const TTime_Interval& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, TTime_Interval& v);
void encode_record(const TUser_Time_Interval& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, TUser_Time_Interval& v);
void encode_record(const TDT_Interval& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, TDT_Interval& v);
void encode_record(const TUser_DT_Interval& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, TUser_DT_Interval& v);

// ---- arithmetic (a "total" is sec_t * 1000 + msec_t) ----

// Stores both fields; returns `sec`.
std::int32_t arch_time_set(std::int32_t sec, std::int32_t msec, Tarch_time& t);
// total(b) - total(a) with 32-bit wrap-around: exact for spans below 2^31 ms.
// (These few are inline: the view engine calls them per channel and line.)
inline std::int32_t arch_time_diff_ms(const Tarch_time& a, const Tarch_time& b)
{
    // Unsigned arithmetic gives the 32-bit wrap-around without overflow.
    const auto ta = static_cast<std::uint32_t>(a.sec_t) * 1000u + static_cast<std::uint32_t>(a.msec_t);
    const auto tb = static_cast<std::uint32_t>(b.sec_t) * 1000u + static_cast<std::uint32_t>(b.msec_t);
    return static_cast<std::int32_t>(tb - ta);
}
inline bool arch_time_equal(const Tarch_time& a, const Tarch_time& b)
{
    return a.sec_t == b.sec_t && a.msec_t == b.msec_t;
}
// 2 when equal, 0 when a is earlier, 1 when a is later.
inline int arch_time_compare(const Tarch_time& a, const Tarch_time& b)
{
    if (a.sec_t != b.sec_t)
        return a.sec_t < b.sec_t ? 0 : 1;
    if (a.msec_t != b.msec_t)
        return a.msec_t < b.msec_t ? 0 : 1;
    return 2;
}
// The starting value for arch_time_keep_min: later than any real time.
constexpr Tarch_time arch_time_latest()
{
    return { 2147483647, 2147483647 };
}
// t := candidate when candidate is earlier.
void arch_time_keep_min(Tarch_time& t, const Tarch_time& candidate);
// dst := src when dst is earlier; true when dst changed.
bool arch_time_keep_max(const Tarch_time& src, Tarch_time& dst);
// keep_max: dst := src when src is later; otherwise when src is earlier. True when dst changed.
inline bool arch_time_keep_extreme(const Tarch_time& src, Tarch_time& dst, bool keep_max)
{
    if (arch_time_compare(src, dst) != (keep_max ? 1 : 0))
        return false;
    dst = src;
    return true;
}
// Moves t by ms milliseconds; msec_t ends in 0..999 (floor carry). Always true.
inline bool arch_time_shift(bool backward, std::int64_t ms, Tarch_time& t)
{
    // Both directions go through the 64-bit total, so a large step or a negative
    // one still leaves msec_t in 0..999.
    constexpr std::int64_t kLimit = std::int64_t { 1 } << 50; // far beyond any archive, safe from overflow
    ms = ms < -kLimit ? -kLimit : (ms > kLimit ? kLimit : ms);
    const std::int64_t total = static_cast<std::int64_t>(t.sec_t) * 1000 + t.msec_t + (backward ? -ms : ms);
    std::int64_t sec = total / 1000;
    if (total % 1000 < 0)
        --sec;
    t.sec_t = static_cast<std::int32_t>(sec);
    t.msec_t = static_cast<std::int32_t>(total - sec * 1000);
    return true;
}
// As arch_time_shift, only for 100 <= ms <= 300000; otherwise false and t unchanged.
inline bool arch_time_shift_period(bool backward, std::int64_t ms, Tarch_time& t)
{
    if (ms < 100 || ms > 300000)
        return false;
    return arch_time_shift(backward, ms, t);
}

// ---- conversions ----

// 1970-01-01 00:00:00 plus sec seconds as a date-time value (day 25569 + sec/86400).
double unix_to_datetime(std::int64_t sec);
// Whole seconds between dt and 1970-01-01, truncated toward zero (a value within
// floating-point noise of a whole second counts as that second).
std::int64_t datetime_to_unix(double dt);
// True when time_from div 86400 = time_to div 86400 (division toward zero).
bool time_interval_in_one_day(const TTime_Interval& interval);

// ---- time texts ("dd.mm.yy"; ':' is the locale's time separator) ----

QString arch_date_text(const Tarch_time& t); // dd.mm.yy
QString arch_time_text(const Tarch_time& t, bool with_ms); // hh:mm:ss[.zzz]
// mode 0 hh:mm:ss, mode 1 hh:mm:ss.t (tenths), mode 2 dd.mm hh:mm:ss.
QString arch_time_text_tenths(const Tarch_time& t, int mode);
// "dd.mm.yy  hh:mm:ss   -   dd.mm.yy  hh:mm:ss", or only the times with time_only.
QString arch_range_text(std::int64_t from_sec, std::int64_t to_sec, bool time_only);

// Texts of a date-time value: "hh:nn:ss" and "dd.mm.yy".
QString datetime_time_text(double dt);
QString datetime_date_text(double dt);
// Reads "hh:nn:ss" (three items of digits, hours 0..23, minutes and seconds 0..59)
// into seconds since midnight. Anything else: false, `seconds_of_day` untouched.
bool parse_time_text(const QString& text, int& seconds_of_day);

namespace velomark {

// Civil calendar from a day count since 1970-01-01 (proleptic Gregorian).
struct CivilDate {
    std::int64_t year;
    int month; // 1..12
    int day; // 1..31
};
CivilDate civil_from_days(std::int64_t days);
std::int64_t days_from_civil(std::int64_t year, int month, int day);

// Floor division and remainder (remainder has the sign of the divisor).
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b)
{
    return a - floor_div(a, b) * b;
}

inline constexpr std::int64_t kSecondsPerDay = 86400;
inline constexpr double kMsPerDay = 86400000.0;

// A second count since 1970 as whole days and the second of that day (0..86399).
struct DaySecond {
    std::int64_t days;
    int second;
};
constexpr DaySecond split_day(std::int64_t sec)
{
    const std::int64_t days = floor_div(sec, kSecondsPerDay);
    return { days, static_cast<int>(sec - days * kSecondsPerDay) };
}

} // namespace velomark
