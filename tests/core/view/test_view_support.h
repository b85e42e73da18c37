/*
 * Archives are built from seg and ramp, written by writeArchive with one revision per distinct
 * channel, and opened by openView, which replaces the execute task with the listed channels in the
 * given order. build and linesOf then read the cache back as Line values that gtest can compare
 * and print. build takes its channel count from the task that openView set, so a view must pass
 * through openView first.
 */
#pragma once
// Fixtures of the view tests: small archives from the data-file writer, a view data
// object opened on them, and the cache read back as plain lines.

#include "sim/data_file_writer.h"
#include "support/test_support.h"
#include "view/view_cache.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace velomark::test::view {

// These name the cache's gap and failed-measurement values, so expected lines can hold them
// directly.
inline constexpr double G = kGapValue;
inline constexpr double NaNv = kFailedMeasurement;

struct Line {
    int sec = 0;
    int msec = 0;
    std::vector<double> values;
    // The defaulted equality compares seconds, milliseconds and every value in order, so lines
    // with different value counts never match.
    friend bool operator==(const Line&, const Line&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Line& l)
{
    os << l.sec << '.' << l.msec << ':';
    for (double v : l.values)
        os << ' ' << v;
    return os;
}

// One build's result: the cache's line count and cursor, the leading channel and its period, the
// border state after the build, and the lines.
struct Built {
    int rec_count = 0;
    int cursor_id = 0;
    int main_chan = 0;
    int main_period = 0;
    TBorderArchState border = F_BEGIN;
    std::vector<Line> lines;
};

// With closed set to false the segment is written as still open, and the print tests expect such
// samples not to be printed.
inline sim::Segment seg(int chan, int sec, int msec, int period, std::vector<std::int32_t> samples, bool closed = true)
{
    sim::Segment s;
    s.chan_id = chan;
    s.start_sec = sec;
    s.start_msec = msec;
    s.period_ms = period;
    s.samples = std::move(samples);
    s.closed = closed;
    return s;
}

// For example, ramp(5, 100, 100) gives 100, 200, 300, 400, 500, and an n of zero gives an empty
// vector.
inline std::vector<std::int32_t> ramp(int n, int first = 0, int step = 1)
{
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = first + i * step;
    return v;
}

// Writes a scrambled archive with a trailer; every channel has one revision with
// `decimals` decimals.
inline QString writeArchive(const TempHome& home, const QString& name, std::vector<sim::Segment> segments,
    int decimals = 0, std::int64_t firstId = 1)
{
    sim::ArchiveContent content;
    content.first_id = firstId;
    // Channels are kept in order of first appearance, so a channel with several segments still
    // gets only one revision, with rev_id 1.
    std::vector<int> chans;
    for (const auto& s : segments) {
        if (std::find(chans.begin(), chans.end(), s.chan_id) == chans.end())
            chans.push_back(s.chan_id);
    }
    for (int c : chans) {
        sim::ChannelRevision r;
        r.chan_id = c;
        r.rev_id = 1;
        r.name = QStringLiteral("Канал %1").arg(c);
        r.unit = QStringLiteral("°C");
        r.decimals = decimals;
        content.revisions.push_back(r);
    }
    content.segments = std::move(segments);
    const QString path = home.file(name);
    QString error;
    // A failed write fails the test but the path is still returned.
    EXPECT_TRUE(sim::writeArchive(path, content, sim::Envelope {}, &error)) << error.toStdString();
    return path;
}

inline std::unique_ptr<TDB_View> openView(const QString& path, std::initializer_list<int> channels,
    TBorderArchState border = F_CURRENT, int recLimit = kUnionCashLines)
{
    auto view = std::make_unique<TDB_View>(path);
    // A failed open is reported with its error code, yet the view is still returned.
    EXPECT_TRUE(view->Open_db()) << "error code " << view->errCode();
    Texec_task& task = *view->out_channels_ptr;
    // The task is cleared first so that channels_count starts at zero and ch_index follows the
    // order of the list.
    task = Texec_task {};
    for (int c : channels)
        task.ch_index[static_cast<std::size_t>(task.channels_count++)] = c;
    // recLimit caps the lines of one build or print page; the print test with 4 gets pages of 4, 4
    // and 1 lines.
    task.rec_limit = recLimit;
    view->set_gBorder_State(border);
    return view;
}

inline std::vector<Line> linesOf(const Tarch_union_cash& cache, int channels)
{
    std::vector<Line> out;
    for (int i = 0; i < cache.rec_count; ++i) {
        Line l;
        l.sec = cache.ch_time[static_cast<std::size_t>(i)].sec_t;
        l.msec = cache.ch_time[static_cast<std::size_t>(i)].msec_t;
        for (int k = 0; k < channels; ++k)
            l.values.push_back(cache.data.chan[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]);
        out.push_back(l);
    }
    return out;
}

// One view build as the viewer runs it: a new time goes through the clamping setter
// after the cache's line count and cursor are zeroed; no time keeps the end.
inline Built build(TDB_View& view, std::optional<Tarch_time> at = std::nullopt, bool* ok = nullptr)
{
    if (at) {
        view.unionData().rec_count = 0;
        view.unionData().cursor_id = 0;
        view.set_gStart_time(*at);
    }
    const bool result = view.UpdateViewCash();
    // When ok is given, the result is handed back unchecked so a test can expect a build to fail;
    // otherwise a failure fails the test.
    if (ok != nullptr)
        *ok = result;
    else
        EXPECT_TRUE(result);
    const Tarch_union_cash& c = view.unionData();
    // The border state is read after UpdateViewCash, so it shows where the build left the view.
    Built b { c.rec_count, c.cursor_id, c.main_chan_inf.chan_id, c.main_chan_inf.period, view.gBorder_State(), {} };
    b.lines = linesOf(c, view.executeTask().channels_count);
    return b;
}

inline Line L(int sec, int msec, std::vector<double> v)
{
    return Line { sec, msec, std::move(v) };
}

} // namespace velomark::test::view
