#pragma once
// Cheap texts for the lines of a CSV export. An archive export writes millions of
// lines whose dates change once a day and whose values are scaled integers, so the
// locale is read once per export, the date text is kept per day, the time text is
// built from digits when the locale's time pattern is plain (else kept per second),
// and values are printed from the raw integer. The bytes are exactly those of the
// general date/time and value texts, already in the file's encoding.

#include "db/csv_out_file.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace velomark {

class CsvLineFormat {
public:
    // Reads the current locale (short date, long time, decimal separator).
    CsvLineFormat(int dateFormat, CsvEncoding encoding);

    // The date/time columns of a line (as csv_date_time_text (sec, msec, format)).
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
    struct TimeToken {
        enum Kind { Literal, Hour, Hour2, Minute, Minute2, Second, Second2 } kind;
        std::string text;  // Literal only, encoded
    };

    void compileTime();
    void appendDate(std::string& out, std::int64_t day);
    void appendTime(std::string& out, std::int64_t day, int secondOfDay);
    void appendMsec(std::string& out, std::int32_t msec) const;

    int dateFormat_;
    CsvEncoding encoding_;
    QString datePattern_;
    QString timePattern_;
    std::string decimal_;
    bool fastTime_ = false;
    std::vector<TimeToken> timeTokens_;
    std::int64_t cachedDay_ = INT64_MIN;
    std::string cachedDate_;
    std::int64_t cachedTimeSec_ = INT64_MIN;
    std::string cachedTime_;
};

}  // namespace velomark
