// One view build of 10000 lines over 8 channels of different periods from a big
// archive, next to the floor of merely reading the same samples through the blob
// interface (open each segment's blob, 4 bytes per sample). Also counts the heap
// allocations made during the build: the caches are fixed blocks, so there must be
// none per line.

#include "sim/data_file_writer.h"
#include "view/view_cache.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace sim = velomark::sim;

namespace {

std::atomic<long> g_allocations { 0 };

} // namespace

// Every heap allocation of the process goes through malloc (operator new and Qt's
// containers alike): count them by interposing the allocator's entry points.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}

namespace {

constexpr std::int32_t kStart = 1710460800;
constexpr int kHours = 6;
constexpr int kArchiveChannels = 16;
// The task's channels and their periods (ms); the others fill the archive.
constexpr int kPeriods[kArchiveChannels]
    = { 100, 200, 250, 500, 1000, 2000, 5000, 10000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000 };

bool writeBigArchive(const QString& path)
{
    sim::ArchiveWriter w;
    if (!w.open(path))
        return false;
    for (int c = 1; c <= kArchiveChannels; ++c) {
        sim::ChannelRevision r;
        r.chan_id = c;
        r.name = QStringLiteral("Канал %1").arg(c);
        r.unit = QStringLiteral("°C");
        r.decimals = 1;
        w.addRevision(r);
    }
    // Hourly segments of every channel, interleaved as a recorder writes them.
    for (int h = 0; h < kHours; ++h) {
        for (int c = 1; c <= kArchiveChannels; ++c) {
            sim::Segment s;
            s.chan_id = c;
            s.start_sec = kStart + h * 3600;
            s.period_ms = kPeriods[c - 1];
            const int n = 3600 * 1000 / s.period_ms;
            s.samples.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                s.samples[static_cast<std::size_t>(i)] = (i * 7 + c * 13) % 2000 - 1000;
            if (!w.addSegment(s))
                return false;
        }
    }
    return w.finish(sim::Envelope { true, QStringLiteral("4837"), false });
}

template <typename F> double seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

volatile long g_sink;

// Reads, through the blob interface, every sample of each task channel whose time
// lies within [from, to] (seconds): what the build cannot avoid reading.
long readFloor(const QString& path, const Texec_task& task, std::int32_t from, std::int32_t to)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    long samples = 0;
    for (int k = 0; k < task.channels_count; ++k) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT Id, Create_Sec_time, Period, 7 FROM a1 WHERE Chan_id = ? ORDER BY Id", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, task.ch_index[static_cast<std::size_t>(k)]);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(st, 0);
            const std::int32_t create = sqlite3_column_int(st, 1);
            const std::int32_t period = sqlite3_column_int(st, 2);
            const std::int64_t firstMs = std::max<std::int64_t>(0, (static_cast<std::int64_t>(from) - create) * 1000);
            const std::int64_t lastMs = (static_cast<std::int64_t>(to) - create) * 1000 + 999;
            if (lastMs < 0)
                continue;
            sqlite3_blob* blob = nullptr;
            if (sqlite3_blob_open(db, "main", "a1", "Segment_data", id, 0, &blob) != SQLITE_OK)
                continue;
            const int count = sqlite3_blob_bytes(blob) / 4;
            const int first = static_cast<int>((firstMs + period - 1) / period);
            const int last = std::min<int>(count - 1, static_cast<int>(lastMs / period));
            for (int i = first; i <= last; ++i) {
                unsigned char b[4];
                if (sqlite3_blob_read(blob, b, 4, i * 4) == SQLITE_OK)
                    g_sink = g_sink + b[0];
                ++samples;
            }
            sqlite3_blob_close(blob);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.rad"));
    std::printf("writing %d channels x %d h ...\n", kArchiveChannels, kHours);
    if (!writeBigArchive(path)) {
        std::fprintf(stderr, "could not write the archive\n");
        return 1;
    }

    auto view = std::make_unique<TDB_View>(path);
    if (!view->Open_db()) {
        std::fprintf(stderr, "could not open the archive (error %d)\n", view->errCode());
        return 1;
    }
    Texec_task& task = *view->out_channels_ptr;
    task = Texec_task {};
    for (int c = 1; c <= kViewMaxChannels; ++c)
        task.ch_index[static_cast<std::size_t>(task.channels_count++)] = c;
    task.rec_limit = kUnionCashLines;
    view->set_gBorder_State(F_CURRENT);

    const Tarch_time start { kStart + kHours * 3600 / 2, 0 };
    constexpr int kRounds = 15;
    double best = 1e9;
    long allocations = 0;
    for (int r = 0; r < kRounds; ++r) {
        view->unionData().rec_count = 0;
        view->unionData().cursor_id = 0;
        view->set_gStart_time(start);
        const long before = g_allocations.load();
        bool ok = false;
        best = std::min(best, seconds([&] { ok = view->UpdateViewCash(); }));
        allocations = g_allocations.load() - before;
        if (!ok) {
            std::fprintf(stderr, "the view build failed\n");
            return 1;
        }
    }
    const Tarch_union_cash& cache = view->unionData();
    const std::int32_t from = cache.ch_time[0].sec_t;
    const std::int32_t to = cache.ch_time[static_cast<std::size_t>(cache.rec_count - 1)].sec_t;
    const int lines = cache.rec_count;
    const int cursor = cache.cursor_id;
    const int mainPeriod = cache.main_chan_inf.period;
    const Texec_task taskCopy = task;

    // The same build with a tenth of the lines: what it saves in allocations is what
    // the lines themselves cost (statements and blobs are opened per build and segment).
    task.rec_limit = kUnionCashLines / 10;
    view->set_gStart_time(start);
    const long beforeShort = g_allocations.load();
    view->UpdateViewCash();
    const long shortAllocations = g_allocations.load() - beforeShort;
    const int shortLines = view->unionData().rec_count;
    task.rec_limit = kUnionCashLines;

    // The floor reads through a second connection while the view holds the file plain.
    double floor = 1e9;
    long samples = 0;
    for (int r = 0; r < kRounds; ++r)
        floor = std::min(floor, seconds([&] { samples = readFloor(path, taskCopy, from, to); }));
    view.reset();

    std::printf("lines: %d, cursor: %d, main period: %d ms, seconds %d..%d, channels: %d, samples in range: %ld\n",
        lines, cursor, mainPeriod, from, to, taskCopy.channels_count, samples);
    std::printf("floor (blob reads of the same samples): %.4f s\n", floor);
    std::printf("view build (UpdateViewCash):            %.4f s\n", best);
    std::printf("ratio: %.2f (goal <= 3.00)\n", best / floor);
    std::printf("heap allocations during one build: %ld for %d lines, %ld for %d lines (%.4f per extra line)\n",
        allocations, lines, shortAllocations, shortLines,
        static_cast<double>(allocations - shortAllocations) / std::max(1, lines - shortLines));
    return 0;
}
