#pragma once
// Times typed by a person or a script (command-line options, the collector's settings)
// on the recorder's own time scale, and the readable text of an archive time.
//
// An archive time counts seconds since 1970-01-01 00:00:00 of the recorder's local
// clock: "2024-03-15 10:00:00" is 1710496800 whatever the workstation's time zone,
// so no zone is applied in either direction and a zone suffix is refused.

#include "foundation/arch_time.h"

#include <QString>

#include <string_view>

namespace velomark {

// The forms accepted, as named in the messages: "epoch seconds [.mmm],
// YYYY-MM-DD HH:MM[:SS[.mmm]] or YYYY-MM-DDTHH:MM:SS[.mmm]".
QString timeInputForms();

struct TimeInput {
    bool ok = false;
    Tarch_time time; // when ok
    QString problem; // when not: what is wrong, e.g. "month 13 is not 1..12"
};

// Reads one of
//   SEC[.mmm]                       seconds since 1970 (SEC may be negative without .mmm)
//   YYYY-MM-DD HH:MM[:SS[.mmm]]     the recorder's local date and time
//   YYYY-MM-DDTHH:MM:SS[.mmm]       the same in ISO 8601 form (no zone suffix)
// ".mmm" is a decimal fraction of 1 to 3 digits (".5" is 500 ms). The result must lie
// in the archive's range (a signed 32-bit second count).
TimeInput parseTimeInput(std::string_view text);
TimeInput parseTimeInput(const QString& text);

// "YYYY-MM-DD HH:MM:SS", with ".mmm" when `withMs`; the form parseTimeInput reads back.
QString readableTimeText(const Tarch_time& t, bool withMs);
QString readableTimeText(std::int64_t sec);

} // namespace velomark
