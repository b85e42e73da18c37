// View builds over small archives: the main channel, the grid, interpolation, gaps,
// failed measurements, still-open segments, the border states and the cursor. The
// expected lines are worked out by hand from the recorded samples.

#include "test_view_support.h"

using namespace velomark::test;
using namespace velomark::test::view;
using velomark::sim::kFailedSample;

namespace {

// ch1 every 1000 ms (values 10..50), ch2 every 500 ms (values 1..9), one decimal stored.
QString twoPeriods(const TempHome& home)
{
    return writeArchive(home, QStringLiteral("two_periods.rad"),
        { seg(1, 1000, 0, 1000, ramp(5, 100, 100)), seg(2, 1000, 0, 500, ramp(9, 10, 10)) }, 1);
}

const std::vector<Line> kTwoPeriodsLines = {
    L(1000, 0, { 10, 1 }),
    L(1000, 500, { 15, 2 }),
    L(1001, 0, { 20, 3 }),
    L(1001, 500, { 25, 4 }),
    L(1002, 0, { 30, 5 }),
    L(1002, 500, { 35, 6 }),
    L(1003, 0, { 40, 7 }),
    L(1003, 500, { 45, 8 }),
    L(1004, 0, { 50, 9 }),
};

} // namespace

TEST(ViewBuild, FasterChannelLeadsAndSlowerOneIsInterpolated)
{
    TempHome home;
    auto view = openView(twoPeriods(home), { 1, 2 });
    const Built b = build(*view);
    EXPECT_EQ(b.lines, kTwoPeriodsLines);
    EXPECT_EQ(b.rec_count, 9);
    EXPECT_EQ(b.cursor_id, 8); // the archive's finish
    EXPECT_EQ(b.main_chan, 2);
    EXPECT_EQ(b.main_period, 500);
    EXPECT_EQ(b.border, F_CURRENT);
    EXPECT_EQ(view->gTimeFormat(), tf_LONG);
    EXPECT_EQ(view->gStart_time(), (Tarch_time { 1004, 0 }));
}

TEST(ViewBuild, ColumnsFollowTheTaskOrder)
{
    TempHome home;
    auto view = openView(twoPeriods(home), { 2, 1 });
    const Built b = build(*view);
    ASSERT_EQ(b.lines.size(), kTwoPeriodsLines.size());
    for (std::size_t i = 0; i < b.lines.size(); ++i) {
        EXPECT_EQ(b.lines[i].values[0], kTwoPeriodsLines[i].values[1]) << i;
        EXPECT_EQ(b.lines[i].values[1], kTwoPeriodsLines[i].values[0]) << i;
    }
    EXPECT_EQ(b.main_chan, 2);
}

TEST(ViewBuild, SamplesOffTheGridSnapLaterAndAreInterpolated)
{
    TempHome home;
    const QString path = writeArchive(home, QStringLiteral("snap.rad"),
        { seg(1, 2000, 0, 1000, ramp(5, 0, 10)), seg(2, 2000, 300, 1000, ramp(5, 100, 10)) });
    auto view = openView(path, { 1, 2 });
    const Built b = build(*view);
    // ch2 has no sample before 2000.300, so its first cell is empty; later cells lie
    // 700 ms after a ch2 sample: 100 + 10 * 0.7 = 107 and so on.
    // After ch1's last sample ch2 still holds 2004.300, read ahead and snapped to 2005:
    // one more line, with no sample of either channel on it.
    const std::vector<Line> expected = { L(2000, 0, { 0, G }), L(2001, 0, { 10, 107 }), L(2002, 0, { 20, 117 }),
        L(2003, 0, { 30, 127 }), L(2004, 0, { 40, 137 }), L(2005, 0, { G, G }) };
    EXPECT_EQ(b.lines, expected);
    EXPECT_EQ(b.cursor_id, 4);
    EXPECT_EQ(b.main_chan, 1);
    EXPECT_EQ(b.main_period, 1000);
    EXPECT_EQ(view->gTimeFormat(), tf_SHORT);
}

TEST(ViewBuild, GapInASlowChannelHoldsGapMarkersAndFailedSamplesPassThrough)
{
    TempHome home;
    std::vector<std::int32_t> fast = ramp(16);
    fast[3] = kFailedSample;
    const QString path = writeArchive(home, QStringLiteral("gap.rad"),
        { seg(1, 3000, 0, 500, fast), seg(2, 3000, 0, 1000, { 10, 20, 30 }), seg(2, 3005, 0, 1000, { 60, 70, 80 }) });
    auto view = openView(path, { 1, 2 });
    const Built b = build(*view, Tarch_time { 3000, 0 });
    const std::vector<Line> expected = {
        L(3000, 0, { 0, 10 }),
        L(3000, 500, { 1, 15 }),
        L(3001, 0, { 2, 20 }),
        L(3001, 500, { NaNv, 25 }),
        L(3002, 0, { 4, 30 }),
        L(3002, 500, { 5, G }),
        L(3003, 0, { 6, G }),
        L(3003, 500, { 7, G }),
        L(3004, 0, { 8, G }),
        L(3004, 500, { 9, G }),
        L(3005, 0, { 10, 60 }),
        L(3005, 500, { 11, 65 }),
        L(3006, 0, { 12, 70 }),
        L(3006, 500, { 13, 75 }),
        L(3007, 0, { 14, 80 }),
        L(3007, 500, { 15, G }),
    };
    EXPECT_EQ(b.lines, expected);
    EXPECT_EQ(b.cursor_id, 0);
    EXPECT_EQ(b.main_chan, 1);
    EXPECT_EQ(b.border, F_BEGIN); // the start lies at the first segment
}

TEST(ViewBuild, StillOpenSegmentContributesNothing)
{
    // The open segment counts no samples: neither its stored samples nor a missing
    // blob may show up as a line.
    for (const std::vector<std::int32_t>& openSamples :
        { std::vector<std::int32_t> { 9, 9 }, std::vector<std::int32_t> {} }) {
        TempHome home;
        const QString path = writeArchive(home, QStringLiteral("open.rad"),
            { seg(1, 4000, 0, 1000, { 1, 2, 3 }), seg(1, 4010, 0, 1000, openSamples, false) });
        auto view = openView(path, { 1 });
        const Built b = build(*view);
        const std::vector<Line> expected = { L(4000, 0, { 1 }), L(4001, 0, { 2 }), L(4002, 0, { 3 }) };
        EXPECT_EQ(b.lines, expected) << openSamples.size();
        EXPECT_EQ(b.cursor_id, 2);
    }
}

TEST(ViewBuild, StartAfterAnOpenSegmentBeganPositionsOnTheOlderSamples)
{
    TempHome home;
    const QString path = writeArchive(home, QStringLiteral("open_mid.rad"),
        { seg(1, 4000, 0, 1000, { 1, 2, 3 }), seg(2, 4000, 0, 1000, ramp(30, 100)), seg(1, 4010, 0, 1000, {}, false) });
    auto view = openView(path, { 1, 2 });
    const Built b = build(*view, Tarch_time { 4015, 0 });
    ASSERT_EQ(b.rec_count, 30);
    EXPECT_EQ(b.main_chan, 2);
    EXPECT_EQ(b.cursor_id, 15);
    for (int i = 0; i < 30; ++i) {
        const double ch1 = i < 3 ? i + 1 : G;
        EXPECT_EQ(b.lines[static_cast<std::size_t>(i)], L(4000 + i, 0, { ch1, 100.0 + i })) << i;
    }
}

TEST(ViewBuild, BackwardWalkEndingOnASegmentsFirstSampleReadsNothingBeforeIt)
{
    TempHome home;
    const QString path = writeArchive(
        home, QStringLiteral("edge.rad"), { seg(1, 100000, 0, 1000, ramp(100)), seg(1, 200000, 0, 1000, ramp(6000)) });
    auto view = openView(path, { 1 });
    // 4998 lines back from 204998 is exactly the second segment's first sample.
    const Built b = build(*view, Tarch_time { 204998, 0 });
    ASSERT_EQ(b.rec_count, 6000);
    EXPECT_EQ(b.lines.front(), L(200000, 0, { 0 }));
    EXPECT_EQ(b.lines.back(), L(205999, 0, { 5999 }));
    EXPECT_EQ(b.cursor_id, 4998);
    EXPECT_EQ(b.lines[4998], L(204998, 0, { 4998 }));
}

TEST(ViewBuild, StartInTheMiddleOfALongArchiveHas4999LinesBeforeTheCursor)
{
    TempHome home;
    const QString path = writeArchive(home, QStringLiteral("long.rad"), { seg(1, 300000, 0, 1000, ramp(20000)) });
    auto view = openView(path, { 1 });
    const Built b = build(*view, Tarch_time { 310000, 0 });
    ASSERT_EQ(b.rec_count, 10000);
    EXPECT_EQ(b.cursor_id, 4999);
    EXPECT_EQ(b.lines[4999], L(310000, 0, { 10000 }));
    EXPECT_EQ(b.lines.front(), L(305001, 0, { 5001 }));
    EXPECT_EQ(b.lines.back(), L(315000, 0, { 15000 }));
}

TEST(ViewBuild, LineOnASnappedTimeDoesNotEndTheCache)
{
    // ch2 (2000 ms, samples at x.300) resumes the forward fill with a sample older
    // than the walk's earliest line; snapped onto ch1's 500 ms grid it gives a line at
    // 12499.0 on which neither channel has a sample of its own. Both then hold a
    // sample read ahead, and the fill goes on with them.
    TempHome home;
    const QString path = writeArchive(home, QStringLiteral("snapped.rad"),
        { seg(1, 10000, 0, 500, ramp(12000)), seg(2, 10000, 300, 2000, ramp(3000)) });
    auto view = openView(path, { 1, 2 });
    const Built b = build(*view, Tarch_time { 15000, 0 });
    ASSERT_EQ(b.rec_count, 7000);
    EXPECT_EQ(b.cursor_id, 5000);
    EXPECT_EQ(b.lines[0].sec, 12499);
    EXPECT_EQ(b.lines[0].msec, 0);
    EXPECT_EQ(b.lines[0].values[0], G); // ch1's sample before it was read in the backward walk
    EXPECT_DOUBLE_EQ(b.lines[0].values[1], 1249 + 0.35); // 700 ms after ch2's sample 1249
    EXPECT_EQ(b.lines[1], L(12500, 500, { 5001, 1250.1 }));
    const Line& cursor = b.lines[5000];
    EXPECT_EQ(cursor.sec, 15000);
    EXPECT_EQ(cursor.values[0], 10000);
    EXPECT_DOUBLE_EQ(cursor.values[1], 2499.85);
    EXPECT_EQ(b.lines.back().sec, 15999);
    EXPECT_EQ(b.lines.back().msec, 500);
}

TEST(ViewBuild, BorderStatesFollowTheTable)
{
    TempHome home;
    auto view = openView(twoPeriods(home), { 1, 2 }, F_BEGIN);
    // At the first segment with F_BEGIN: nothing is built.
    Built b = build(*view, Tarch_time { 500, 0 });
    EXPECT_EQ(b.border, F_PREVIOUS);
    EXPECT_EQ(b.rec_count, 0);
    EXPECT_EQ(b.cursor_id, -1);
    EXPECT_EQ(b.main_chan, -1);
    // Again: built from the archive's start on the grid of the channel whose first
    // segment comes first (ch1), the 500 ms channel taken at whole seconds.
    b = build(*view, Tarch_time { 500, 0 });
    EXPECT_EQ(b.border, F_BEGIN);
    const std::vector<Line> fromStart = { L(1000, 0, { 10, 1 }), L(1001, 0, { 20, 3 }), L(1002, 0, { 30, 5 }),
        L(1003, 0, { 40, 7 }), L(1004, 0, { 50, 9 }) };
    EXPECT_EQ(b.lines, fromStart);
    EXPECT_EQ(b.cursor_id, 0);
    EXPECT_EQ(b.main_chan, 1);
    EXPECT_EQ(b.main_period, 1000);
    // Inside the archive: built around the start.
    b = build(*view, Tarch_time { 1002, 0 });
    EXPECT_EQ(b.border, F_CURRENT);
    EXPECT_EQ(b.lines, kTwoPeriodsLines);
    EXPECT_EQ(b.cursor_id, 4);
    // F_CURRENT at the first segment builds from the start; F_PREVIOUS inside stays current.
    b = build(*view, Tarch_time { 1000, 0 });
    EXPECT_EQ(b.border, F_BEGIN);
    EXPECT_EQ(b.lines, fromStart);
    view->set_gBorder_State(F_PREVIOUS);
    b = build(*view, Tarch_time { 1003, 0 });
    EXPECT_EQ(b.border, F_CURRENT);
    EXPECT_EQ(b.cursor_id, 6);
}

TEST(ViewBuild, ChannelsRunningOutEndTheCache)
{
    TempHome home;
    const QString path = writeArchive(
        home, QStringLiteral("out.rad"), { seg(1, 7000, 0, 1000, ramp(10)), seg(2, 7000, 0, 1000, ramp(3, 100)) });
    auto view = openView(path, { 1, 2 });
    const Built b = build(*view);
    const std::vector<Line> expected = { L(7000, 0, { 0, 100 }), L(7001, 0, { 1, 101 }), L(7002, 0, { 2, 102 }),
        L(7003, 0, { 3, G }), L(7004, 0, { 4, G }), L(7005, 0, { 5, G }), L(7006, 0, { 6, G }), L(7007, 0, { 7, G }),
        L(7008, 0, { 8, G }), L(7009, 0, { 9, G }) };
    EXPECT_EQ(b.lines, expected);
    EXPECT_EQ(b.rec_count, 10);
    EXPECT_EQ(b.cursor_id, 9);
}

TEST(ViewBuild, PeriodOutsideTheGridRangeNeverLeadsAndIsNotInterpolated)
{
    TempHome home;
    const QString path = writeArchive(
        home, QStringLiteral("fast.rad"), { seg(1, 6000, 0, 1000, { 1, 2, 3, 4, 5 }), seg(2, 6000, 30, 50, ramp(80)) });
    auto view = openView(path, { 1, 2 });
    const Built b = build(*view);
    const std::vector<Line> expected = { L(6000, 0, { 1, G }), L(6001, 0, { 2, G }), L(6002, 0, { 3, G }),
        L(6003, 0, { 4, G }), L(6004, 0, { 5, G }) };
    EXPECT_EQ(b.lines, expected);
    EXPECT_EQ(b.main_chan, 1);
    EXPECT_EQ(b.cursor_id, 4);

    // Without any channel that can lead the grid the build fails, at the archive's
    // start as well as later.
    view.reset();
    for (const std::optional<Tarch_time>& at :
        { std::optional<Tarch_time> {}, std::optional<Tarch_time> { Tarch_time { 6000, 0 } },
            std::optional<Tarch_time> { Tarch_time { 6002, 0 } } }) {
        auto alone = openView(path, { 2 });
        bool ok = true;
        const Built fail = build(*alone, at, &ok);
        EXPECT_FALSE(ok) << (at ? at->sec_t : -1);
        EXPECT_NE(fail.main_period, 50);
    }
}

TEST(ViewBuild, ChannelWhoseOnlySegmentIsOpenNeverLeads)
{
    // Channel 6 has been recording since the first second (its segment is the oldest);
    // channel 1 records on phase .300. Inside the data and at the archive's start, the
    // lines sit on channel 1's grid and the cursor on the line of the start time. The
    // times are a recorder's (far from 0), as the distance to "no sample" matters.
    const int t0 = 1773532800;
    TempHome home;
    const QString path = writeArchive(
        home, QStringLiteral("open_only.rad"), { seg(6, t0, 0, 1000, {}, false), seg(1, t0, 300, 1000, ramp(20, 10)) });
    struct Case {
        int at;
        int cursor;
    };
    for (const Case& c : { Case { 10, 9 }, Case { 0, 0 }, Case { 19, 18 } }) {
        auto view = openView(path, { 6, 1 });
        const Built b = build(*view, Tarch_time { t0 + c.at, 0 });
        ASSERT_EQ(b.rec_count, 20) << c.at;
        EXPECT_EQ(b.main_chan, 1);
        EXPECT_EQ(b.main_period, 1000);
        EXPECT_EQ(b.cursor_id, c.cursor) << c.at;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(b.lines[static_cast<std::size_t>(i)], L(t0 + i, 300, { G, 10.0 + i })) << i;
    }
}

TEST(ViewBuild, SegmentBeginningAfterTheStartLeavesTheChannelOnItsOlderSample)
{
    // Channel 1's segment ends at 1002.900 and the next one begins at 1003.300 (still
    // open, or closed with samples); channel 2 records on phase .300 before and after.
    // At 1003.000 channel 1 stands on 1002.900, its newest sample at or before the
    // start, and leads; the cursor is that line.
    for (const bool closed : { false, true }) {
        TempHome home;
        const QString path = writeArchive(home, QStringLiteral("after.rad"),
            { seg(2, 1000, 300, 1000, ramp(10, 100)), seg(1, 1000, 900, 1000, { 1, 2, 3 }),
                seg(1, 1003, 300, 1000, closed ? std::vector<std::int32_t> { 4, 5 } : std::vector<std::int32_t> {},
                    closed),
                seg(2, 1010, 300, 1000, ramp(5, 110)) });
        auto view = openView(path, { 1, 2 });
        const Built b = build(*view, Tarch_time { 1003, 0 });
        EXPECT_EQ(b.main_chan, 1) << closed;
        ASSERT_EQ(b.rec_count, 15) << closed;
        EXPECT_EQ(b.cursor_id, 2) << closed;
        EXPECT_EQ(b.lines[2], L(1002, 900, { 3, 102.6 })) << closed;
        EXPECT_EQ(b.lines.front(), L(1000, 900, { 1, 100.6 })) << closed;
    }
}

TEST(ViewBuild, SegmentIdsBeyond32BitsReadLikeSmallOnes)
{
    // The same two-channel archive with Ids from 1, from just below 2^31 and from just
    // below 2^32: every build and print gives the same lines.
    const auto segments = [] {
        std::vector<velomark::sim::Segment> s;
        for (int i = 0; i < 6; ++i) {
            s.push_back(seg(1, 2000 + 10 * i, 0, 1000, ramp(10, 100 * i)));
            s.push_back(seg(2, 2000 + 10 * i, 500, 500, ramp(20, 1000 + 100 * i)));
        }
        return s;
    };
    struct Result {
        std::vector<Built> builds;
        std::vector<std::vector<Line>> print;
    };
    const auto run = [&](std::int64_t firstId) {
        TempHome home;
        const QString path = writeArchive(home, QStringLiteral("ids.rad"), segments(), 0, firstId);
        Result r;
        auto view = openView(path, { 1, 2 });
        for (const std::optional<Tarch_time>& at :
            { std::optional<Tarch_time> {}, std::optional<Tarch_time> { Tarch_time { 2031, 0 } },
                std::optional<Tarch_time> { Tarch_time { 2000, 0 } } })
            r.builds.push_back(build(*view, at));
        view->userInterval() = { 2005, 2055 };
        EXPECT_TRUE(view->RequestNewCash());
        r.print.push_back(linesOf(view->unionPrintData(), 2));
        view->FinalizeWorkData();
        return r;
    };
    const Result small = run(1);
    ASSERT_EQ(small.builds[0].rec_count, 121); // 2000.0 .. 2060.0 every 500 ms
    ASSERT_EQ(small.print[0].size(), 102u);
    for (const std::int64_t firstId : { std::int64_t { 2147483647 - 5 }, std::int64_t { 4294967295 - 5 } }) {
        const Result big = run(firstId);
        for (std::size_t i = 0; i < small.builds.size(); ++i) {
            EXPECT_EQ(big.builds[i].lines, small.builds[i].lines) << firstId << " build " << i;
            EXPECT_EQ(big.builds[i].cursor_id, small.builds[i].cursor_id) << firstId << " build " << i;
        }
        EXPECT_EQ(big.print, small.print) << firstId;
    }
}

TEST(ViewBuild, ChannelSteppingBackToAnOlderSegmentStandsAtTheStartInIt)
{
    // 200 ms segments that begin more than one period into a second: the second of a
    // segment's creation also holds the last samples of the segment before it. A start
    // in that second before the segment's first sample puts the channel on the older
    // segment's newest sample at or before the start, not on its last one.
    const int t0 = 1712000000;
    const auto steps = [&] {
        return std::vector<velomark::sim::Segment> { seg(1, t0, 300, 200, ramp(13, 0)),
            seg(1, t0 + 2, 900, 200, ramp(13, 13)), seg(1, t0 + 5, 500, 200, ramp(13, 26)) };
    };
    // 100 ms: two segments begin in the start's second after it (.500 and .800); the
    // channel steps back over both.
    const auto twoAfter = [&] {
        return std::vector<velomark::sim::Segment> { seg(1, t0, 300, 100, ramp(23, 0)),
            seg(1, t0 + 2, 600, 100, ramp(2, 23)), seg(1, t0 + 2, 800, 100, ramp(5, 25)) };
    };
    struct Case {
        const char* what;
        std::vector<velomark::sim::Segment> segments;
        Tarch_time at;
        int lines;
        int cursor; // the index of the newest sample at or before the start
        Line cursorLine;
    };
    const std::vector<Case> cases = {
        { "before the newest segment's first sample", steps(), { t0 + 2, 0 }, 39, 8, L(t0 + 1, 900, { 8 }) },
        { "before the third segment's first sample", steps(), { t0 + 5, 0 }, 39, 23, L(t0 + 4, 900, { 23 }) },
        { "between the older segment's last sample and the next one's first", steps(), { t0 + 5, 400 }, 39, 25,
            L(t0 + 5, 300, { 25 }) },
        { "on the newest segment's first sample", steps(), { t0 + 2, 900 }, 39, 13, L(t0 + 2, 900, { 13 }) },
        { "before two segments of the start's second", twoAfter(), { t0 + 2, 450 }, 30, 21, L(t0 + 2, 400, { 21 }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        auto view = openView(writeArchive(home, QStringLiteral("steps.rad"), c.segments), { 1 });
        const Built b = build(*view, c.at);
        EXPECT_EQ(b.border, F_CURRENT);
        EXPECT_EQ(b.main_chan, 1);
        ASSERT_EQ(b.rec_count, c.lines);
        EXPECT_EQ(b.cursor_id, c.cursor);
        EXPECT_EQ(b.lines[static_cast<std::size_t>(c.cursor)], c.cursorLine);
        // Every sample once, in order: the build before the start is not cut short.
        for (int i = 0; i < c.lines; ++i)
            EXPECT_EQ(b.lines[static_cast<std::size_t>(i)].values, std::vector<double> { double(i) }) << i;
    }
}

TEST(ViewBuild, SegmentWithoutSampleDataLeavesOnlyItsChannelEmpty)
{
    // Channel 1 records every second from t0 for 10 s; its next closed segment
    // (t0+10 .. t0+24, 15 samples counted) has no sample data (NULL); an open tail or a
    // good segment (t0+25 .. t0+34) follows. Channel 2 records every second from t0 to
    // t0+34. The damaged segment is channel 1's trouble only: every build and print
    // gives channel 2's lines, channel 1's samples around the damaged segment, and gaps
    // (never made-up values) for the damaged seconds.
    const int t0 = 1712000000;
    const auto archive = [&](bool goodAfter) {
        velomark::sim::Segment damaged = seg(1, t0 + 10, 0, 1000, ramp(15, 10));
        damaged.null_data = true;
        std::vector<velomark::sim::Segment> s { seg(1, t0, 0, 1000, ramp(10, 0)), seg(2, t0, 0, 1000, ramp(35, 100)),
            damaged };
        s.push_back(goodAfter ? seg(1, t0 + 25, 0, 1000, ramp(10, 25)) : seg(1, t0 + 25, 0, 1000, {}, false));
        return s;
    };
    // The line at second t0 + s holds each task channel's own sample, or a gap.
    const auto lineAt = [&](int s, const std::vector<int>& channels, bool goodAfter) {
        std::vector<double> values;
        for (int ch : channels) {
            const bool ch1Sample = s < 10 || (goodAfter && s >= 25);
            values.push_back(ch == 2 ? 100.0 + s : (ch1Sample ? double(s) : G));
        }
        return L(t0 + s, 0, values);
    };
    struct Case {
        const char* what;
        bool goodAfter;
        std::vector<int> channels;
        std::optional<Tarch_time> at;
        std::vector<int> seconds; // of the lines, from t0
        int cursor;
    };
    const auto range = [](int from, int to) {
        std::vector<int> v;
        for (int s = from; s <= to; ++s)
            v.push_back(s);
        return v;
    };
    std::vector<int> ch1Good = range(0, 9);
    for (int s : range(25, 34))
        ch1Good.push_back(s);
    const std::vector<Case> cases = {
        { "open tail, both channels, at the end", false, { 1, 2 }, std::nullopt, range(0, 34), 34 },
        // The damaged channel alone: it stands on its newest good sample before the lost
        // seconds, which stay a gap.
        { "open tail, the damaged channel alone, at the end", false, { 1 }, std::nullopt, range(0, 9), 9 },
        { "open tail, both channels, inside the damaged seconds", false, { 1, 2 }, Tarch_time { t0 + 15, 0 },
            range(0, 34), 15 },
        { "good segment after, both channels, at the end", true, { 2, 1 }, std::nullopt, range(0, 34), 34 },
        { "good segment after, the damaged channel alone, inside the damaged seconds", true, { 1 },
            Tarch_time { t0 + 15, 0 }, ch1Good, 9 },
        { "good segment after, the damaged channel alone, after the damaged seconds", true, { 1 },
            Tarch_time { t0 + 30, 0 }, ch1Good, 15 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        auto view = openView(writeArchive(home, QStringLiteral("damaged.rad"), archive(c.goodAfter)), {});
        Texec_task& task = *view->out_channels_ptr;
        for (int ch : c.channels)
            task.ch_index[static_cast<std::size_t>(task.channels_count++)] = ch;
        bool ok = false;
        const Built b = build(*view, c.at, &ok);
        EXPECT_TRUE(ok);
        std::vector<Line> expected;
        for (int s : c.seconds)
            expected.push_back(lineAt(s, c.channels, c.goodAfter));
        EXPECT_EQ(b.lines, expected);
        EXPECT_EQ(b.cursor_id, c.cursor);

        // A print from t0+5 takes every second of channel 2 up to the archive's end
        // (the newest closed segment's: the damaged one's t0+24 before an open tail).
        const int printEnd = c.goodAfter ? 30 : 24;
        view->userInterval() = { t0 + 5, t0 + printEnd };
        if (c.channels.size() == 2) {
            EXPECT_TRUE(view->RequestNewCash());
            std::vector<Line> printed;
            for (int s : range(5, printEnd))
                printed.push_back(lineAt(s, c.channels, c.goodAfter));
            EXPECT_EQ(linesOf(view->unionPrintData(), 2), printed);
            view->FinalizeWorkData();
        }
    }
}

TEST(ViewBuild, EveryChannelsNewestSegmentDamagedOpensAtTheNewestGoodSample)
{
    // Channel 1 every second from t0 to t0+9, channel 2 from t0 to t0+19; then each has
    // a segment without sample data up to t0+24, then an open tail. At the end neither
    // stands on a sample: each stands on its newest good sample, the lines are every
    // good second (gaps for channel 1 after t0+9) and the cursor is the newest line,
    // t0+19, whichever channel comes first in the task.
    const int t0 = 1712000000;
    velomark::sim::Segment lost1 = seg(1, t0 + 10, 0, 1000, ramp(15, 10));
    lost1.null_data = true;
    velomark::sim::Segment lost2 = seg(2, t0 + 20, 0, 1000, ramp(5, 120));
    lost2.null_data = true;
    const std::vector<velomark::sim::Segment> segments { seg(1, t0, 0, 1000, ramp(10, 0)),
        seg(2, t0, 0, 1000, ramp(20, 100)), lost1, lost2, seg(1, t0 + 25, 0, 1000, {}, false),
        seg(2, t0 + 25, 0, 1000, {}, false) };
    for (const std::vector<int>& channels : { std::vector<int> { 1, 2 }, std::vector<int> { 2, 1 } }) {
        SCOPED_TRACE(channels.front());
        TempHome home;
        auto view = openView(writeArchive(home, QStringLiteral("both.rad"), segments), {});
        Texec_task& task = *view->out_channels_ptr;
        for (int ch : channels)
            task.ch_index[static_cast<std::size_t>(task.channels_count++)] = ch;
        bool ok = false;
        const Built b = build(*view, std::nullopt, &ok);
        EXPECT_TRUE(ok);
        std::vector<Line> expected;
        for (int s = 0; s < 20; ++s) {
            const double v1 = s < 10 ? double(s) : G;
            const double v2 = 100.0 + s;
            expected.push_back(
                L(t0 + s, 0, channels.front() == 1 ? std::vector<double> { v1, v2 } : std::vector<double> { v2, v1 }));
        }
        EXPECT_EQ(b.lines, expected);
        EXPECT_EQ(b.cursor_id, 19);
    }
}

TEST(ViewBuild, DamagedSegmentAtTheStartNeverLendsAnOlderSampleToTheStart)
{
    // Channel 1 every 200 ms from t0 to t0+1.8 (values 0..9), then a segment without
    // sample data from t0+2 to t0+9.8; channel 2 every second from t0 to t0+4 (100..104),
    // paused, and again from t0+20 to t0+24 (120..124). A start at t0+8 lies in channel
    // 1's lost seconds: channel 1 has no sample at the start, channel 2 stands on t0+4
    // and leads. The cursor is channel 2's line at t0+4 with a gap for channel 1, never
    // channel 1's t0+1.8 from before the damage taken as the start.
    const int t0 = 1712000000;
    velomark::sim::Segment damaged = seg(1, t0 + 2, 0, 200, ramp(40, 10));
    damaged.null_data = true;
    const std::vector<Line> expected = {
        L(t0, 0, { 0, 100 }),
        L(t0 + 1, 0, { 5, 101 }),
        L(t0 + 2, 0, { G, 102 }),
        L(t0 + 3, 0, { G, 103 }),
        L(t0 + 4, 0, { G, 104 }),
        L(t0 + 20, 0, { G, 120 }),
        L(t0 + 21, 0, { G, 121 }),
        L(t0 + 22, 0, { G, 122 }),
        L(t0 + 23, 0, { G, 123 }),
        L(t0 + 24, 0, { G, 124 }),
    };
    for (const int startSec : { 8, 9 }) {
        SCOPED_TRACE(startSec);
        TempHome home;
        auto view = openView(writeArchive(home, QStringLiteral("damaged_start.rad"),
                                 { seg(1, t0, 0, 200, ramp(10, 0)), seg(2, t0, 0, 1000, ramp(5, 100)), damaged,
                                     seg(2, t0 + 20, 0, 1000, ramp(5, 120)) }),
            { 1, 2 });
        const Built b = build(*view, Tarch_time { t0 + startSec, 0 });
        EXPECT_EQ(b.main_chan, 2);
        EXPECT_EQ(b.main_period, 1000);
        EXPECT_EQ(b.lines, expected);
        EXPECT_EQ(b.cursor_id, 4);
    }
}

TEST(ViewBuild, DamagedFirstSegmentDoesNotLeadFromTheArchiveStart)
{
    // Channel 1's first segment (every 200 ms from t0, the archive's first row) has no
    // sample data; its next one runs from t0+5 to t0+6.8 (values 50..59). Channel 2
    // records every second from t0+0.5 (100..109). From the archive's start the main
    // channel leads with its first sample: channel 1 has none until t0+5, so channel 2
    // leads and the lines lie on its samples; channel 1 is interpolated onto them.
    const int t0 = 1712000000;
    velomark::sim::Segment lost = seg(1, t0, 0, 200, ramp(10, 0));
    lost.null_data = true;
    TempHome home;
    auto view = openView(writeArchive(home, QStringLiteral("damaged_first.rad"),
                             { lost, seg(2, t0, 500, 1000, ramp(10, 100)), seg(1, t0 + 5, 0, 200, ramp(10, 50)) }),
        { 1, 2 });
    std::vector<Line> expected;
    for (int s = 0; s < 10; ++s)
        expected.push_back(L(t0 + s, 500, { s == 5 ? 52.5 : s == 6 ? 57.5 : G, 100.0 + s }));
    for (const TBorderArchState border : { F_CURRENT, F_PREVIOUS }) {
        SCOPED_TRACE(border);
        view->set_gBorder_State(border);
        const Built b = build(*view, Tarch_time { t0, 0 });
        EXPECT_EQ(b.border, F_BEGIN);
        EXPECT_EQ(b.main_chan, 2);
        EXPECT_EQ(b.main_period, 1000);
        EXPECT_EQ(b.lines, expected);
        EXPECT_EQ(b.cursor_id, 0);
    }
}

// The gap rule of the next line time, at its two boundaries. Both channels record every
// 1000 ms; channel 1 leads from the archive's start and pauses after 5002.000. A
// candidate more than one period past the line, with the main channel resuming within
// one period after it, gives way to the main channel's own sample; exactly one period
// past the line is no gap.
TEST(ViewBuild, GapRuleAtExactlyOnePeriod)
{
    struct Case {
        const char* what;
        std::vector<velomark::sim::Segment> segments;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases = {
        // Channel 1 resumes at 5003.300; channel 2 goes on without a pause, so after the
        // line 5002.000 the earliest candidate is its 5003.000: exactly one period past
        // the line, no gap, and the line stays there. Channel 1's cell there is empty
        // (it has passed no sample of its own period to interpolate from), channel 2's
        // at 5003.300 likewise; from 5004.300 channel 2 is interpolated 300 ms after
        // its sample.
        { "candidate one period past the line",
            { seg(1, 5000, 0, 1000, { 10, 20, 30 }), seg(2, 5000, 0, 1000, { 100, 110, 120, 130, 140, 150, 160 }),
                seg(1, 5003, 300, 1000, { 40, 50, 60 }) },
            { L(5000, 0, { 10, 100 }), L(5001, 0, { 20, 110 }), L(5002, 0, { 30, 120 }), L(5003, 0, { G, 130 }),
                L(5003, 300, { 40, G }), L(5004, 300, { 50, 143 }), L(5005, 300, { 60, 153 }),
                L(5006, 300, { G, G }) } },
        // Channel 2 pauses too and resumes at 5003.500, which snaps onto 5004.000 on the
        // grid of the line 5002.000: two periods past the line. Channel 1 resumes at
        // 5005.000, exactly one period after that candidate: the line follows channel 1
        // and 5004.000 is no line. Channel 2 is interpolated 500 ms after 5004.500.
        { "main channel one period after the candidate",
            { seg(1, 5000, 0, 1000, { 10, 20, 30 }), seg(2, 5000, 0, 1000, { 100, 110, 120 }),
                seg(2, 5003, 500, 1000, { 200, 210, 220 }), seg(1, 5005, 0, 1000, { 40, 50 }) },
            { L(5000, 0, { 10, 100 }), L(5001, 0, { 20, 110 }), L(5002, 0, { 30, 120 }), L(5005, 0, { 40, 215 }),
                L(5006, 0, { 50, G }) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        auto view = openView(writeArchive(home, QStringLiteral("gap_rule.rad"), c.segments), { 1, 2 });
        const Built b = build(*view, Tarch_time { 5000, 0 });
        EXPECT_EQ(b.lines, c.lines);
        EXPECT_EQ(b.rec_count, static_cast<int>(c.lines.size()));
        EXPECT_EQ(b.main_chan, 1);
        EXPECT_EQ(b.main_period, 1000);
        EXPECT_EQ(b.cursor_id, 0);
    }
}
