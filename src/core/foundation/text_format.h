#pragma once
// Texts shown to the operator and written to CSV files: date/time columns, measured
// values, separator-terminated list texts, names for logs, recorder strings and the
// names of exported files. Dates, times and decimal separators follow the locale
// layer (foundation/app_locale.h).

#include "foundation/arch_time.h"
#include "foundation/measurement.h"
#include "foundation/records.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// ---- CSV date/time columns ----

// The date/time columns of a CSV line in `format` (a TCsvDateFormat; any other
// value behaves as DATE_TIME_MSEC), from the locale's short date and long time.
QString csv_date_time_text(std::int64_t sec, int msec, int format);
QString csv_date_time_text(const Tarch_time& t, int format);

namespace velomark {

// csv_date_time_text for bulk writers: the locale's date and time patterns are
// compiled once, each call is integer arithmetic into a char buffer (UTF-8).
class CsvDateTimeFormatter {
public:
    static constexpr std::size_t kMaxChars = 160;
    CsvDateTimeFormatter(); // from the current locale
    CsvDateTimeFormatter(const QString& datePattern, const QString& timePattern);
    ~CsvDateTimeFormatter();
    CsvDateTimeFormatter(const CsvDateTimeFormatter&);
    CsvDateTimeFormatter& operator=(const CsvDateTimeFormatter&);

    // Writes the text (no terminating zero) into out[0..kMaxChars); returns its length.
    std::size_t write(char* out, std::int64_t sec, int msec, int format) const;
    QString text(std::int64_t sec, int msec, int format) const;

    struct Pattern;

private:
    Pattern* date_;
    Pattern* time_;
};

} // namespace velomark

// ---- measured values ----

// "----" for NaN, "nan" for exactly -1000000000; n = 0: rounded (ties to even);
// n > 0: fixed with n decimals (last digit half away from zero), locale separator.
QString format_value(int n, double x);
// format_value for table cells of width w (may give "err" when the value does not fit).
QString format_value_width(int n, int w, double x);
// The shortest general text of x: up to 15 significant digits, locale decimal
// separator, no trailing zeros; exponent form below 1e-5 or from 1e15 on.
QString general_value_text(double x);

namespace velomark {
// Char-buffer forms for bulk writers (at least kValueChars bytes; no zero terminator).
constexpr std::size_t kValueChars = 400;
std::size_t format_value_chars(char* out, int n, double x, char decimal_separator);
std::size_t general_value_chars(char* out, double x, char decimal_separator);
} // namespace velomark

// ---- list texts: items each followed by a separator ----

int list_count(const QString& list, QChar sep = QLatin1Char(';'));
QString list_item(const QString& list, int index, QChar sep = QLatin1Char(';'));
bool list_contains_all(const QString& expected, const QString& actual, QChar sep = QLatin1Char(';'));
// "Канал 1;Канал 2;…" for 1..count.
QString channel_names_list(int count);
// The range selector's list: "1: Оперативный архив;" then "i: from   to;" for the rest.
// false (text unchanged) when there is no range.
bool ranges_text(const TArch_time_ranges& ranges, QString& text);

// ---- names for logs and settings ----

QString baud_rate_text(int index);
QString data_type_name(int kind);
QString exp_type_name(int kind);
QString channels_text(const Texp_channels& c);
QString groups_text(const TPeriodGroups& g);
// kind 1: with the archive store and channels; kind 2: the interval only; else "".
QString export_params_text(
    int kind, std::int32_t arch_store_id, std::int32_t time_from, std::int32_t time_to, const Texp_channels& channels);

// ---- recorder strings ----

// The recorder's two-byte Cyrillic encoding (plus "№", "°"); at most len bytes, up to a zero byte.
QString utf8_cyr_to_text(const std::uint8_t* bytes, int len);
QString utf8_cyr_to_text(const char* bytes, int len);
// Each byte as the character with that code; at most len bytes, up to a zero byte.
QString bytes_to_text(const std::uint8_t* bytes, int len);
QString bytes_to_text(const char* bytes, int len);

// ---- numbers ----

// The value of a non-empty all-digit text that fits 32 bits, else `default_value`.
int digits_to_int(const QString& text, int default_value);
using velomark::scaled_value;
// The last two characters of "00" + decimal v (7 → "07", 123 → "23").
QString two_digit_text(std::uint16_t v);

// ---- file names ----

QString journal_csv_name(const QString& path);
// base + "temp_db_" + tag + "_" + k for the smallest k >= 1 whose file does not exist.
QString temp_db_name(const QString& base, const QString& tag);
QString channel_csv_name(const QString& serial, int channel, std::int64_t from_sec, std::int64_t to_sec);
QString group_csv_name(const QString& serial, int group, std::int64_t from_sec, std::int64_t to_sec);
QString archive_copy_name(const QString& serial, std::int64_t from_sec, std::int64_t to_sec);
// A downloaded journal's CSV file: "Dev" + serial + "_J_" + the two times as the
// archive's CSV files give them + ".csv".
QString journal_download_csv_name(const QString& serial, std::int64_t from_sec, std::int64_t to_sec);
// The serial number in an archive copy's name (copy_a_1234_… → 1234), -1 when none.
int serial_from_file_name(const QString& name);
