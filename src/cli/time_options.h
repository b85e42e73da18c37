#pragma once
// The time options of the commands (--from, --to, --at, --since) and how times are
// printed (--time epoch|text).

#include "foundation/arch_time.h"

#include <QString>

namespace velomark::cli {

// Reads the value of a time option; false with `error` ("--from '2024-13-01 10:00':
// month 13 is not 01..12; give epoch seconds [.mmm], YYYY-MM-DD HH:MM[:SS[.mmm]] or
// YYYY-MM-DDTHH:MM:SS[.mmm]"), which the command prints after its own name.
bool takeTime(const QString& option, const QString& value, Tarch_time& out, QString& error);

// The same for a missing value.
QString missingTimeError(const QString& option);

// How a command prints times: seconds since 1970 (as before) or the readable form.
enum class TimeStyle { Epoch, Text };

// "--time epoch|text": false with `error` on another value.
bool takeTimeStyle(const QString& value, TimeStyle& out, QString& error);

// A second count in the chosen style: "1710496800" or "2024-03-15 10:00:00".
QString timeText(std::int64_t sec, TimeStyle style);

} // namespace velomark::cli
