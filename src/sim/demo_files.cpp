// Demo content for velomark-sim and the benchmarks: Cyrillic channel names, "°C".
#include "sim/data_file_writer.h"

#include <algorithm>
#include <cmath>

namespace velomark::sim {

namespace {

QString demoChannelName(int channel)
{
    return QStringLiteral("Темп. зоны ") + QString::number(channel);
}

// A slow wave per channel in tenths of a degree, with an occasional failed measurement.
std::int32_t demoSample(int channel, std::int64_t index)
{
    if (channel % 7 == 3 && index % 997 == 500)
        return kFailedSample;
    const std::int64_t phase = (index + channel * 37) % 1200;
    const std::int64_t tri = phase < 600 ? phase : 1200 - phase;
    return static_cast<std::int32_t>(200 * channel + tri);
}

} // namespace

bool writeDemoArchive(const QString& path, const Envelope& envelope, int channels, double hours, int periodMs,
    std::int32_t startSec, QString* error)
{
    channels = std::clamp(channels, 1, velomark::kMaxChannels);
    periodMs = std::clamp(periodMs, 100, 300000);
    const std::int64_t totalMs = static_cast<std::int64_t>(std::llround(std::max(hours, 0.0) * 3600000.0));
    const std::int64_t totalSamples = std::max<std::int64_t>(1, totalMs / periodMs);
    const std::int64_t perSegment = std::max<std::int64_t>(1, 3600000 / periodMs);

    ArchiveWriter w;
    bool ok = w.open(path);
    for (int c = 1; ok && c <= channels; ++c) {
        ChannelRevision r;
        r.chan_id = c;
        r.rev_id = 1;
        r.name = demoChannelName(c);
        r.unit = QStringLiteral("°C");
        r.scale_min = 0.0;
        r.scale_max = 1000.0;
        r.digits = 5;
        r.decimals = 1;
        ok = w.addRevision(r);
    }
    Segment s;
    s.period_ms = periodMs;
    for (std::int64_t first = 0; ok && first < totalSamples; first += perSegment) {
        const std::int64_t n = std::min(perSegment, totalSamples - first);
        const std::int64_t startMs = first * periodMs;
        for (int c = 1; ok && c <= channels; ++c) {
            s.chan_id = c;
            s.rev_id = 1;
            s.start_sec = static_cast<std::int32_t>(startSec + startMs / 1000);
            s.start_msec = static_cast<std::int32_t>(startMs % 1000);
            s.samples.resize(static_cast<std::size_t>(n));
            for (std::int64_t k = 0; k < n; ++k)
                s.samples[static_cast<std::size_t>(k)] = demoSample(c, first + k);
            ok = w.addSegment(s);
        }
    }
    ok = w.finish(envelope) && ok;
    if (!ok && error)
        *error = w.error();
    return ok;
}

JournalContent demoJournal(std::int32_t startSec)
{
    JournalContent j;
    for (int c = 1; c <= 4; ++c) {
        j.channels.push_back({ 1, c, demoChannelName(c) });
        j.channels.push_back({ 2, c, QStringLiteral("Зона ") + QString::number(c) });
    }
    j.events.push_back({ 1, 1, QStringLiteral("Открыта дверь печи") });
    j.events.push_back({ 2, 1, QStringLiteral("Открыта дверь камеры") });
    for (int rev = 1; rev <= 2; ++rev) {
        j.setpoints.push_back({ rev, 1, 1, QStringLiteral("Перегрев"), QStringLiteral("°C"), 0, 1, 1,
            QStringLiteral("2"), QStringLiteral("0,5"), 0 });
        j.setpoints.push_back({ rev, 2, 2, QStringLiteral("Мало"), QStringLiteral("мин"), 1, 0, 0,
            QStringLiteral("Вход"), QStringLiteral("1,0"), 2 });
    }
    struct Row {
        std::int32_t code, p1, p2, p3, p4, rev;
    };
    const Row rows[] = {
        { 11, 0, 0, 0, 0, 1 },
        { 11, 0, 1, 0, 0, 1 },
        { 17, 0, 0, 2, 0, 1 },
        { 9, 0, 0, 0, 0, 1 },
        { 3, 1, 1, 0, 0, 1 },
        { 3, 1, 0, 0, 0, 1 },
        { 4, 1, 1, 0, 0, 1 },
        { 6, 2, 0, 0, 0, 1 },
        { 5, 2, 1, 3, 0, 1 },
        { 8, 0, 0, 2, 0, 1 },
        { 40, 3, 0, 0, 2, 1 },
        { 41, 1, 0, 0, 0, 1 },
        { 38, 2, 0, 0, 0, 1 },
        { 2, 4, 1, 0, 0, 1 },
        { 45, 5, 1, 0, 0, 1 },
        { 46, 6, 0, 0, 0, 1 },
        { 47, 7, 1, 0, 0, 1 },
        { 7, 2, 0, 0, 0, 1 },
        { 39, 1, 0, 0, 0, 1 },
        { 35, 0, 0, 0, 0, 1 },
        { 35, 0, 1, 0, 0, 1 },
        { 22, 0, 0, 0, 0, 2 },
        { 42, 1, 0, 0, 0, 2 },
        { 3, 1, 1, 0, 0, 2 },
        { 48, 0, 0, 0, 0, 2 },
        { 1, 0, 0, 0, 0, 2 },
        { 10, 0, 0, 0, 0, 2 },
        { 11, 0, 2, 0, 0, 2 },
    };
    std::int32_t t = startSec;
    std::int32_t ms = 0;
    for (const Row& r : rows) {
        j.records.push_back({ t, ms, r.code, r.p1, r.p2, r.p3, r.p4, r.rev, 0 });
        t += 47;
        ms = (ms + 130) % 1000;
    }
    return j;
}

} // namespace velomark::sim
