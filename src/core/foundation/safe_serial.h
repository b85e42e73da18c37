#pragma once
// A recorder's serial number as it may appear in folder and file names (downloads
// stored under Export_to_db/<serial>/, CSV files under Export_to_csv/<serial>/).

#include <QString>

namespace velomark {

inline constexpr char kFallbackSerial[] = "unknown";

// Non-empty text of Latin letters and digits as it is, anything else the fixed fallback.
QString safe_serial(const QString& serial);

} // namespace velomark
