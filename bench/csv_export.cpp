// CSV export speed: the per-channel and group exports of a day-long archive
// (48 channels × 24 h at 1 s, 4.1 million samples) through the export object and its
// worker, each against a floor measured in the same run: the least code that reads
// each segment's blob in one piece and writes date;time;value lines into one file per
// channel (no steps, no locale, no encoding). Goals: per channel within 2.5× of the
// floor, groups within 5×. Peak memory is reported too: it must not grow with the
// archive.
#include "export/export_objects.h"
#include "foundation/app_locale.h"
#include "foundation/home.h"
#include "sim/data_file_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kChannels = 48;
constexpr int kHours = 24;
constexpr int kPeriodMs = 1000;
// The same start second is used by every segment and by the floor's date arithmetic below.
constexpr std::int32_t kStart = 1710460800; // 15.03.2024 00:00:00

// Writes kChannels revisions and then kHours × kChannels one-hour segments, hour by hour. It stops
// at the first failing writer call, and only a failing finish() prints the writer's error.
bool writeBigArchive(const QString& path)
{
    velomark::sim::ArchiveWriter w;
    if (!w.open(path))
        return false;
    for (int ch = 1; ch <= kChannels; ++ch) {
        velomark::sim::ChannelRevision r;
        r.chan_id = ch;
        r.name = QStringLiteral("Канал %1").arg(ch);
        r.unit = QStringLiteral("°C");
        // The floor derives its scale from the same ch % 3, so these two must change together.
        r.decimals = ch % 3; // 0, 1 and 2 decimals
        if (!w.addRevision(r))
            return false;
    }
    // With kPeriodMs = 1000 this gives 3600 samples per hour.
    const int perHour = 3600 * 1000 / kPeriodMs;
    for (int h = 0; h < kHours; ++h) {
        for (int ch = 1; ch <= kChannels; ++ch) {
            velomark::sim::Segment s;
            s.chan_id = ch;
            s.start_sec = kStart + h * 3600;
            s.period_ms = kPeriodMs;
            s.samples.resize(static_cast<std::size_t>(perHour));
            // Example: channel 1, hour 0, k 0 gives 10000 * sin(1) ≈ 8414.7, truncated to 8414,
            // plus 100, so 8514.
            for (int k = 0; k < perHour; ++k)
                s.samples[static_cast<std::size_t>(k)]
                    = static_cast<std::int32_t>(10000 * std::sin((h * perHour + k) * 0.001 + ch)) + ch * 100;
            if (!w.addSegment(s))
                return false;
        }
    }
    velomark::sim::Envelope env;
    env.serial = QStringLiteral("4837001");
    if (!w.finish(env)) {
        std::fprintf(stderr, "%s\n", qPrintable(w.error()));
        return false;
    }
    return true;
}

// The floor: one file per channel, each segment's blob read in one piece.
std::int64_t floorExport(const QString& plainDb, const QString& outDir)
{
    // Returns -1 only if the database cannot be opened; otherwise it returns the number of lines
    // written over all channels.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(plainDb).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_stmt* st = nullptr;
    // Segments come out in Id order, and one prepared statement is rebound for each channel.
    sqlite3_prepare_v2(
        db, "SELECT Create_Sec_time, Period, Segment_data FROM a1 WHERE Chan_id = ? ORDER BY Id;", -1, &st, nullptr);
    std::int64_t written = 0;
    std::string buf;
    for (int ch = 1; ch <= kChannels; ++ch) {
        std::FILE* f
            = std::fopen(QFile::encodeName(outDir + QStringLiteral("/floor_%1.csv").arg(ch)).constData(), "wb");
        // Example: channel 5 has 5 % 3 = 2 decimals, so scale is 100 and raw 8514 prints as 85.14.
        const double scale = std::pow(10.0, ch % 3);
        sqlite3_bind_int(st, 1, ch);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const std::int64_t start = sqlite3_column_int(st, 0);
            const int period = sqlite3_column_int(st, 1);
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(st, 2));
            // Each sample is 4 bytes in the blob.
            const int n = sqlite3_column_bytes(st, 2) / 4;
            for (int k = 0; k < n; ++k) {
                // Multiplying before dividing keeps periods that are not whole seconds exact until
                // the final truncation.
                const std::int64_t t = start + static_cast<std::int64_t>(k) * period / 1000;
                const std::int64_t day = t / 86400, tod = t % 86400;
                // Civil date of the day number (days since 1970-01-01).
                const std::int64_t z = day + 719468, era = z / 146097, doe = z - era * 146097;
                const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
                // Continuing the example, yoe 24 and doy 14 give mp 0. Months are counted from
                // March, so mp 10 and 11 are January and February.
                const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
                const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
                const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
                // January and February belong to the next civil year, hence the + 1 when m <= 2.
                const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
                char line[64];
                char* p = line;
                auto two = [&p](int v) {
                    *p++ = static_cast<char>('0' + v / 10);
                    *p++ = static_cast<char>('0' + v % 10);
                };
                // two() writes exactly two digits, so the year goes out as two pairs and every
                // value passed must lie in 0..99.
                two(d), *p++ = '.', two(m), *p++ = '.', two(y / 100), two(y % 100), *p++ = ';';
                two(static_cast<int>(tod / 3600)), *p++ = ':', two(static_cast<int>(tod / 60 % 60)), *p++ = ':';
                two(static_cast<int>(tod % 60)), *p++ = ';';
                int len = static_cast<int>(p - line);
                // The bytes are assembled little-endian whatever the host byte order is.
                const std::int32_t raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(blob[4 * k])
                    | (static_cast<std::uint32_t>(blob[4 * k + 1]) << 8)
                    | (static_cast<std::uint32_t>(blob[4 * k + 2]) << 16)
                    | (static_cast<std::uint32_t>(blob[4 * k + 3]) << 24));
                // to_chars without a format writes the shortest form, so 8500 / 100 prints as 85.
                // Two bytes stay free for CR LF.
                len = static_cast<int>(std::to_chars(line + len, line + sizeof line - 2, raw / scale).ptr - line);
                line[len++] = '\r';
                line[len++] = '\n';
                buf.append(line, static_cast<std::size_t>(len));
                // The buffer is flushed beyond 256 KiB, which keeps memory bounded whatever the
                // archive's length.
                if (buf.size() > (1 << 18)) {
                    std::fwrite(buf.data(), 1, buf.size(), f);
                    buf.clear();
                }
                ++written;
            }
        }
        // The rest of each channel is written before its file closes.
        std::fwrite(buf.data(), 1, buf.size(), f);
        buf.clear();
        std::fclose(f);
        // The reset lets the statement be bound to the next channel.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return written;
}

// Lines in the files below `dir` (CR LF counted).
std::int64_t linesBelow(const QString& dir)
{
    // Counts '\n' bytes in 1 MiB reads in the files directly in dir, not in subdirectories; files
    // that cannot be opened are skipped.
    std::int64_t lines = 0;
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files)) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        while (!f.atEnd())
            lines += f.read(1 << 20).count('\n');
    }
    return lines;
}

// The export object's run, in seconds (-1 on failure).
double objectExport(const QString& path, TExpType type)
{
    // Opening the database is not timed; the clock covers only the start of the export thread
    // through WaitExport().
    TDB_Archive_exp obj(path);
    if (!obj.Open_db())
        return -1;
    obj.setgCsvTimeFormat(DATE_TIME);
    obj.setgExportType(type);
    QElapsedTimer t;
    t.start();
    obj.Start_exp_thread();
    obj.WaitExport();
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    return obj.exportFailed() ? -1 : s;
}

// The second field of /proc/self/statm is the resident page count. It is converted to KiB and
// gives 0 if the file is missing or unparsable.
long rssKb()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The largest resident size seen while it lives (sampled every 5 ms).
class RssWatch {
public:
    // Sampling starts as soon as the object is built. Only this thread writes peak_, so the
    // separate load and store do not race.
    RssWatch()
        : thread_([this] {
            while (!stop_.load()) {
                peak_.store(std::max(peak_.load(), rssKb()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    { }
    ~RssWatch() { stop(); }
    // Can be called more than once: joinable() is false after the first join, so the destructor's
    // call only reads the peak.
    long stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        return peak_.load();
    }

private:
    std::atomic<bool> stop_ { false };
    std::atomic<long> peak_ { 0 };
    // Declared last so that stop_ and peak_ are initialised before the thread that reads them
    // starts.
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // Export output goes under the home directory (see out below), so it lands in the temporary
    // directory.
    velomark::setHomeDir(tmp.path());
    velomark::setAppLocale(QStringLiteral("ru_RU"));
    const QString archive = tmp.filePath(QStringLiteral("big.rad"));
    const QString plain = tmp.filePath(QStringLiteral("plain.db"));
    QElapsedTimer t;
    t.start();
    // The copy is taken after finish(), so the plain file holds the complete archive.
    if (!writeBigArchive(archive) || !QFile::copy(archive, plain))
        return 1;
    // The floor reads a plain copy: unscramble it with the writer's own key stream.
    velomark::sim::xorEnvelopeBlocks(plain);
    // 48 × 24 × 3600 = 4147200 samples.
    const double samples = static_cast<double>(kChannels) * kHours * 3600 * 1000 / kPeriodMs;
    std::printf("archive: %d channels x %d h at %d ms = %.0f samples, written in %.1f s\n", kChannels, kHours,
        kPeriodMs, samples, t.elapsed() / 1000.0);
    const long rssStart = rssKb();
    // Started after rssStart is read, so the peak covers every round's exports.
    RssWatch watch;

    double floorBest = 1e9, chanBest = 1e9, groupBest = 1e9;
    // The first argument sets the number of rounds; a non-numeric argument gives 0 from atoi,
    // which is raised to 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    for (int r = 0; r < rounds; ++r) {
        t.restart();
        // A floor that does not write exactly one line per sample ends the run with 1.
        if (floorExport(plain, tmp.path()) != static_cast<std::int64_t>(samples))
            return 1;
        // The best of the rounds counts for every figure.
        floorBest = std::min(floorBest, t.nsecsElapsed() / 1e9);
        const double c = objectExport(archive, ET_CSV_CHANNEL);
        const double g = objectExport(archive, ET_CSV_GROUP);
        if (c < 0 || g < 0)
            return 1;
        chanBest = std::min(chanBest, c);
        groupBest = std::min(groupBest, g);
    }
    // The serial in this path is the envelope serial from writeBigArchive.
    const QString out = velomark::homePath(QStringLiteral("Export_to_csv/4837001"));
    std::printf("lines written by the last exports (per channel and groups together): %lld\n",
        static_cast<long long>(linesBelow(out)));
    std::printf("floor:       %6.2f s  %6.2f M samples/s\n", floorBest, samples / floorBest / 1e6);
    std::printf("per channel: %6.2f s  %6.2f M samples/s  %.2fx floor (goal <= 2.5x)\n", chanBest,
        samples / chanBest / 1e6, chanBest / floorBest);
    std::printf("groups:      %6.2f s  %6.2f M samples/s  %.2fx floor (goal <= 5x)\n", groupBest,
        samples / groupBest / 1e6, groupBest / floorBest);
    std::printf("resident memory: %ld KiB before the exports, at most %ld KiB during them\n", rssStart, watch.stop());
    // Exit code 2 marks missed goals, while 1 marks a failed step.
    const bool ok = chanBest <= 2.5 * floorBest && groupBest <= 5 * floorBest;
    std::printf("%s\n", ok ? "goals met" : "GOALS MISSED");
    return ok ? 0 : 2;
}
