// Demo content for velomark-sim and the benchmarks: Cyrillic channel names, "°C".
#include "sim/data_file_writer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velomark::sim {

namespace {

// Both the demo archive's revisions and revision 1 of the demo journal's channel table take their
// names from here, so journal channels 1 to 4 match the demo archive's channels.
QString demoChannelName(int channel)
{
    return QStringLiteral("Темп. зоны ") + QString::number(channel);
}

// A slow wave per channel in tenths of a degree, with an occasional failed measurement.
std::int32_t demoSample(int channel, std::int64_t index)
{
    // Channels 3, 10, 17, … (channel % 7 == 3) report kFailedSample at sample indexes 500, 1497,
    // 2494, …, one in every 997 samples.
    if (channel % 7 == 3 && index % 997 == 500)
        return kFailedSample;
    // The wave is a triangle with a 1200-sample period, shifted 37 samples per channel so the
    // channels are out of step, and lifted by 200 per channel. Example: channel 2, index 0 gives
    // phase 74 and value 474; channel 1, index 700 gives phase 737, triangle 1200 - 737 = 463, and
    // value 663.
    const std::int64_t phase = (index + channel * 37) % 1200;
    const std::int64_t tri = phase < 600 ? phase : 1200 - phase;
    return static_cast<std::int32_t>(200 * channel + tri);
}

} // namespace

bool writeDemoArchive(const QString& path, const Envelope& envelope, int channels, double hours, int periodMs,
    std::int32_t startSec, QString* error, std::int64_t firstId)
{
    // Out-of-range arguments are clamped rather than rejected, because runServe passes its own
    // parsed values here as well as main.
    channels = std::clamp(channels, 1, velomark::kMaxChannels);
    periodMs = std::clamp(periodMs, 100, 300000);
    // Negative hours count as zero, and totalSamples is then forced to 1, so every channel gets at
    // least one sample. Example: 24 h at 1000 ms gives 86 400 samples in segments of 3600, so 24
    // segments per channel.
    const std::int64_t totalMs = static_cast<std::int64_t>(std::llround(std::max(hours, 0.0) * 3600000.0));
    const std::int64_t totalSamples = std::max<std::int64_t>(1, totalMs / periodMs);
    // Each segment holds one hour of samples; the period clamp keeps this at 12 or more.
    const std::int64_t perSegment = std::max<std::int64_t>(1, 3600000 / periodMs);

    ArchiveWriter w;
    // Once a step fails, ok stops every later write, but finish still runs so the writer is closed
    // and its error is kept.
    bool ok = w.open(path, firstId);
    // Every revision is written before any segment.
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
    // One Segment is reused for all writes; closed, close_sec and count keep their defaults, and
    // the sample vector is resized for each segment.
    Segment s;
    s.period_ms = periodMs;
    // The outer loop steps by hour and the inner loop by channel, so segment Ids run firstId +
    // hour * channels + (channel - 1).
    for (std::int64_t first = 0; ok && first < totalSamples; first += perSegment) {
        // The last hour may be shorter. Example: 1.5 h at 1000 ms gives 5400 samples, split into
        // segments of 3600 and 1800.
        const std::int64_t n = std::min(perSegment, totalSamples - first);
        // Start offsets need not fall on whole seconds. Example: at 700 ms there are 5142 samples
        // per segment, so the second segment starts 3 599 400 ms in, at second startSec + 3599
        // with msec 400.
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
    // finish is placed first so that the && cannot skip it after an earlier failure.
    ok = w.finish(envelope) && ok;
    if (!ok && error)
        *error = w.error();
    return ok;
}

namespace {

// One recording run of a channel: `count` samples every `period` ms from `startMs`
// (after the archive's start), cut into segments of `segLen`; the segment with index
// `revFrom` and later ones carry `rev2` (else `rev1`); an open tail segment follows
// when `openTail` >= 0, holding that many stored samples.
struct MixedRun {
    int chan;
    std::int64_t startMs;
    int period;
    int count;
    int segLen;
    int rev1;
    int rev2;
    // revFrom 0 puts rev2 on every segment. In channel 1's first run (segLen 60, revFrom 10), the
    // first 600 samples carry revision 1 and the last 300 carry revision 2.
    int revFrom;
    int openTail;
};

// Each segment is paired with its start offset in ms, so the segments can later be sorted into
// recording order.
struct TimedSegment {
    std::int64_t createMs;
    Segment segment;
};

} // namespace

ArchiveContent mixedArchive(std::int32_t startSec, std::int64_t firstId, int minutes)
{
    // Only the runs whose counts use samplesIn(span - …) scale with minutes; the runs with fixed
    // starts and counts (up to 33 min in) do not.
    minutes = std::clamp(minutes, 30, 600);
    const std::int64_t min = 60000;
    const std::int64_t span = minutes * min;
    ArchiveContent a;
    a.first_id = firstId;
    struct Rev {
        int chan, rev, decimals;
        const char* name;
        const char* unit;
        double lo, hi;
    };
    // The rows give chan, rev, decimals, name, unit, scale_min and scale_max; channel 1 has three
    // revisions and channel 5 two, each with different decimals, and digits is always 5.
    const Rev revs[] = {
        { 1, 1, 1, "Давление", "кПа", 0, 600 },
        { 1, 2, 2, "Давление", "кПа", 0, 600 },
        { 1, 3, 0, "Давление вх.", "МПа", -10, 10 },
        { 2, 1, 1, "Темп. 2", "°C", -50, 150 },
        { 3, 1, 0, "Вибрация", "мм/с", 0, 50 },
        { 4, 1, 2, "Уровень", "м", 0, 12.5 },
        { 5, 1, 1, "Расход", "м3/ч", 0, 1000 },
        { 5, 2, 3, "Расход", "л/с", 0, 277.5 },
        { 6, 1, 1, "Резерв", "%", 0, 100 },
        { 7, 1, 0, "Импульсы", "", 0, 9999 },
        { 8, 1, 3, "Влажность", "%", 0, 100 },
    };
    for (const Rev& r : revs) {
        ChannelRevision c;
        c.chan_id = r.chan;
        c.rev_id = r.rev;
        c.name = QString::fromUtf8(r.name);
        c.unit = QString::fromUtf8(r.unit);
        c.scale_min = r.lo;
        c.scale_max = r.hi;
        c.digits = 5;
        c.decimals = r.decimals;
        a.revisions.push_back(c);
    }
    // samplesIn rounds down. Example: a 40-minute span less 17 minutes is 1 380 000 ms, which at
    // 1000 ms gives 1380 samples.
    const auto samplesIn = [](std::int64_t ms, int period) { return static_cast<int>(ms / period); };
    // The fields are chan, startMs, period, count, segLen, rev1, rev2, revFrom, openTail. Example
    // at 40 minutes: channel 8 has 1199 samples in segments of 30, which makes 39 full segments
    // plus one of 29, followed by an open tail of 10.
    const std::vector<MixedRun> runs = {
        // 1000 ms, then a pause and a resume on phase .300 with another revision.
        { 1, 0, 1000, 900, 60, 1, 2, 10, -1 },
        { 1, 16 * min + 300, 1000, samplesIn(span - 17 * min, 1000), 60, 3, 3, 0, 40 },
        // 500 ms on phase .250, resumed on phase .700.
        { 2, 250, 500, 2400, 120, 1, 1, 0, -1 },
        { 2, 25 * min + 700, 500, samplesIn(span - 26 * min, 500), 140, 1, 1, 0, -1 },
        // 50 ms: too fast to lead the grid or be interpolated.
        { 3, 2 * min + 30, 50, 2400, 400, 1, 1, 0, -1 },
        { 3, 30 * min + 530, 50, 1200, 400, 1, 1, 0, -1 },
        // 300000 ms, open tail without samples.
        { 4, 0, 300000, samplesIn(span, 300000), 100, 1, 1, 0, 0 },
        // 200 ms on phase .120, revision change with other decimals.
        { 5, min + 120, 200, 6000, 300, 1, 2, 10, -1 },
        // Resumed at .300 in segments of 2.6 s: they begin at .300, .900, .500, .100, .700,
        // … so that most segments' first second also holds the previous one's last samples.
        { 5, 23 * min + 300, 200, 1300, 13, 2, 2, 0, -1 },
        // 100 ms bursts, the second on another phase.
        { 7, 5 * min + 900, 100, 600, 600, 1, 1, 0, -1 },
        { 7, 12 * min + 450, 100, 600, 250, 1, 1, 0, -1 },
        { 7, 33 * min + 900, 100, 600, 600, 1, 1, 0, -1 },
        // 2000 ms on phase .500 with failed measurements and an open tail.
        { 8, 500, 2000, samplesIn(span - 2000, 2000), 30, 1, 1, 0, 10 },
    };
    std::vector<TimedSegment> all;
    // The counters are indexed by channel number (slots 1 to 48) and run on across runs and
    // segments, so each channel's ramp continues through pauses.
    std::vector<std::int64_t> produced(49, 0);
    const auto sampleOf = [&](int chan) {
        const std::int64_t i = produced[static_cast<std::size_t>(chan)]++;
        // Channel 8 fails at counter values 41, 138, 235, …
        if (chan == 8 && i % 97 == 41)
            return kFailedSample;
        // This is a ramp with step chan % 5 + 1 that wraps every 20000. Example: channel 3 starts
        // at 27000 and, with step 4, comes back to 27000 at i = 5000.
        return static_cast<std::int32_t>(chan * 10000 + (i * (chan % 5 + 1)) % 20000 - 3000);
    };
    // place takes fresh samples from sampleOf and leaves close_sec and count at their defaults.
    const auto place = [&](int chan, int rev, std::int64_t ms, int period, int n, bool closed) {
        Segment s;
        s.chan_id = chan;
        s.rev_id = rev;
        s.start_sec = static_cast<std::int32_t>(startSec + ms / 1000);
        s.start_msec = static_cast<std::int32_t>(ms % 1000);
        s.period_ms = period;
        s.closed = closed;
        for (int k = 0; k < n; ++k)
            s.samples.push_back(sampleOf(chan));
        all.push_back({ ms, std::move(s) });
    };
    // The only segment of channel 6 has been recording since the first second: the
    // archive's first segment.
    place(6, 1, 0, 1000, 0, false);
    for (const MixedRun& r : runs) {
        int segIndex = 0;
        std::int64_t ms = r.startMs;
        // Each segment starts where the previous one ended (ms advances by n * period), and
        // segIndex picks the revision.
        for (int done = 0; done < r.count; ++segIndex) {
            const int n = std::min(r.segLen, r.count - done);
            place(r.chan, segIndex >= r.revFrom ? r.rev2 : r.rev1, ms, r.period, n, true);
            done += n;
            ms += static_cast<std::int64_t>(n) * r.period;
        }
        // The open tail starts right after the last closed sample and takes the revision of the
        // next segment index; with openTail 0 (channel 4) it has no samples.
        if (r.openTail >= 0)
            place(r.chan, segIndex >= r.revFrom ? r.rev2 : r.rev1, ms, r.period, r.openTail, false);
    }
    // The sort is stable, so segments with the same start keep their insertion order; channel 6's
    // open segment, placed before the runs of channels 1 and 4 that also start at 0, stays first
    // and gets first_id.
    std::stable_sort(
        all.begin(), all.end(), [](const TimedSegment& x, const TimedSegment& y) { return x.createMs < y.createMs; });
    for (TimedSegment& t : all)
        a.segments.push_back(std::move(t.segment));
    return a;
}

// Setpoint initialisers follow the field order rev_id, sp_id, number, name, source2, level,
// direction, source_kind, source, hysteresis and colour; the same two setpoints are added for
// revisions 1 and 2.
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
    // Each row gives code, p1 to p4 and rev; of the 28 rows, the last 7 use revision 2.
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
    // Records are 47 s apart, and msec steps by 130 modulo 1000 (… 910, 40, …). Each record has id
    // 0, so the writer numbers them consecutively.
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
