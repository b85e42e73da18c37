/*
 * Reads typed times into a Tarch_time on the recorder's own second count, and turns a second count
 * back into the readable text those readers accept. parseTimeInput chooses the calendar or the
 * epoch reader from the text's first five characters. Both readers walk the text with the Reader
 * cursor and build their result through failure/success, so each refusal carries a message for the
 * operator. The calendar reader checks the syntax first, then each field's range, then converts
 * through days_from_civil, and checks the 32-bit range last. No time zone is added or removed in
 * either direction.
 */
#include "foundation/time_input.h"

#include <cstdint>
#include <limits>

namespace velomark {

namespace {

// The archive's range is a signed 32-bit second count, held as int64 so a computed count beyond it
// can still be compared without overflow.
constexpr std::int64_t kMinSec = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxSec = std::numeric_limits<std::int32_t>::max();

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A cursor over the text that takes fixed runs of digits and single characters.
struct Reader {
    std::string_view s;
    std::size_t at = 0;

    bool end() const { return at >= s.size(); }
    // At the end this gives '\0', which fails every digit and character test, so callers need no
    // bounds check of their own.
    char peek() const { return end() ? '\0' : s[at]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++at;
        return true;
    }
    // Exactly n digits.
    bool digits(int n, int& value)
    {
        value = 0;
        for (int k = 0; k < n; ++k) {
            if (!isDigit(peek()))
                return false;
            value = value * 10 + (s[at++] - '0');
        }
        return true;
    }
    // 1..3 digits of a decimal fraction, as milliseconds; more digits: tooLong.
    bool fraction(int& ms, bool& tooLong)
    {
        ms = 0;
        int n = 0;
        while (isDigit(peek())) {
            if (n == 3) {
                tooLong = true;
                return false;
            }
            ms = ms * 10 + (s[at++] - '0');
            ++n;
        }
        if (n == 0)
            return false;
        for (; n < 3; ++n)
            ms *= 10;
        return true;
    }
};

TimeInput failure(const QString& problem)
{
    TimeInput r;
    r.problem = problem;
    return r;
}

TimeInput success(std::int64_t sec, int ms)
{
    TimeInput r;
    r.ok = true;
    // The narrowing is exact because both callers check kMinSec..kMaxSec before calling success.
    r.time.sec_t = static_cast<std::int32_t>(sec);
    r.time.msec_t = ms;
    return r;
}

QString outOfRange()
{
    return QStringLiteral("outside the archive's time range %1 .. %2")
        .arg(readableTimeText(kMinSec), readableTimeText(kMaxSec));
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

TimeInput parseEpoch(std::string_view text)
{
    Reader r { text };
    const bool negative = r.take('-');
    std::int64_t sec = 0;
    int n = 0;
    while (isDigit(r.peek())) {
        // A count over 11 digits is refused at once, so sec stays below 1e11 and cannot overflow
        // int64. The range check further down refuses the 11-digit counts that are still too
        // large.
        if (++n > 11) // far beyond the range already; stop before the number overflows
            return failure(outOfRange());
        sec = sec * 10 + (text[r.at++] - '0');
    }
    if (n == 0)
        return failure(QStringLiteral("not a time"));
    int ms = 0;
    if (r.take('.')) {
        // A fraction is accepted only on a non-negative count, so "-5.5" is refused.
        if (negative)
            return failure(QStringLiteral("negative seconds take no fraction"));
        bool tooLong = false;
        if (!r.fraction(ms, tooLong))
            return failure(tooLong ? QStringLiteral("more than 3 decimals of a second") : QStringLiteral("not a time"));
    }
    // Trailing text such as "12a" or "12 " makes the whole input invalid.
    if (!r.end())
        return failure(QStringLiteral("not a time"));
    // The sign is applied after the digits are read, so "-2147483648" becomes exactly kMinSec and
    // is accepted.
    if (negative)
        sec = -sec;
    if (sec < kMinSec || sec > kMaxSec)
        return failure(outOfRange());
    return success(sec, ms);
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // Gregorian leap rule: 2000 is a leap year and 1900 is not. The caller has already checked
    // that month is 1..12, because kDays is indexed by month - 1.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

TimeInput parseCalendar(std::string_view text)
{
    Reader r { text };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!r.digits(4, year) || !r.take('-') || !r.digits(2, month) || !r.take('-') || !r.digits(2, day))
        return failure(QStringLiteral("not a time"));
    // This is read before take() consumes the 'T', so the seconds requirement of the ISO form can
    // be enforced after parsing.
    const bool iso = r.peek() == 'T';
    if (!r.take('T') && !r.take(' '))
        return failure(r.end() ? QStringLiteral("a date without a time of day") : QStringLiteral("not a time"));
    if (!r.digits(2, hour) || !r.take(':') || !r.digits(2, minute))
        return failure(QStringLiteral("not a time"));
    bool haveSeconds = false;
    if (r.take(':')) {
        if (!r.digits(2, second))
            return failure(QStringLiteral("not a time"));
        haveSeconds = true;
        if (r.take('.')) {
            bool tooLong = false;
            if (!r.fraction(ms, tooLong))
                return failure(
                    tooLong ? QStringLiteral("more than 3 decimals of a second") : QStringLiteral("not a time"));
        }
    }
    // A zone suffix gets its own message, because archive times carry no zone and silently
    // dropping one would shift the time.
    if (!r.end()) {
        const char c = r.peek();
        if (c == 'Z' || c == 'z' || c == '+' || c == '-')
            return failure(QStringLiteral("a time zone is not taken: archive times are the recorder's local time"));
        return failure(QStringLiteral("not a time"));
    }
    if (iso && !haveSeconds)
        return failure(QStringLiteral("the ISO 8601 form needs seconds (YYYY-MM-DDTHH:MM:SS)"));
    // Ranges are checked only after the syntax is complete. The month is checked before the day,
    // since daysInMonth needs a valid month.
    if (month < 1 || month > 12)
        return failure(QStringLiteral("month %1 is not 01..12").arg(twoDigits(month)));
    if (day < 1 || day > daysInMonth(year, month))
        return failure(
            QStringLiteral("day %1 does not exist in %2-%3")
                .arg(twoDigits(day), QString::number(year).rightJustified(4, QLatin1Char('0')), twoDigits(month)));
    if (hour > 23)
        return failure(QStringLiteral("hour %1 is not 00..23").arg(twoDigits(hour)));
    if (minute > 59)
        return failure(QStringLiteral("minute %1 is not 00..59").arg(twoDigits(minute)));
    if (second > 59)
        return failure(QStringLiteral("second %1 is not 00..59").arg(twoDigits(second)));
    // For example, 2024-03-15 is day 19797, and 19797 × 86400 + 10 × 3600 = 1710496800.
    const std::int64_t sec = days_from_civil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    if (sec < kMinSec || sec > kMaxSec)
        return failure(outOfRange());
    return success(sec, ms);
}

} // namespace

QString timeInputForms()
{
    return QStringLiteral("epoch seconds [.mmm], YYYY-MM-DD HH:MM[:SS[.mmm]] or YYYY-MM-DDTHH:MM:SS[.mmm]");
}

TimeInput parseTimeInput(std::string_view text)
{
    // An empty text is refused here, before either reader sees it.
    if (text.empty())
        return failure(QStringLiteral("an empty time"));
    // Four digits and a dash open a date; anything else is read as a second count.
    if (text.size() >= 5 && isDigit(text[0]) && isDigit(text[1]) && isDigit(text[2]) && isDigit(text[3])
        && text[4] == '-')
        return parseCalendar(text);
    return parseEpoch(text);
}

TimeInput parseTimeInput(const QString& text)
{
    // Non-ASCII characters become multi-byte UTF-8, which fails the digit and character tests and
    // so yields "not a time".
    const QByteArray bytes = text.toUtf8();
    return parseTimeInput(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString readableTimeText(const Tarch_time& t, bool withMs)
{
    QString text = readableTimeText(static_cast<std::int64_t>(t.sec_t));
    if (withMs)
        text += QLatin1Char('.') + QString::number(t.msec_t).rightJustified(3, QLatin1Char('0'));
    return text;
}

QString readableTimeText(std::int64_t sec)
{
    const DaySecond ds = split_day(sec);
    const CivilDate d = civil_from_days(ds.days);
    // The hour is second-of-day / 3600, the minute is / 60 % 60 and the second is % 60. For
    // example, 36061 gives 10:01:01.
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(QString::number(d.year).rightJustified(4, QLatin1Char('0')), twoDigits(d.month), twoDigits(d.day),
            twoDigits(ds.second / 3600), twoDigits(ds.second / 60 % 60), twoDigits(ds.second % 60));
}

} // namespace velomark
