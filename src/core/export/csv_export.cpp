/*
 * Holds the pieces the CSV exports share: the length of one step, a chunked reader of segment
 * blobs, the arithmetic between a segment's start time, its period and sample indices, the first
 * row Id of a time-limited export, and the reset of a work record. SegmentSamples opens one row's
 * Segment_data blob and answers samples by index from a cached chunk of decoded little-endian
 * 32-bit values, reading the blob again only when an index falls outside that chunk.
 */
#include "export/csv_export.h"

#include "datafile/sqlite_access.h"
#include "export/csv_export_internal.h"
#include "foundation/home.h"
#include "foundation/le_bytes.h"
#include "foundation/log.h"

#include <QDir>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace velomark {
namespace {

// Atomic, so a store from one thread and a load from another do not race.
std::atomic<int> g_stepMs { 1000 };

// 8192 samples of 4 bytes: each blob read fetches at most 32 KiB.
constexpr int kChunkSamples = 8192;

} // namespace

void setExportStepMsForTests(int ms)
{
    g_stepMs.store(ms);
}

int exportStepMs()
{
    return g_stepMs.load();
}

bool SegmentSamples::open(sqlite3* db, std::int64_t rowId)
{
    // Closing first means reopening never leaves the previous blob open.
    close();
    if (sqlite3_blob_open(db, "main", "a1", "Segment_data", rowId, 0, &blob_) != SQLITE_OK) {
        if (blob_ != nullptr)
            sqlite3_blob_close(blob_);
        blob_ = nullptr;
        return false;
    }
    // The blob size in bytes; trailing bytes that do not make up a whole 4-byte sample are never
    // read.
    bytes_ = sqlite3_blob_bytes(blob_);
    first_ = 0;
    chunk_.clear();
    return true;
}

bool SegmentSamples::sample(std::int32_t k, std::int32_t& raw)
{
    // The sample must lie wholly inside the blob: with bytes_ = 10, k = 1 passes (8 <= 10) and k =
    // 2 fails (12 > 10). The 64-bit product keeps a large k from overflowing.
    if (blob_ == nullptr || k < 0 || static_cast<std::int64_t>(k) * 4 + 4 > bytes_)
        return false;
    if (k < first_ || k >= first_ + static_cast<std::int32_t>(chunk_.size())) {
        // The chunk starts at k and holds no more than the samples left: with 10000 samples and k
        // = 9000, n = min(8192, 1000) = 1000. Reading forward then hits the cache, while an index
        // below first_ reads again.
        const std::int32_t n = std::min<std::int32_t>(kChunkSamples, bytes_ / 4 - k);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * 4);
        if (sqlite3_blob_read(blob_, bytes.data(), n * 4, k * 4) != SQLITE_OK) {
            // The chunk is emptied so that no stale samples are served after a failed read.
            chunk_.clear();
            return false;
        }
        chunk_.resize(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
            chunk_[static_cast<std::size_t>(i)] = velomark::le::get_i32(bytes.data() + 4 * i);
        }
        first_ = k;
    }
    raw = chunk_[static_cast<std::size_t>(k - first_)];
    return true;
}

bool SegmentSamples::close()
{
    if (blob_ == nullptr)
        return true;
    // blob_ is cleared even when closing reports an error, so the blob is never closed twice.
    const bool ok = sqlite3_blob_close(blob_) == SQLITE_OK;
    blob_ = nullptr;
    chunk_.clear();
    return ok;
}

QString exportFolder()
{
    return homePath(QStringLiteral("Export_to_csv"));
}

bool makeFolder(const QString& path)
{
    return QDir().mkpath(path);
}

Tarch_time sampleTime(const Tarch_time& start, std::int64_t index, std::int32_t period)
{
    // Example: start {100, 900}, index 3, period 250 gives ms = 750 + 900 = 1650, so the time is
    // 101 s 650 ms.
    const std::int64_t ms = index * period + start.msec_t;
    Tarch_time t;
    t.sec_t = static_cast<std::int32_t>(start.sec_t + ms / 1000);
    t.msec_t = static_cast<std::int32_t>(ms % 1000);
    return t;
}

// The first index to read of an interval's first segment: the samples before the
// start are skipped by index.
std::int32_t skipIndex(const Tarch_time& start, std::int32_t timeFrom, std::int32_t period)
{
    // A period of 0 or less would divide by zero, so nothing is skipped.
    if (period <= 0)
        return 0;
    // Milliseconds from the segment's start to timeFrom. Example: start {100, 500}, timeFrom 102,
    // period 250 gives diff 1500 and index 6. A segment starting after timeFrom gives a negative
    // diff, clamped to 0.
    const std::int64_t diff
        = (static_cast<std::int64_t>(timeFrom) * 1000) - (static_cast<std::int64_t>(start.sec_t) * 1000 + start.msec_t);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(diff / period, 0, INT32_MAX));
}

std::int64_t exportFirstId(sqlite3* db, const Tparams_for_arch_data_export& params, std::int64_t searchIndex)
{
    // With both ends limited a segment still being recorded is not part of the export.
    const bool openPasses = !(params.fromChanged && params.toChanged);
    // The smallest Id of a segment closed at or after time_from; unless both ends are limited, a
    // segment still open (Close_Sec_time 0) counts as well.
    const QString sql = QStringLiteral("SELECT MIN(Id) FROM a1 WHERE Close_Sec_time >= ")
        + QString::number(params.time_from)
        + (openPasses ? QStringLiteral(" OR Close_Sec_time = 0;") : QStringLiteral(";"));
    db::Statement st(db, sql);
    if (!st || !db::stepRow(st.get()) || sqlite3_column_type(st.get(), 0) == SQLITE_NULL)
        return searchIndex;
    // Never later than searchIndex; with no row, or a query that fails, searchIndex is used as it
    // is.
    return std::min(searchIndex, static_cast<std::int64_t>(sqlite3_column_int64(st.get(), 0)));
}

} // namespace velomark

Texp_csv_params::Texp_csv_params() = default;
Texp_csv_params::~Texp_csv_params()
{
    if (pSt_csv != nullptr)
        sqlite3_finalize(pSt_csv);
}

void reset_exp_csv_params(Texp_csv_params& work)
{
    // The encoding, the written list and csv_name are left as they are. Resetting p_blob destroys
    // the reader, whose destructor closes any open blob.
    velomark::db::finalize(work.pSt_csv);
    work.state = E_START;
    work.chan_index = 0;
    work.p_blob.reset();
    work.blob_row_id = 0;
    work.cur_rec_id = -1;
    work.cur_rev_id = 0;
    work.point_pos = 0;
    work.file_csv.reset();
    work.file_open = false;
    work.stop_flag = false;
    work.cancel_flag = false;
    work.error_flag = false;
    work.progress = 0;
    work.format.reset();
}
