/*
 * Checks the archive time helpers on second-plus-millisecond times: ordering, keeping extremes,
 * differences, shifts and shift periods, and conversion to and from day-count date values. It also
 * checks day grouping, the little-endian layouts of the interval records, and the date and time
 * texts and time parser under the Russian locale. The text tests use a fixture that sets ru_RU
 * before each test and sets an empty locale name after it.
 */
#include "foundation/app_locale.h"
#include "foundation/arch_time.h"

#include "support/print_qstring.h"

#include <gtest/gtest.h>

#include <array>

using namespace velomark;

namespace {

class ArchTimeTexts : public ::testing::Test {
protected:
    void SetUp() override { setAppLocale(QStringLiteral("ru_RU")); }
    void TearDown() override { setAppLocale({}); }
};

constexpr std::int32_t k2024_03_15_10_20_30 = 1710498030; // 15.03.2024 10:20:30

} // namespace

TEST(ArchTime, CompareAndEqualOrderBySecondThenMillisecond)
{
    // Compare codes in the cases: 0 when a is earlier, 1 when later, 2 when equal; seconds decide
    // first and milliseconds only break ties, so {9,999} is before {10,0}.
    struct Case {
        Tarch_time a, b;
        int compare;
    };
    const Case cases[] = {
        { { 10, 5 }, { 10, 5 }, 2 },
        { { 9, 999 }, { 10, 0 }, 0 },
        { { 10, 0 }, { 9, 999 }, 1 },
        { { 10, 4 }, { 10, 5 }, 0 },
        { { 10, 6 }, { 10, 5 }, 1 },
        { { -1, 0 }, { 0, 0 }, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(arch_time_compare(c.a, c.b), c.compare) << c.a.sec_t << "." << c.a.msec_t;
        EXPECT_EQ(arch_time_equal(c.a, c.b), c.compare == 2);
    }
}

TEST(ArchTime, SetReturnsSecondsAndKeepExtremesMoveOnlyOutward)
{
    Tarch_time t;
    // arch_time_set stores both parts and returns the seconds it stored.
    EXPECT_EQ(arch_time_set(77, 250, t), 77);
    EXPECT_EQ(t, (Tarch_time { 77, 250 }));

    // Starting from arch_time_latest, keep_min lowers the time only for an earlier one: {100,5} is
    // taken, {100,7} is later and ignored, {99,999} wins.
    Tarch_time min = arch_time_latest();
    arch_time_keep_min(min, { 100, 5 });
    arch_time_keep_min(min, { 100, 7 });
    arch_time_keep_min(min, { 99, 999 });
    EXPECT_EQ(min, (Tarch_time { 99, 999 }));

    Tarch_time max { -1, 0 };
    // keep_max returns true only when it moved the stored maximum; an equal or earlier time
    // returns false and leaves it.
    EXPECT_TRUE(arch_time_keep_max({ 5, 1 }, max));
    EXPECT_FALSE(arch_time_keep_max({ 5, 1 }, max)); // equal: no change
    EXPECT_FALSE(arch_time_keep_max({ 4, 999 }, max));
    EXPECT_EQ(max, (Tarch_time { 5, 1 }));

    Tarch_time dst { 10, 0 };
    // The flag chooses the direction: true keeps the later time, false the earlier, and each call
    // reports whether dst changed.
    EXPECT_TRUE(arch_time_keep_extreme({ 10, 1 }, dst, true));
    EXPECT_FALSE(arch_time_keep_extreme({ 9, 0 }, dst, true));
    EXPECT_TRUE(arch_time_keep_extreme({ 9, 0 }, dst, false));
    EXPECT_FALSE(arch_time_keep_extreme({ 9, 0 }, dst, false));
    EXPECT_EQ(dst, (Tarch_time { 9, 0 }));
}

TEST(ArchTime, DiffIsTotalDifferenceWithThirtyTwoBitWrap)
{
    // The result is the second time minus the first in milliseconds: 1002100 − 1000200 = 1900.
    EXPECT_EQ(arch_time_diff_ms({ 1000, 200 }, { 1002, 100 }), 1900);
    EXPECT_EQ(arch_time_diff_ms({ 1002, 100 }, { 1000, 200 }), -1900);
    // Far in the 32-bit seconds range the totals overflow 32 bits, the span stays exact.
    EXPECT_EQ(arch_time_diff_ms({ 2000000000, 999 }, { 2000000010, 1 }), 9002);
    // Negative seconds count the same way: 5000 − (−5000) = 10000 ms.
    EXPECT_EQ(arch_time_diff_ms({ -5, 0 }, { 5, 0 }), 10000);
    // Beyond 2^31 ms the result wraps: (2^31 + 1000) ms reads as -(2^31) + 1000.
    EXPECT_EQ(arch_time_diff_ms({ 0, 0 }, { 2147484, 648 }), -2147483648 + 1000);
}

TEST(ArchTime, ShiftCarriesByFloorDivision)
{
    struct Case {
        bool backward;
        std::int64_t ms;
        Tarch_time from, to;
    };
    // Backward 1500 from {1000,200}: 1000200 − 1500 = 998700 ms, so {998,700}. Floor division
    // keeps milliseconds in 0..999, so 1 ms back from {0,0} gives {-1,999}.
    const Case cases[] = {
        { true, 1500, { 1000, 200 }, { 998, 700 } }, { false, 1500, { 1000, 700 }, { 1002, 200 } },
        { true, 200, { 1000, 200 }, { 1000, 0 } }, { true, 201, { 1000, 200 }, { 999, 999 } },
        { true, 1000, { 0, 0 }, { -1, 0 } }, { true, 1, { 0, 0 }, { -1, 999 } }, { false, 0, { 5, 5 }, { 5, 5 } },
        { false, -300, { 10, 100 }, { 9, 800 } }, // a negative step still leaves 0..999
        { false, 5000000000LL, { 0, 0 }, { 5000000, 0 } }, // no 32-bit overflow in the carry
    };
    for (const Case& c : cases) {
        Tarch_time t = c.from;
        EXPECT_TRUE(arch_time_shift(c.backward, c.ms, t));
        EXPECT_EQ(t, c.to) << c.backward << " " << c.ms;
    }
}

TEST(ArchTime, ShiftPeriodOnlyWithinItsRange)
{
    // The step must lie in 100..300000 ms: 99, 300001, 0 and -100 are refused and t is left as it
    // was.
    for (std::int64_t ms : { 99LL, 300001LL, 0LL, -100LL }) {
        Tarch_time t { 50, 500 };
        EXPECT_FALSE(arch_time_shift_period(false, ms, t)) << ms;
        EXPECT_EQ(t, (Tarch_time { 50, 500 }));
    }
    Tarch_time t { 50, 500 };
    EXPECT_TRUE(arch_time_shift_period(false, 100, t));
    EXPECT_EQ(t, (Tarch_time { 50, 600 }));
    EXPECT_TRUE(arch_time_shift_period(true, 300000, t));
    // 300000 ms backward is 300 s, and 50 − 300 = −250, with the milliseconds unchanged.
    EXPECT_EQ(t, (Tarch_time { -250, 600 }));
}

TEST(ArchTime, DateTimeConversionsRoundTripWithoutLosingSeconds)
{
    // Date values count days with 25569 at the Unix epoch, and a half day is 0.5: 86400 + 43200 s
    // gives 25570.5.
    EXPECT_DOUBLE_EQ(unix_to_datetime(0), 25569.0);
    EXPECT_DOUBLE_EQ(unix_to_datetime(86400 + 43200), 25570.5);
    EXPECT_DOUBLE_EQ(unix_to_datetime(-86400), 25568.0);
    EXPECT_EQ(datetime_to_unix(25569.0), 0);
    EXPECT_EQ(datetime_to_unix(25570.5), 86400 + 43200);
    EXPECT_EQ(datetime_to_unix(25568.5), -43200);
    EXPECT_EQ(datetime_to_unix(25568.9999999), 0); // toward zero: less than a second before 1970
    EXPECT_EQ(datetime_to_unix(25569.0 + 1.9996 / 86400), 1); // a fraction is cut, not rounded
    EXPECT_EQ(datetime_to_unix(25569.0 - 1.9996 / 86400), -1);
    EXPECT_EQ(datetime_to_unix(25569.0 + 59.999 / 86400), 59);
    // Every second of a day survives the trip through the binary fraction.
    for (std::int64_t s = k2024_03_15_10_20_30 - 86400; s <= k2024_03_15_10_20_30; s += 7)
        ASSERT_EQ(datetime_to_unix(unix_to_datetime(s)), s) << s;
    // The 32-bit limits, and 4102444799, which lies past them, also survive the round trip
    // exactly.
    for (std::int64_t s : { std::int64_t { -1 }, std::int64_t { -86399 }, std::int64_t { -2147483647 } - 1,
             std::int64_t { 2147483647 }, std::int64_t { 4102444799 } })
        EXPECT_EQ(datetime_to_unix(unix_to_datetime(s)), s) << s;
}

TEST(ArchTime, IntervalWithinOneDay)
{
    // Both ends must share the day number sec / 86400: 0 and 86399 do, while 86400 starts day 1.
    EXPECT_TRUE(time_interval_in_one_day({ 0, 86399 }));
    EXPECT_FALSE(time_interval_in_one_day({ 0, 86400 }));
    EXPECT_TRUE(time_interval_in_one_day({ 86400, 86400 * 2 - 1 }));
    // Day numbers are divisions toward zero: before 1970 they differ from the calendar.
    EXPECT_TRUE(time_interval_in_one_day({ -1, 1 }));
    EXPECT_TRUE(time_interval_in_one_day({ -86399, 86399 }));
    // −86400 / 86400 is −1 but −1 / 86400 is 0, so this pair spans two day numbers.
    EXPECT_FALSE(time_interval_in_one_day({ -86400, -1 }));
}

TEST(ArchTime, RecordsHaveTheirLittleEndianLayout)
{
    // TUser_Time_Interval takes 10 bytes: two 32-bit integers low byte first, then one byte for
    // each flag.
    std::array<std::uint8_t, TUser_Time_Interval::kBytes> b {};
    const TUser_Time_Interval v { { 0x01020304, -2 }, true, false };
    encode_record(v, b.data());
    const std::array<std::uint8_t, 10> expected = { 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0 };
    EXPECT_EQ(b, expected);
    TUser_Time_Interval back;
    decode_record(b.data(), back);
    EXPECT_EQ(back, v);

    // TUser_DT_Interval holds two doubles and two flags; byte 17 is the second flag, so the
    // doubles take the first sixteen bytes, little-endian.
    std::array<std::uint8_t, TUser_DT_Interval::kBytes> d {};
    const TUser_DT_Interval dv { { 25569.5, 1.0 }, false, true };
    encode_record(dv, d.data());
    EXPECT_EQ(d[6], 0xD8); // 25569.5 = 0x40D8F86000000000
    EXPECT_EQ(d[7], 0x40);
    EXPECT_EQ(d[17], 1);
    TUser_DT_Interval dback;
    decode_record(d.data(), dback);
    EXPECT_EQ(dback, dv);
}

TEST_F(ArchTimeTexts, DateAndTimeTexts)
{
    const Tarch_time t { k2024_03_15_10_20_30, 50 };
    // Under ru_RU dates read dd.mm.yy and times hh:mm:ss, with .zzz milliseconds only when asked
    // for.
    EXPECT_EQ(arch_date_text(t), QStringLiteral("15.03.24"));
    EXPECT_EQ(arch_date_text({ 0, 0 }), QStringLiteral("01.01.70"));
    EXPECT_EQ(arch_time_text({ 0, 0 }, false), QStringLiteral("00:00:00"));
    EXPECT_EQ(arch_time_text(t, false), QStringLiteral("10:20:30"));
    EXPECT_EQ(arch_time_text(t, true), QStringLiteral("10:20:30.050"));
    EXPECT_EQ(arch_time_text({ k2024_03_15_10_20_30, 0 }, true), QStringLiteral("10:20:30.000"));
    // The mode picks the tail: 1 adds tenths, cutting 950 to 9; 0 drops them; 2 puts the day and
    // month in front.
    EXPECT_EQ(arch_time_text_tenths({ k2024_03_15_10_20_30, 950 }, 1), QStringLiteral("10:20:30.9"));
    EXPECT_EQ(arch_time_text_tenths({ k2024_03_15_10_20_30, 0 }, 1), QStringLiteral("10:20:30.0"));
    EXPECT_EQ(arch_time_text_tenths({ k2024_03_15_10_20_30, 950 }, 0), QStringLiteral("10:20:30"));
    EXPECT_EQ(arch_time_text_tenths({ k2024_03_15_10_20_30, 950 }, 2), QStringLiteral("15.03 10:20:30"));
    // Second −1 is the last second of 1969, on both the date and the time side.
    EXPECT_EQ(arch_date_text({ -1, 0 }), QStringLiteral("31.12.69"));
    EXPECT_EQ(arch_time_text({ -1, 0 }, false), QStringLiteral("23:59:59"));
}

TEST_F(ArchTimeTexts, RangeTextHasThreeBlanksAroundTheDash)
{
    // The full form joins each date and time with two blanks; with true only the times are shown.
    EXPECT_EQ(arch_range_text(k2024_03_15_10_20_30, k2024_03_15_10_20_30 + 86400 + 5, false),
        QStringLiteral("15.03.24  10:20:30   -   16.03.24  10:20:35"));
    EXPECT_EQ(arch_range_text(k2024_03_15_10_20_30, k2024_03_15_10_20_30 + 5, true),
        QStringLiteral("10:20:30   -   10:20:35"));
}

TEST_F(ArchTimeTexts, DateTimeValueTextsAndTimeParser)
{
    const double dt = unix_to_datetime(k2024_03_15_10_20_30);
    EXPECT_EQ(datetime_time_text(dt), QStringLiteral("10:20:30"));
    EXPECT_EQ(datetime_date_text(dt), QStringLiteral("15.03.24"));

    struct Case {
        const char* text;
        bool ok;
        int seconds;
    };
    // Three fields with hours 0..23 and minutes and seconds 0..59 are accepted; wrong field
    // counts, empty fields, signs, letters, spaces and out-of-range parts are refused.
    const Case cases[] = {
        { "00:00:00", true, 0 },
        { "23:59:59", true, 86399 },
        { "10:20:30", true, 37230 },
        { "24:00:00", false, 0 },
        { "12:60:00", false, 0 },
        { "12:00:60", false, 0 },
        { "12:00", false, 0 },
        { "12:00:00:00", false, 0 },
        { "1a:00:00", false, 0 },
        { "12::00", false, 0 },
        { "", false, 0 },
        { "-1:00:00", false, 0 },
        { "12:00:0 ", false, 0 },
        { "+1:00:00", false, 0 },
    };
    for (const Case& c : cases) {
        // −7 marks an untouched output: a failed parse must leave it as it was.
        int out = -7;
        EXPECT_EQ(parse_time_text(QString::fromLatin1(c.text), out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.seconds : -7) << c.text;
    }
}
