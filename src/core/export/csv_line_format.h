#pragma once
// Cheap texts for the lines of a CSV export. An archive export writes millions of
// lines of scaled integers, so the locale is read once per export, dates and times
// come from the compiled date/time formatter, and values are printed from the raw
// integer. The bytes are exactly those of the general date/time and value texts
// (csv_date_time_text, general_value_text, format_value), already in the file's
// encoding.

#include "export/csv_out_file.h"
#include "foundation/text_format.h"

#include <QString>

#include <cstdint>
#include <string>

namespace velomark {

class CsvLineFormat {
public:
    // Reads the current locale (short date, long time, decimal separator).
    CsvLineFormat(int dateFormat, CsvEncoding encoding);

    // The date/time columns of a line (as csv_date_time_text (sec, msec, format), except
    // that the combined date-time keeps its time at exactly 00:00:00).
    void appendDateTime(std::string& out, std::int32_t sec, std::int32_t msec);
    // The shortest general text of raw / 10^pointPos (a channel file's value column).
    void appendShortest(std::string& out, std::int32_t raw, int pointPos);
    // The text of raw / 10^decimals with exactly `decimals` decimals (as format_value
    // (decimals, scaled value)): a group file's value cell.
    void appendFixed(std::string& out, std::int32_t raw, int decimals);
    // Any text, encoded.
    void appendText(std::string& out, QStringView text) const { appendEncoded(out, text, encoding_); }

    CsvEncoding encoding() const { return encoding_; }
    int dateFormat() const { return dateFormat_; }

private:
    int dateFormat_;
    CsvEncoding encoding_;
    CsvDateTimeFormatter dateTime_;
    std::string decimal_;
};

} // namespace velomark
