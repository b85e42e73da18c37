// The data-file writer on the export benchmark's archive (48 channels × 24 h at 1 s,
// 4.1 million samples), against a floor measured in the same run: the same blobs
// inserted with bare SQLite calls in one transaction, no envelope. Also the time to
// take the envelope off that file and put it back (journalled, synced).

#include "sim/data_file_writer.h"
#include "datafile/envelope.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

template <typename F> double seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Builds the same number of rows as the writer, 48 × 24 one-hour blobs, with an in-memory journal,
// no syncing and a single transaction.
void floorWrite(const QString& path, int channels, int hours)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
        "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;"
        "CREATE TABLE a1 (Id INTEGER PRIMARY KEY, c, r, s, m, e, p, n, Segment_data BLOB); BEGIN;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // The placeholders are the channel, the start second h * 3600 and the end second h * 3600 +
    // 3599. The fixed values are 1000 ms and 3600 samples.
    sqlite3_prepare_v2(db, "INSERT INTO a1 VALUES (NULL,?,1,?,0,?,1000,3600,?);", -1, &st, nullptr);
    // Every row shares one 14400-byte blob of 3600 four-byte samples. It outlives each step, so
    // SQLITE_STATIC needs no copy.
    const std::vector<unsigned char> blob(3600 * 4, 7);
    for (int h = 0; h < hours; ++h) {
        for (int c = 1; c <= channels; ++c) {
            sqlite3_bind_int(st, 1, c);
            sqlite3_bind_int(st, 2, h * 3600);
            sqlite3_bind_int(st, 3, h * 3600 + 3599);
            sqlite3_bind_blob(st, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString floorPath = dir.filePath(QStringLiteral("floor.db"));
    const QString path = dir.filePath(QStringLiteral("big.rad"));

    const double floor = seconds([&] { floorWrite(floorPath, 48, 24); });
    bool ok = false;
    // Same shape as the floor: 48 channels, 24 hours, 1000 ms per sample.
    const double writer
        = seconds([&] { ok = velomark::sim::writeDemoArchive(path, {}, 48, 24.0, 1000, 1773532800, nullptr); });
    if (!ok) {
        std::fprintf(stderr, "writer failed\n");
        return 1;
    }
    velomark::DataFileEnvelope envelope;
    // Only this result is reported as FAILED; the encrypt() that follows is timed but its result
    // is not checked.
    const double open = seconds([&] { ok = envelope.decrypt(path); });
    const double close = seconds([&] { envelope.encrypt(); });

    // 48 × 24 × 3600 = 4147200, and the size is that of the file after the envelope is back on.
    std::printf("archive: 48 channels x 24 h at 1 s = 4147200 samples, %.1f MB\n",
        static_cast<double>(QFileInfo(path).size()) / 1e6);
    std::printf("floor (bare inserts):       %8.3f s\n", floor);
    std::printf("writer (with envelope):     %8.3f s   ratio %.2f\n", writer, writer / floor);
    std::printf("envelope off / back on:     %8.4f s / %.4f s%s\n", open, close, ok ? "" : " (FAILED)");
    return ok ? 0 : 1;
}
