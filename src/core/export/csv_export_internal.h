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

// The first segment Id a limited export must read: the smaller of the Id search's
// result and the first segment still recording at `time_from` that the export's time
// filter lets through (closed at or after it; or not closed yet, which passes only when
// the start alone limits the export). The search alone misses a long segment that
// began well before the segments around the found position.
std::int64_t exportFirstId(sqlite3* db, const Tparams_for_arch_data_export& params, std::int64_t searchIndex);

} // namespace velomark
