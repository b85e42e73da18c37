/*
 * Implements archive time: conversion between day counts and civil dates, the little-endian byte
 * forms of the time and interval records, min/max updates built on arch_time_compare, conversion
 * between Unix seconds and day-based date-time values, and the fixed dd.mm.yy / hh:mm:ss texts.
 * Every text goes through clock_of, which splits a second count with floor division, so times
 * before 1970 still give a valid clock. Of the locale, only the time separator is used.
 */
#include "foundation/arch_time.h"

#include "foundation/app_locale.h"
#include "foundation/le_bytes.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace velomark;

namespace velomark {

// Days since 1970-01-01 → civil date (Gregorian, valid far beyond any 32-bit second).
CivilDate civil_from_days(std::int64_t z)
{
    // Moves the epoch to 0000-03-01 (719468 days before 1970-01-01), so each computed year starts
    // in March and the leap day falls at its end.
    z += 719468;
    // A 400-year era has 146097 days. floor_div keeps the era right for negative counts.
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // The corrections remove the leap days, so dividing by 365 gives the year of the era (0..399).
    // Example: day 0 gives era 4, doe 135080, yoe 369, doy 306, mp 10, and so January 1 of 369 +
    // 1600 + 1 = 1970.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March (0 = March, 10 = January). January and February therefore belong
    // to the next civil year, which the return adds.
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return { yoe + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

std::int64_t days_from_civil(std::int64_t y, int m, int d)
{
    // The inverse of civil_from_days. For (1970, 1, 1): y becomes 1969, giving era 4, mp 10, doy
    // 306 and doe 135080, which returns 0.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = m > 2 ? m - 3 : m + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace velomark

// ---- byte forms ----

void encode_record(const Tarch_time& v, std::uint8_t* out)
{
    le::put_i32(out, v.sec_t);
    le::put_i32(out + 4, v.msec_t);
}
void decode_record(const std::uint8_t* in, Tarch_time& v)
{
    v.sec_t = le::get_i32(in);
    v.msec_t = le::get_i32(in + 4);
}
static_assert(Tarch_time::kBytes == 4 + 4);

void encode_record(const TTime_Interval& v, std::uint8_t* out)
{
    le::put_i32(out, v.time_from);
    le::put_i32(out + 4, v.time_to);
}
void decode_record(const std::uint8_t* in, TTime_Interval& v)
{
    v.time_from = le::get_i32(in);
    v.time_to = le::get_i32(in + 4);
}
static_assert(TTime_Interval::kBytes == 4 + 4);

void encode_record(const TUser_Time_Interval& v, std::uint8_t* out)
{
    encode_record(v.time_interval, out);
    // The change flags follow the 8-byte interval as one byte each, 1 for true. Decoding treats
    // any nonzero byte as true.
    out[8] = v.change_from ? 1 : 0;
    out[9] = v.change_to ? 1 : 0;
}
void decode_record(const std::uint8_t* in, TUser_Time_Interval& v)
{
    decode_record(in, v.time_interval);
    v.change_from = in[8] != 0;
    v.change_to = in[9] != 0;
}
static_assert(TUser_Time_Interval::kBytes == TTime_Interval::kBytes + 2);

void encode_record(const TDT_Interval& v, std::uint8_t* out)
{
    le::put_f64(out, v.time_from);
    le::put_f64(out + 8, v.time_to);
}
void decode_record(const std::uint8_t* in, TDT_Interval& v)
{
    v.time_from = le::get_f64(in);
    v.time_to = le::get_f64(in + 8);
}
static_assert(TDT_Interval::kBytes == 8 + 8);

void encode_record(const TUser_DT_Interval& v, std::uint8_t* out)
{
    encode_record(v.time_interval, out);
    out[16] = v.change_from ? 1 : 0;
    out[17] = v.change_to ? 1 : 0;
}
void decode_record(const std::uint8_t* in, TUser_DT_Interval& v)
{
    decode_record(in, v.time_interval);
    v.change_from = in[16] != 0;
    v.change_to = in[17] != 0;
}
static_assert(TUser_DT_Interval::kBytes == TDT_Interval::kBytes + 2);

// ---- arithmetic ----

std::int32_t arch_time_set(std::int32_t sec, std::int32_t msec, Tarch_time& t)
{
    t.sec_t = sec;
    t.msec_t = msec;
    return sec;
}

void arch_time_keep_min(Tarch_time& t, const Tarch_time& candidate)
{
    // compare returns 0 only when candidate is strictly earlier, so an equal time leaves t alone.
    if (arch_time_compare(candidate, t) == 0)
        t = candidate;
}

bool arch_time_keep_max(const Tarch_time& src, Tarch_time& dst)
{
    // compare(dst, src) is 0 only when dst is earlier. An equal or later dst is kept and the call
    // returns false.
    if (arch_time_compare(dst, src) != 0)
        return false;
    dst = src;
    return true;
}

// ---- conversions ----

namespace {
// The day number of 1970-01-01 on the scale whose day 0 is 1899-12-30.
constexpr double kUnixEpochDay = 25569.0;
} // namespace

double unix_to_datetime(std::int64_t sec)
{
    const DaySecond d = split_day(sec);
    // Days and the second of the day are added separately. sec = -1 gives days -1 and second
    // 86399, so 25568 + 86399/86400.
    return kUnixEpochDay + static_cast<double>(d.days) + static_cast<double>(d.second) / kSecondsPerDay;
}

std::int64_t datetime_to_unix(double dt)
{
    // NaN and infinities give 0.
    if (!std::isfinite(dt))
        return 0;
    const double sec = (dt - kUnixEpochDay) * static_cast<double>(kSecondsPerDay);
    // Values near the int64 range saturate instead of overflowing the cast.
    constexpr double kLimit = 9.2e18;
    if (sec >= kLimit || sec <= -kLimit)
        return sec > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    // A value made from whole seconds (unix_to_datetime) can sit a few units of its last
    // binary place below that second; such noise is not a fraction to truncate away.
    const double whole = std::nearbyint(sec);
    // The tolerance is eight units of the last binary place, scaled by the magnitudes of both dt
    // and the second count.
    const double noise = 8 * std::numeric_limits<double>::epsilon() * (std::fabs(dt) * kSecondsPerDay + std::fabs(sec));
    if (std::fabs(sec - whole) <= noise)
        return static_cast<std::int64_t>(whole);
    // Truncates toward zero, so -0.5 s gives 0, not -1.
    return static_cast<std::int64_t>(sec); // toward zero
}

bool time_interval_in_one_day(const TTime_Interval& interval)
{
    // Integer division toward zero, as everywhere in archive time.
    return interval.time_from / kSecondsPerDay == interval.time_to / kSecondsPerDay;
}

// ---- texts ----

namespace {

struct Clock {
    CivilDate date;
    int hour;
    int minute;
    int second;
};

Clock clock_of(std::int64_t sec)
{
    const DaySecond d = split_day(sec);
    // split_day keeps the second of the day in 0..86399, so the hour, minute and second are never
    // negative.
    return { civil_from_days(d.days), d.second / 3600, d.second / 60 % 60, d.second % 60 };
}

void put2(QString& s, std::int64_t v)
{
    // Only the last two digits are written. floor_mod keeps them in 0..99, so 2024 prints "24" and
    // -1 prints "99".
    v = floor_mod(v, 100);
    s += QLatin1Char(static_cast<char>('0' + v / 10));
    s += QLatin1Char(static_cast<char>('0' + v % 10));
}

QString date_of(const Clock& c, bool with_year)
{
    QString s;
    s.reserve(8);
    put2(s, c.date.day);
    s += QLatin1Char('.');
    put2(s, c.date.month);
    if (with_year) {
        s += QLatin1Char('.');
        put2(s, c.date.year);
    }
    return s;
}

QString time_of(const Clock& c)
{
    const QChar sep = timeSeparator();
    QString s;
    s.reserve(8);
    put2(s, c.hour);
    s += sep;
    put2(s, c.minute);
    s += sep;
    put2(s, c.second);
    return s;
}

QString three_digits(std::int32_t v)
{
    // Values outside 0..999 are printed unpadded, as "1000" or "-5". 7 becomes "007".
    if (v < 0 || v > 999)
        return QString::number(v);
    return QString::number(v).rightJustified(3, QLatin1Char('0'));
}

} // namespace

QString arch_date_text(const Tarch_time& t)
{
    return date_of(clock_of(t.sec_t), true);
}

QString arch_time_text(const Tarch_time& t, bool with_ms)
{
    QString s = time_of(clock_of(t.sec_t));
    if (with_ms)
        s += QLatin1Char('.') + three_digits(t.msec_t);
    return s;
}

QString arch_time_text_tenths(const Tarch_time& t, int mode)
{
    const Clock c = clock_of(t.sec_t);
    // Tenths come from integer division, so 987 ms shows ".9". Modes other than 1 and 2 give the
    // bare time.
    if (mode == 1)
        return time_of(c) + QLatin1Char('.') + QString::number(t.msec_t / 100);
    if (mode == 2)
        return date_of(c, false) + QLatin1Char(' ') + time_of(c);
    return time_of(c);
}

QString arch_range_text(std::int64_t from_sec, std::int64_t to_sec, bool time_only)
{
    const Clock a = clock_of(from_sec);
    const Clock b = clock_of(to_sec);
    const QString dash = QStringLiteral("   -   ");
    if (time_only)
        return time_of(a) + dash + time_of(b);
    return date_of(a, true) + QStringLiteral("  ") + time_of(a) + dash + date_of(b, true) + QStringLiteral("  ")
        + time_of(b);
}

namespace {

// A date-time value as whole seconds since 1970 (rounded to the second after the millisecond).
std::int64_t seconds_of(double dt)
{
    if (!std::isfinite(dt))
        return 0;
    // Rounding to the millisecond first lets a value a hair below a second boundary land on it.
    // The floor then sends times before 1970 to the earlier second. Out-of-range values give 0.
    const double ms = std::round((dt - kUnixEpochDay) * kMsPerDay);
    if (ms >= 9.2e18 || ms <= -9.2e18)
        return 0;
    return floor_div(static_cast<std::int64_t>(ms), 1000);
}

} // namespace

QString datetime_time_text(double dt)
{
    return time_of(clock_of(seconds_of(dt)));
}

QString datetime_date_text(double dt)
{
    return date_of(clock_of(seconds_of(dt)), true);
}

bool parse_time_text(const QString& text, int& seconds_of_day)
{
    const QStringList items = text.split(timeSeparator());
    // Exactly three items are required, each of one to six ASCII digits. Six digits keep n well
    // inside int before the range check.
    if (items.size() != 3)
        return false;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        const QString& item = items[i];
        if (item.isEmpty() || item.size() > 6)
            return false;
        int n = 0;
        for (QChar c : item) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            n = n * 10 + (c.unicode() - '0');
        }
        v[i] = n;
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59)
        return false;
    // Example: "12:30:05" gives 43200 + 1800 + 5 = 45005.
    seconds_of_day = v[0] * 3600 + v[1] * 60 + v[2];
    return true;
}
