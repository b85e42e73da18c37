#pragma once
// Helpers shared by the journal, per-channel and group CSV exports.

#include "export/csv_export.h"

#include <QString>

#include <cstdint>

struct sqlite3;

namespace velomark {

// "Export_to_csv" below the home folder.
QString exportFolder();
bool makeFolder(const QString& path);

// The time of sample `index` of a segment starting at `start` (carry into seconds).
Tarch_time sampleTime(const Tarch_time& start, std::int64_t index, std::int32_t period);
// The index of the first sample not before `timeFrom`.000 of a segment starting at
// `start` (the whole milliseconds between them divided by the period), at least 0.
std::int32_t skipIndex(const Tarch_time& start, std::int32_t timeFrom, std::int32_t period);

// The first segment Id an interval starting at `timeFrom` must read: the smaller of
// the Id search's result and the first segment still recording at `timeFrom` (closed
// at or after it, or not closed yet). The search alone misses a long segment that
// began well before the segments around the found position.
std::int32_t exportFirstId(sqlite3* db, std::int32_t timeFrom, std::int32_t searchIndex);

} // namespace velomark
