#include "export/csv_line_format.h"

#include "foundation/app_locale.h"
#include "foundation/measurement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velomark {
namespace {

void appendInt(std::string& out, std::int64_t v)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// The decimal digits of |raw| with at least `minDigits` digits (leading zeros).
int absDigits(std::int32_t raw, char* buf, int minDigits)
{
    std::uint32_t u = raw < 0 ? 0u - static_cast<std::uint32_t>(raw) : static_cast<std::uint32_t>(raw);
    char tmp[16];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (n < minDigits)
        tmp[n++] = '0';
    for (int i = 0; i < n; ++i)
        buf[i] = tmp[n - 1 - i];
    return n;
}

// Appends the sign and the integer part of raw / 10^p and leaves the digits of |raw|
// (at least p + 1 of them) in `digits`; returns their count.
int appendSignAndInteger(std::string& out, std::int32_t raw, int p, char* digits)
{
    const int n = absDigits(raw, digits, p + 1);
    if (raw < 0)
        out.push_back('-');
    out.append(digits, static_cast<std::size_t>(n - p));
    return n;
}

} // namespace

CsvLineFormat::CsvLineFormat(int dateFormat, CsvEncoding encoding)
    : dateFormat_(dateFormat < 0 || dateFormat > 4 ? 0 : dateFormat)
    , encoding_(encoding)
{
    appendEncoded(decimal_, QString(decimalSeparator()), encoding_);
}

void CsvLineFormat::appendDateTime(std::string& out, std::int32_t sec, std::int32_t msec)
{
    char buf[CsvDateTimeFormatter::kMaxChars];
    std::size_t n = 0;
    const bool combined = dateFormat_ == DATETIME || dateFormat_ == DATETIME_MSEC || dateFormat_ == DATETIMEMSEC;
    if (combined && (static_cast<std::int64_t>(sec) % 86400 + 86400) % 86400 == 0) {
        // The combined date-time leaves the time out at exactly 00:00:00; a line keeps it,
        // so that every line of the column has one form: the date and time columns of
        // the separate form joined by a blank, and the milliseconds as usual.
        n = dateTime_.write(buf, sec, msec, DATE_TIME);
        char dateOnly[CsvDateTimeFormatter::kMaxChars];
        const std::size_t dateLen = dateTime_.write(dateOnly, sec, msec, DATETIME);
        if (dateLen < n && buf[dateLen] == ';')
            buf[dateLen] = ' ';
        if (dateFormat_ != DATETIME) {
            buf[n++] = dateFormat_ == DATETIME_MSEC ? ';' : '.';
            buf[n++] = static_cast<char>('0' + std::clamp(msec, 0, 999) / 100);
            buf[n++] = '0';
            buf[n++] = '0';
        }
    } else {
        n = dateTime_.write(buf, sec, msec, dateFormat_);
    }
    if (encoding_ == CsvEncoding::Cp1251) {
        for (std::size_t i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(buf[i]) >= 0x80) { // a locale text beyond ASCII
                appendEncoded(out, QString::fromUtf8(buf, static_cast<qsizetype>(n)), encoding_);
                return;
            }
        }
    }
    out.append(buf, n);
}

void CsvLineFormat::appendShortest(std::string& out, std::int32_t raw, int pointPos)
{
    const int p = pointPos;
    // Odd decimal positions and values small enough for the exponent form take the
    // general route.
    if (p < 0 || p > kMaxPointPos || (p > 4 && raw != 0 && std::abs(static_cast<std::int64_t>(raw)) < kPow10[p - 4])) {
        appendText(out, general_value_text(scaled_value(raw, p)));
        return;
    }
    char digits[16];
    const int n = appendSignAndInteger(out, raw, p, digits);
    const int intLen = n - p;
    int fracEnd = n;
    while (fracEnd > intLen && digits[fracEnd - 1] == '0')
        --fracEnd;
    if (fracEnd > intLen) {
        out.append(decimal_);
        out.append(digits + intLen, static_cast<std::size_t>(fracEnd - intLen));
    }
}

void CsvLineFormat::appendFixed(std::string& out, std::int32_t raw, int decimals)
{
    if (decimals < 0 || decimals > kMaxPointPos) {
        appendText(out, format_value(decimals, scaled_value(raw, decimals)));
        return;
    }
    if (decimals == 0) {
        if (raw == kFailedMeasurementRaw) {
            out.append("nan");
            return;
        }
        appendInt(out, raw);
        return;
    }
    char digits[16];
    const int n = appendSignAndInteger(out, raw, decimals, digits);
    const int intLen = n - decimals;
    out.append(decimal_);
    out.append(digits + intLen, static_cast<std::size_t>(decimals));
}

} // namespace velomark
