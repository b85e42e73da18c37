#pragma once
// Fixtures of the viewer tests: archives from the data-file writer (with a gap, a
// revision change and a failed measurement), and hand-made line caches.

#include "sim/data_file_writer.h"
#include "support/test_support.h"
#include "view/view_engine.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <vector>

namespace velomark::test::viewer {

inline constexpr std::int32_t kT0 = 1700000000;

// Three channels every second: 600 lines, a 120-second gap, then 600 lines written
// under a second revision (other names and scale); channel 2 fails once after the gap.
inline QString writeDemoArchive(const QString& path, int channels = 3)
{
    sim::ArchiveContent content;
    for (int c = 1; c <= channels; ++c) {
        for (int rev = 1; rev <= 2; ++rev) {
            sim::ChannelRevision r;
            r.chan_id = c;
            r.rev_id = rev;
            r.name = (rev == 1 ? QStringLiteral("Канал %1") : QStringLiteral("Печь %1")).arg(c);
            r.unit = QStringLiteral("°C");
            r.scale_min = 0;
            r.scale_max = rev == 1 ? 100 : 200;
            r.digits = 5;
            r.decimals = 1;
            content.revisions.push_back(r);
        }
    }
    for (int c = 1; c <= channels; ++c) {
        for (int part = 0; part < 2; ++part) {
            sim::Segment s;
            s.chan_id = c;
            s.rev_id = part + 1;
            s.start_sec = kT0 + part * 720;
            s.period_ms = 1000;
            for (int i = 0; i < 600; ++i)
                s.samples.push_back(200 * c + (i % 100) * 5 + part * 300);
            if (part == 1 && c == 2)
                s.samples[300] = sim::kFailedSample;
            content.segments.push_back(s);
        }
    }
    QString error;
    EXPECT_TRUE(sim::writeArchive(path, content, sim::Envelope {}, &error)) << error.toStdString();
    return path;
}

// A cache of `lines` lines `periodMs` apart from second 1000, one channel rising by
// one per line; `gapAfter` >= 0 puts a 60-second gap after that line.
inline std::unique_ptr<Tarch_union_cash> makeCache(int lines, int cursor, int periodMs = 1000, int gapAfter = -1)
{
    auto c = std::make_unique<Tarch_union_cash>();
    c->rec_count = lines;
    c->cursor_id = cursor;
    c->main_chan_inf = { 1, periodMs };
    c->data.channels_count = 1;
    std::int64_t ms = 1000LL * 1000;
    for (int i = 0; i < lines; ++i) {
        c->ch_time[i] = { static_cast<std::int32_t>(ms / 1000), static_cast<std::int32_t>(ms % 1000) };
        c->data.chan[0][i] = i % 100;
        ms += periodMs;
        if (i == gapAfter)
            ms += 60000;
    }
    return c;
}

// How many pixels of column x in rows [top, bottom) have exactly this colour.
inline int countInColumn(const QImage& img, int x, int top, int bottom, QRgb colour)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

} // namespace velomark::test::viewer
