// The trend history: newest first, bounded, shortened keeping the newest values; and
// the test-signal generator's steps.

#include "live/signal_test.h"
#include "live/trend_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Every record gets the same DateTime and an ErrorMark of 0, so only Value tells records apart.
TTrendValue value(float v)
{
    return TTrendValue { v, 46000.5, 0 };
}

// The values of one trend, newest first, as the buffer gives them back.
std::vector<float> stored(const TTrendCyclicBuff& b, int trend)
{
    // Index 0 is the newest value, up to gCount - 1, the oldest still kept.
    std::vector<float> out;
    for (int i = 0; i < b.gCount(trend); ++i)
        out.push_back(b.GetValueByIndex(trend, i).Value);
    return out;
}

} // namespace

TEST(TrendBuffer, AddKeepsTheNewestFirstAndDropsTheOldestWhenFull)
{
    struct Case {
        int length;
        std::vector<float> added; // in arrival order
        std::vector<float> expected; // newest first
    };
    // Once more values arrive than the length allows, the oldest go first. Length 4 with 11 values
    // keeps 11, 10, 9, 8. Zero values give an empty trend.
    const Case cases[] = {
        { 5, {}, {} },
        { 5, { 1 }, { 1 } },
        { 5, { 1, 2, 3 }, { 3, 2, 1 } },
        { 3, { 1, 2, 3 }, { 3, 2, 1 } },
        { 3, { 1, 2, 3, 4, 5 }, { 5, 4, 3 } },
        { 1, { 7, 8, 9 }, { 9 } },
        { 4, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, { 11, 10, 9, 8 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << c.length << ", " << c.added.size() << " added");
        // The buffer has two trends; values go to trend 1 only, so trend 0 must stay empty.
        TTrendCyclicBuff b(2, c.length);
        for (float v : c.added)
            ASSERT_TRUE(b.Add(1, value(v)));
        EXPECT_EQ(stored(b, 1), c.expected);
        EXPECT_EQ(b.gCount(0), 0) << "another trend stays empty";
    }
}

TEST(TrendBuffer, ARecordComesBackWhole)
{
    TTrendCyclicBuff b(1, 4);
    // An ErrorMark of 1 is stored and returned as given, not only set for reads outside the data.
    b.Add(0, TTrendValue { 2.5f, 46001.25, 1 });
    const TTrendValue v = b.GetValueByIndex(0, 0);
    EXPECT_EQ(v.Value, 2.5f);
    EXPECT_EQ(v.DateTime, 46001.25);
    EXPECT_EQ(v.ErrorMark, 1);
}

TEST(TrendBuffer, OutsideTheStoredValuesIsAnErroneousNonNumber)
{
    TTrendCyclicBuff b(2, 4);
    b.Add(0, value(1));
    // Add returns false for a trend number outside 0 to count - 1.
    EXPECT_FALSE(b.Add(2, value(1))) << "no third trend";
    EXPECT_FALSE(b.Add(-1, value(1)));
    const struct {
        int trend, index;
    } outside[] = { { 0, 1 }, { 0, -1 }, { 1, 0 }, { 2, 0 }, { -1, 0 }, { 0, 4 } };
    for (const auto& o : outside) {
        SCOPED_TRACE(::testing::Message() << "trend " << o.trend << " index " << o.index);
        const TTrendValue v = b.GetValueByIndex(o.trend, o.index);
        EXPECT_TRUE(std::isnan(v.Value));
        EXPECT_EQ(v.ErrorMark, 1);
    }
}

TEST(TrendBuffer, ChangeLengthKeepsTheNewestValues)
{
    struct Case {
        int length;
        int added; // values 1..added
        int newLength;
        std::vector<float> expected;
        std::vector<float> afterOneMore; // then 100 is added
    };
    // Shrinking keeps the newest values: 8 values cut to 3 leave 8, 7, 6. Growing from 4 to 6
    // keeps the four stored values and makes room, so adding 100 drops nothing. At an unchanged
    // length 4, adding 100 drops 6.
    const Case cases[] = {
        { 10, 8, 3, { 8, 7, 6 }, { 100, 8, 7 } },
        { 10, 2, 3, { 2, 1 }, { 100, 2, 1 } },
        { 4, 9, 6, { 9, 8, 7, 6 }, { 100, 9, 8, 7, 6 } },
        { 4, 9, 4, { 9, 8, 7, 6 }, { 100, 9, 8, 7 } },
        { 5, 7, 1, { 7 }, { 100 } },
        { 5, 0, 2, {}, { 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.added << " values in " << c.length << " -> " << c.newLength);
        // Trend 2 gets the negated values and trend 1 none, to show ChangeLength cuts every trend
        // alike.
        TTrendCyclicBuff b(3, c.length);
        for (int i = 1; i <= c.added; ++i) {
            b.Add(0, value(float(i)));
            b.Add(2, value(float(-i)));
        }
        b.ChangeLength(c.newLength);
        EXPECT_EQ(b.gMaxLength(), c.newLength);
        EXPECT_EQ(stored(b, 0), c.expected);
        std::vector<float> negated;
        for (float v : c.expected)
            negated.push_back(-v);
        EXPECT_EQ(stored(b, 2), negated) << "every trend is cut the same way";
        b.Add(0, value(100));
        EXPECT_EQ(stored(b, 0), c.afterOneMore);
    }
}

TEST(TrendBuffer, ClearBuffForgetsEverything)
{
    TTrendCyclicBuff b(2, 3);
    for (int i = 0; i < 5; ++i) {
        b.Add(0, value(float(i)));
        b.Add(1, value(float(i)));
    }
    // gAddedCount counts every Add, including the two values later dropped by the length of 3.
    EXPECT_EQ(b.gAddedCount(0), 5u) << "dropped values count too";
    b.ClearBuff();
    EXPECT_EQ(b.gAddedCount(0), 0u);
    EXPECT_EQ(b.gCount(0), 0);
    EXPECT_EQ(b.gCount(1), 0);
    // After clearing, the trend fills from empty again.
    b.Add(1, value(42));
    EXPECT_EQ(stored(b, 1), std::vector<float> { 42 });
}

TEST(SignalTest, StepsOneDegreeAndWrapsAfter360)
{
    // Sine and cosine of whole degrees, x 100 (from tables).
    struct Case {
        int steps;
        int counter;
        double sin, cos;
    };
    const Case cases[] = {
        { 1, 1, 1.7452406, 99.9847695 },
        { 30, 30, 50.0, 86.6025404 },
        { 90, 90, 100.0, 0.0 },
        { 180, 180, 0.0, -100.0 },
        { 270, 270, -100.0, 0.0 },
        { 360, 360, 0.0, 100.0 },
        { 361, 0, 0.0, 100.0 },
        { 362, 1, 1.7452406, 99.9847695 },
    };
    // The counter runs from 0 up to 360 and then wraps, so step 361 gives 0 and step 362 gives 1.
    // Sine and cosine follow the counter in degrees, times 100. FAfterNewValue fires once per
    // Step, the wrapping step included.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.steps << " steps");
        TSignalTest s;
        int raised = 0;
        s.FAfterNewValue = [&](TSignalTest* sender) {
            EXPECT_EQ(sender, &s);
            ++raised;
        };
        for (int i = 0; i < c.steps; ++i)
            s.Step();
        EXPECT_EQ(raised, c.steps);
        EXPECT_EQ(s.GetCount(), c.counter);
        EXPECT_NEAR(s.GetSin(), c.sin, 1e-6);
        EXPECT_NEAR(s.GetCos(), c.cos, 1e-6);
    }
}

TEST(SignalTest, StartsAndStopsItsTimer)
{
    TSignalTest s;
    // The default interval is 100, and a new generator is not running until Start.
    EXPECT_EQ(s.gInterval(), 100);
    EXPECT_FALSE(s.Running());
    s.Start();
    EXPECT_TRUE(s.Running());
    s.Stop();
    EXPECT_FALSE(s.Running());
}
