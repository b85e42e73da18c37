// Print builds: every line of the interval from its first sample, pages of the task's
// line limit, the end of the interval, and the checks of the preparation.

#include "test_view_support.h"

using namespace velomark::test;
using namespace velomark::test::view;

namespace {

QString twoPeriods(const TempHome& home)
{
    return writeArchive(home, QStringLiteral("print.rad"),
        { seg(1, 1000, 0, 1000, ramp(5, 100, 100)), seg(2, 1000, 0, 500, ramp(9, 10, 10)) }, 1);
}

// Pages until one comes back empty.
std::vector<std::vector<Line>> printPages(TDB_View& view, TTime_Interval interval)
{
    std::vector<std::vector<Line>> pages;
    view.userInterval() = interval;
    EXPECT_TRUE(view.RequestNewCash());
    for (int guard = 0; guard < 100; ++guard) {
        const Tarch_union_cash& cache = view.unionPrintData();
        if (cache.rec_count == 0)
            break;
        pages.push_back(linesOf(cache, view.executeTask().channels_count));
        EXPECT_TRUE(view.UpdatePrintCash());
    }
    view.FinalizeWorkData();
    return pages;
}

} // namespace

TEST(ViewPrint, ShowsEveryLineOfTheIntervalAndStopsAtItsEnd)
{
    TempHome home;
    auto view = openView(twoPeriods(home), { 1, 2 });
    // From a second after the newest segment began: the other channel's older segment
    // still reaches it and the line at the very start is printed.
    const auto pages = printPages(*view, { 1001, 1003 });
    const std::vector<std::vector<Line>> expected = { { L(1001, 0, { 20, 3 }), L(1001, 500, { 25, 4 }),
        L(1002, 0, { 30, 5 }), L(1002, 500, { 35, 6 }), L(1003, 0, { 40, 7 }), L(1003, 500, { 45, 8 }) } };
    EXPECT_EQ(pages, expected);
    EXPECT_EQ(view->unionPrintData().main_chan_inf.chan_id, 2);
    EXPECT_EQ(view->unionPrintData().main_chan_inf.period, 500);
    EXPECT_EQ(view->revisionPrintArr().channels_count, 2);
    EXPECT_EQ(view->revisionPrintArr().rev_ch_sett[0].point_pos, 1);
}

TEST(ViewPrint, PagesHoldTheLineLimitAndContinue)
{
    TempHome home;
    auto view = openView(twoPeriods(home), { 1, 2 }, F_CURRENT, 4);
    const auto pages = printPages(*view, { 1000, 1004 });
    const std::vector<std::vector<Line>> expected = {
        { L(1000, 0, { 10, 1 }), L(1000, 500, { 15, 2 }), L(1001, 0, { 20, 3 }), L(1001, 500, { 25, 4 }) },
        { L(1002, 0, { 30, 5 }), L(1002, 500, { 35, 6 }), L(1003, 0, { 40, 7 }), L(1003, 500, { 45, 8 }) },
        { L(1004, 0, { 50, 9 }) },
    };
    EXPECT_EQ(pages, expected);
}

TEST(ViewPrint, StartBetweenSamplesBeginsWithTheNextSample)
{
    TempHome home;
    const QString path = writeArchive(home, QStringLiteral("sub.rad"), { seg(1, 500, 600, 1000, ramp(10)) });
    auto view = openView(path, { 1 });
    // Samples at x.600: the first one at or after second 503 is 503.600.
    const auto pages = printPages(*view, { 503, 505 });
    const std::vector<std::vector<Line>> expected = { { L(503, 600, { 3 }), L(504, 600, { 4 }), L(505, 600, { 5 }) } };
    EXPECT_EQ(pages, expected);
}

TEST(ViewPrint, StillOpenSegmentsAreNotPrinted)
{
    TempHome home;
    const QString path = writeArchive(home, QStringLiteral("open.rad"),
        { seg(1, 4000, 0, 1000, { 1, 2, 3 }), seg(2, 4000, 0, 1000, ramp(30, 100)),
            seg(1, 4010, 0, 1000, { 7, 7, 7 }, false) });
    auto view = openView(path, { 1, 2 });
    const auto pages = printPages(*view, { 4001, 4012 });
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), 12u);
    for (int i = 0; i < 12; ++i) {
        const double ch1 = i < 2 ? i + 2 : G;
        EXPECT_EQ(pages[0][static_cast<std::size_t>(i)], L(4001 + i, 0, { ch1, 101.0 + i })) << i;
    }
}

TEST(ViewPrint, PreparationChecksTheIntervalAndTheTask)
{
    TempHome home;
    auto view = openView(twoPeriods(home), { 1, 2 });
    view->userInterval() = { 1000, 1005 }; // ends after the archive
    EXPECT_FALSE(view->RequestNewCash());
    EXPECT_FALSE(view->gPrintDataOn());
    view->userInterval() = { 999, 1004 };
    EXPECT_FALSE(view->UpdatePrintCash());
    view->executeTask().channels_count = 0;
    view->userInterval() = { 1000, 1004 };
    EXPECT_FALSE(view->RequestNewCash());
}

TEST(ViewPrint, ChannelOutsideTheGridRangeNeverLeadsThePrint)
{
    // The 1000 ms channel starts more than a period after the interval and the 50 ms
    // channel stands first in the task: still only the 1000 ms channel can lead. The
    // 50 ms samples snap onto its grid; the one on its first line is shown, later ones
    // are not interpolated.
    TempHome home;
    const QString path = writeArchive(home, QStringLiteral("fast_main.rad"),
        { seg(7, 6000, 0, 50, ramp(40)), seg(8, 6001, 500, 1000, ramp(10, 100)) });
    auto view = openView(path, { 7, 8 });
    const auto pages = printPages(*view, { 6000, 6010 });
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(pages[0][static_cast<std::size_t>(i)], L(6001 + i, 500, { i == 0 ? 30 : G, 100.0 + i })) << i;
    EXPECT_EQ(view->unionPrintData().main_chan_inf.chan_id, 8);
    EXPECT_EQ(view->unionPrintData().main_chan_inf.period, 1000);
}

TEST(ViewPrint, LongSegmentThatBeganFarBeforeTheIntervalIsPrinted)
{
    // Channel 2's one segment (Id 1) runs through the whole archive while channel 1
    // writes 70 short segments after it: the print of the end still finds channel 2.
    std::vector<velomark::sim::Segment> segments { seg(2, 1000, 0, 1000, ramp(700, 5000)) };
    for (int i = 0; i < 70; ++i)
        segments.push_back(seg(1, 1000 + 10 * i, 0, 1000, ramp(10, 10 * i)));
    TempHome home;
    const QString path = writeArchive(home, QStringLiteral("long.rad"), segments);
    auto view = openView(path, { 2, 1 });
    const auto pages = printPages(*view, { 1600, 1610 });
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), 11u);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(pages[0][static_cast<std::size_t>(i)], L(1600 + i, 0, { 5600.0 + i, 600.0 + i })) << i;
}

TEST(ViewPrint, ChannelWithoutRevisionInTheIntervalKeepsItsNumberAndTexts)
{
    // Channel 5 recorded only before the printed interval: the print finds no revision
    // of it there, and its entry still names channel 5 with the texts and scale of its
    // revision (and stays off).
    TempHome home;
    const QString path = writeArchive(
        home, QStringLiteral("early.rad"), { seg(5, 100, 0, 1000, ramp(5)), seg(3, 1000, 0, 1000, ramp(20)) }, 1);
    auto view = openView(path, { 3, 5 });
    view->userInterval() = { 1000, 1010 };
    ASSERT_TRUE(view->RequestNewCash());
    const TRevision_data& rev = view->revisionPrintArr();
    ASSERT_EQ(rev.channels_count, 2);
    EXPECT_EQ(rev.rev_ch_sett[0].channel, 3);
    EXPECT_EQ(rev.rev_ch_sett[0].nameText(), QStringLiteral("Канал 3"));
    const Trev_ch_sett& late = rev.rev_ch_sett[1];
    EXPECT_EQ(late.channel, 5);
    EXPECT_EQ(late.nameText(), QStringLiteral("Канал 5"));
    EXPECT_EQ(late.unitText(), QStringLiteral("°C"));
    EXPECT_EQ(late.point_pos, 1);
    EXPECT_EQ(late.scale_max, rev.rev_ch_sett[0].scale_max);
    EXPECT_NE(late.scale_max, late.scale_min);
    EXPECT_EQ(late.on, 0);
    view->FinalizeWorkData();
}
