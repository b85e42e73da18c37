/*
 * Produces the text of CSV export cells as bytes already in the file's encoding. The constructor
 * reads the locale's date pattern, time pattern and decimal separator once and compiles the time
 * pattern into tokens when it uses only hour, minute and second fields. The append methods then
 * add date/time columns and scaled integer values to a caller's std::string. Date text is cached
 * per day, and fallback time text per second, so the object keeps state between calls and most of
 * its append methods are not const.
 */
#include "db/csv_line_format.h"

#include "foundation/app_locale.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include <cmath>

namespace velomark {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Divides rounding toward negative infinity, so a time before the epoch falls into the previous
// day. For floorDiv(-1, 86400), q is 0, the remainder is nonzero and the signs differ, so the
// result is -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The 24-byte buffer holds the 20 characters of the longest int64 value, sign included.
void appendInt(std::string& out, std::int64_t v)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// Always writes exactly two digits, so v must be in 0..99; the hours, minutes and seconds passed
// here stay below 60.
void appendTwo(std::string& out, int v)
{
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

// The decimal digits of |raw| with at least `minDigits` digits (leading zeros).
int absDigits(std::int32_t raw, char* buf, int minDigits)
{
    // Negating in unsigned arithmetic keeps INT32_MIN usable: its magnitude 2147483648 fits in
    // uint32 but not in int32.
    std::uint32_t u = raw < 0 ? 0u - static_cast<std::uint32_t>(raw) : static_cast<std::uint32_t>(raw);
    char tmp[16];
    int n = 0;
    // The do-while emits at least one digit, so zero gives "0".
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    // tmp holds the digits in reverse order, so zeros appended here end up on the left after the
    // copy below.
    while (n < minDigits)
        tmp[n++] = '0';
    for (int i = 0; i < n; ++i)
        buf[i] = tmp[n - 1 - i];
    return n;
}

}  // namespace

// A dateFormat outside 0..4 falls back to 0, the D;T;M layout in appendDateTime's default case.
// The decimal separator is encoded once here, so value cells append its bytes directly.
CsvLineFormat::CsvLineFormat(int dateFormat, CsvEncoding encoding)
    : dateFormat_(dateFormat < 0 || dateFormat > 4 ? 0 : dateFormat)
    , encoding_(encoding)
    , datePattern_(shortDateFormat())
    , timePattern_(longTimeFormat())
{
    appendEncoded(decimal_, QString(decimalSeparator()), encoding_);
    // Must run after timePattern_ and encoding_ are set, because it encodes the literal parts.
    compileTime();
}

// A time pattern made only of H, HH, m, mm, s, ss and literal text is printed from
// digits; anything else (12-hour clocks, fractions, ...) goes through the locale.
void CsvLineFormat::compileTime()
{
    timeTokens_.clear();
    fastTime_ = false;
    const QString& p = timePattern_;
    QString literal;
    // Literal characters collect in a QString and become one encoded token, so "HH:mm" gives
    // Hour2, Literal ":", Minute2.
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            TimeToken t{TimeToken::Literal, {}};
            appendEncoded(t.text, literal, encoding_);
            timeTokens_.push_back(std::move(t));
            literal.clear();
        }
    };
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p.at(i);
        if (c == QLatin1Char('\'')) {
            const qsizetype end = p.indexOf(QLatin1Char('\''), i + 1);
            // Two adjacent quotes stand for one literal quote character.
            if (end == i + 1) {
                literal += QLatin1Char('\'');
                i += 2;
                continue;
            }
            // An unterminated quote leaves fastTime_ false, so appendTime uses the locale; any
            // tokens already pushed are then ignored.
            if (end < 0)
                return;
            literal += p.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (!c.isLetter()) {
            literal += c;
            ++i;
            continue;
        }
        // Counts the run of one letter: "HH" gives run 2 and Hour2, while "HHH" has run 3 and
        // sends the whole pattern to the locale path.
        qsizetype run = 1;
        while (i + run < p.size() && p.at(i + run) == c)
            ++run;
        TimeToken::Kind kind;
        if (c == QLatin1Char('H') && run <= 2)
            kind = run == 1 ? TimeToken::Hour : TimeToken::Hour2;
        else if (c == QLatin1Char('m') && run <= 2)
            kind = run == 1 ? TimeToken::Minute : TimeToken::Minute2;
        else if (c == QLatin1Char('s') && run <= 2)
            kind = run == 1 ? TimeToken::Second : TimeToken::Second2;
        else
            return;
        flushLiteral();
        timeTokens_.push_back(TimeToken{kind, {}});
        i += run;
    }
    flushLiteral();
    // Reached only when every letter run was one of the six accepted forms, e.g. "H:mm:ss".
    fastTime_ = true;
}

void CsvLineFormat::appendDate(std::string& out, std::int64_t day)
{
    // cachedDay_ starts at INT64_MIN, so the first call always formats; later calls for the same
    // day reuse the encoded bytes.
    if (day != cachedDay_) {
        cachedDay_ = day;
        cachedDate_.clear();
        const QDate date = QDate(1970, 1, 1).addDays(day);
        appendEncoded(cachedDate_, appLocale().toString(date, datePattern_), encoding_);
    }
    out.append(cachedDate_);
}

void CsvLineFormat::appendTime(std::string& out, std::int64_t day, int secondOfDay)
{
    // secondOfDay comes in as 0..86399, so h is 0..23; for example, 45296 gives 12, 34 and 56.
    const int h = secondOfDay / 3600;
    const int m = secondOfDay / 60 % 60;
    const int s = secondOfDay % 60;
    if (!fastTime_) {
        // The key is the absolute second, so lines within the same second reuse cachedTime_
        // without asking the locale again.
        const std::int64_t key = day * kSecondsPerDay + secondOfDay;
        if (key != cachedTimeSec_) {
            cachedTimeSec_ = key;
            cachedTime_.clear();
            appendEncoded(cachedTime_, appLocale().toString(QTime(h, m, s), timePattern_), encoding_);
        }
        out.append(cachedTime_);
        return;
    }
    for (const TimeToken& t : timeTokens_) {
        switch (t.kind) {
        case TimeToken::Literal: out.append(t.text); break;
        // Single-letter tokens print without padding (9 gives "9"), while doubled ones always
        // print two digits ("09").
        case TimeToken::Hour: appendInt(out, h); break;
        case TimeToken::Hour2: appendTwo(out, h); break;
        case TimeToken::Minute: appendInt(out, m); break;
        case TimeToken::Minute2: appendTwo(out, m); break;
        case TimeToken::Second: appendInt(out, s); break;
        case TimeToken::Second2: appendTwo(out, s); break;
        }
    }
}

void CsvLineFormat::appendMsec(std::string& out, std::int32_t msec) const
{
    // Writes msec / 100 followed by "00", so msec 456 gives "400".
    appendInt(out, msec / 100);
    out.append("00");
}

void CsvLineFormat::appendDateTime(std::string& out, std::int32_t sec, std::int32_t msec)
{
    // secondOfDay stays in 0..86399 even for negative sec. For example, sec = -1 gives day -1 and
    // secondOfDay 86399, which is the last second of the previous day.
    const std::int64_t day = floorDiv(sec, kSecondsPerDay);
    const int secondOfDay = static_cast<int>(sec - day * kSecondsPerDay);
    switch (dateFormat_) {
    case 1:  // D;T
        appendDate(out, day);
        out.push_back(';');
        appendTime(out, day, secondOfDay);
        return;
    case 2:  // DT
    case 3:  // DT;M
    case 4:  // DT.M
        appendDate(out, day);
        // In the combined layouts a time of exactly midnight is left out, so the cell holds the
        // date alone.
        if (secondOfDay != 0) {
            out.push_back(' ');
            appendTime(out, day, secondOfDay);
        }
        // Format 2 has no millisecond part; format 3 adds it as a separate ;-column, and format 4
        // joins it with '.'.
        if (dateFormat_ != 2) {
            out.push_back(dateFormat_ == 3 ? ';' : '.');
            appendMsec(out, msec);
        }
        return;
    default:  // D;T;M
        appendDate(out, day);
        out.push_back(';');
        appendTime(out, day, secondOfDay);
        out.push_back(';');
        appendMsec(out, msec);
        return;
    }
}

void CsvLineFormat::appendShortest(std::string& out, std::int32_t raw, int pointPos)
{
    // TODO fallback for tiny values / odd point positions
    char digits[16];
    // The minimum of pointPos + 1 digits guarantees at least one integer digit. For example, raw 5
    // with pointPos 2 gives "005", printed as "0", the separator, then "05".
    const int p = pointPos;
    const int n = absDigits(raw, digits, p + 1);
    if (raw < 0)
        out.push_back('-');
    const int intLen = n - p;
    out.append(digits, static_cast<std::size_t>(intLen));
    // Trailing fractional zeros are trimmed, and if all of them go, no separator is written. With
    // pointPos 2, raw -1250 gives "-12", the separator, then "5", and raw 300 gives "3".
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
    // TODO fallback for odd decimals
    if (decimals == 0) {
        // With no decimals, the value -1000000000 is written as the text nan instead of a number.
        if (raw == -1000000000) {
            out.append("nan");
            return;
        }
        appendInt(out, raw);
        return;
    }
    char digits[16];
    // The minimum of decimals + 1 digits keeps a leading 0. For example, raw 7 with 3 decimals
    // gives "0007", printed as "0", the separator, then "007". Unlike appendShortest, fractional
    // zeros are kept.
    const int n = absDigits(raw, digits, decimals + 1);
    if (raw < 0)
        out.push_back('-');
    const int intLen = n - decimals;
    out.append(digits, static_cast<std::size_t>(intLen));
    out.append(decimal_);
    out.append(digits + intLen, static_cast<std::size_t>(decimals));
}

}  // namespace velomark
