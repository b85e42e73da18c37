// The value-sequence tester: counting repeats and jumps, and its report file.

#include "device/check_loop_values.h"

#include "support/print_qstring.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// delays lists (jump, count) pairs for the jump counters; maxDelay counts the jumps those counters
// do not cover, such as 12, or a fall to a value other than the minimum.
struct SequenceCase {
    const char* name;
    std::vector<std::int32_t> values;
    std::int32_t doubles;
    std::vector<std::pair<int, std::int32_t>> delays; // (jump, count)
    std::int32_t maxDelay;
};

TEST(CheckLoopValues, CountsRepeatsAndJumps)
{
    // Tracing the first case, 0, 1, 2, 4, 4, 5, 0, 1: 2→4 is a jump of 2, 4→4 is a repeat, and 5→0
    // returns to the minimum 0, which is no error. That gives one repeat, one jump of 2 and an
    // errorCount of 2.
    const SequenceCase cases[] = {
        { "repeat, jump of 2, wrap", { 0, 1, 2, 4, 4, 5, 0, 1 }, 1, { { 2, 1 } }, 0 },
        { "first value after creation", { 7, 8, 9 }, 0, {}, 0 },
        { "back to a value that is not the minimum", { 9, 10, 3, 4 }, 0, {}, 1 },
        { "jumps of 11 and 12", { 0, 11, 23 }, 0, { { 11, 1 } }, 1 },
        { "every jump 2..11 once", { 0, 2, 5, 9, 14, 20, 27, 35, 44, 54, 65 }, 0,
            { { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 }, { 8, 1 }, { 9, 1 }, { 10, 1 }, { 11, 1 } },
            0 },
        { "wrap from anywhere to the minimum", { 3600, 0, 1, 2, 0, 0 }, 0, {}, 0 },
        { "extreme values do not overflow the jump",
            { std::numeric_limits<std::int32_t>::min() + 1, 5, std::numeric_limits<std::int32_t>::max() }, 0, {}, 2 },
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TempHome for each case, because t writes its report file into the home folder
        // when it is destroyed.
        velomark::test::TempHome home;
        TCheck_loop_values t(0, 3601, 1, QStringLiteral("value_test.txt"));
        for (std::int32_t v : c.values)
            t.Check_step(v);
        EXPECT_EQ(t.counters().num_count, std::int32_t(c.values.size()));
        EXPECT_EQ(t.counters().double_value, c.doubles);
        std::array<std::int32_t, 10> delays {};
        // errorCount is expected to be the sum of repeats, all jump counters and max_delay.
        std::int32_t sum = c.doubles + c.maxDelay;
        for (auto [jump, count] : c.delays) {
            // jump - 2 maps a jump of 2 to slot 0 and a jump of 11 to slot 9.
            delays[std::size_t(jump - 2)] = count;
            sum += count;
        }
        EXPECT_EQ(t.counters().delay_arr, delays);
        EXPECT_EQ(t.counters().max_delay, c.maxDelay);
        EXPECT_EQ(t.errorCount(), sum);
    }
}

TEST(CheckLoopValues, StepOfOneIsNeverCountedWithAnotherStep)
{
    velomark::test::TempHome home;
    TCheck_loop_values t(0, 100, 5, QStringLiteral("value_test.txt"));
    for (std::int32_t v : { 0, 5, 6, 11, 13 }) // +5, +1 (not counted), +5, +2
        t.Check_step(v);
    // The +2 lands in slot 0, the jump-of-2 counter, even though the expected step is 5.
    EXPECT_EQ(t.counters().delay_arr[0], 1);
    EXPECT_EQ(t.errorCount(), 1);
}

TEST(CheckLoopValues, ReportFileInTheHomeFolderWhenDestroyed)
{
    // Both objects below write value_test.txt into the same home; each file is read only after its
    // object's destructor has run.
    velomark::test::TempHome home;
    {
        TCheck_loop_values clean(0, 3601, 1, QStringLiteral("value_test.txt"));
        for (std::int32_t v : { 0, 1, 2, 3 })
            clean.Check_step(v);
        // reportText takes the time stamp as given, so the expected bytes can be spelled out in
        // full.
        EXPECT_EQ(clean.reportText(QStringLiteral("12:00:00.000")),
            QByteArray("12:00:00.000  << TEST RESULTS: >>  \r\n"
                       "Count of numbers: 4\r\n"
                       "ERRORS:\r\n"
                       "Count of double value: 0\r\n"
                       "Count of max deley: 0\r\n"
                       "Error_count: 0\r\n"));
    }
    const QByteArray clean = velomark::test::readFile(home.file(QStringLiteral("value_test.txt")));
    EXPECT_TRUE(clean.contains("  << TEST RESULTS: >>  \r\nCount of numbers: 4\r\n")) << clean.toStdString();
    EXPECT_EQ(clean.indexOf("  << TEST"), 12); // "hh:mm:ss.zzz" in front

    {
        TCheck_loop_values faulty(0, 3601, 1, QStringLiteral("value_test.txt"));
        // 1→1 is a repeat, 1→4 and 5→8 are jumps of 3, 8→30 is a jump of 22 beyond the counters,
        // and 30→0 is a wrap: 1 + 2 + 1 = 4 errors. Only the non-zero jump counter appears in the
        // report.
        for (std::int32_t v : { 0, 1, 1, 4, 5, 8, 30, 0 })
            faulty.Check_step(v);
    }
    const QByteArray report = velomark::test::readFile(home.file(QStringLiteral("value_test.txt")));
    // Only the tail is checked, so the test holds whether or not the first report stays ahead of
    // it in the file.
    EXPECT_TRUE(report.endsWith("Count of numbers: 8\r\n"
                                "ERRORS:\r\n"
                                "Count of double value: 1\r\n"
                                "Count of delay_3: 2\r\n"
                                "Count of max deley: 1\r\n"
                                "Error_count: 4\r\n"))
        << report.toStdString();
}

TEST(CheckLoopValues, ChannelValueTimesTenRoundedToEven)
{
    struct Case {
        double value;
        bool ok;
        std::int32_t expected;
    };
    // Values are multiplied by ten and rounded half to even; NaN, infinity and the
    // failed-measurement marker are refused.
    const Case cases[] = {
        { 0.0, true, 0 },
        { 1.5, true, 15 },
        { 0.25, true, 2 }, // 2.5 → 2
        { 0.35, true, 4 }, // 3.5 → 4 (0.35 * 10 is 3.5 in binary arithmetic)
        { -0.15, true, -2 },
        { 360.1, true, 3601 },
        { -1000000000.0, false, 0 }, // the failed-measurement marker has no place in a 32-bit sequence
        { std::nan(""), false, 0 },
        { std::numeric_limits<double>::infinity(), false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // v is checked only when the conversion succeeds, so its value after a refusal is not
        // pinned down.
        std::int32_t v = 12345;
        EXPECT_EQ(loopValueFromChannel(c.value, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.expected);
        }
    }
}

} // namespace
