// The date/time columns of CSV lines. The locale's date and time patterns are
// compiled once into a list of fields; each line is then plain integer arithmetic.

#include "foundation/app_locale.h"
#include "foundation/text_format.h"

#include <QLocale>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace velomark;

namespace velomark {

// A compiled pattern: the fields in pattern order, plus the locale's AM/PM texts and month and day
// names. These are taken once at compile time and held as UTF-8, so writing a line needs no Qt
// calls.
struct CsvDateTimeFormatter::Pattern {
    enum Kind {
        Literal,
        Day1,
        Day2,
        DayName,
        DayNameLong,
        Month1,
        Month2,
        MonthName,
        MonthNameLong,
        Year2,
        Year4,
        Hour1,
        Hour2,
        Hour12_1,
        Hour12_2,
        Minute1,
        Minute2,
        Second1,
        Second2,
        Msec1,
        Msec3,
        AmPm
    };
    struct Field {
        Kind kind;
        std::string text; // Literal: the text; AmPm: unused
    };
    std::vector<Field> fields;
    std::string am, pm;
    std::string months[12], monthsLong[12], days[7], daysLong[7];
    // Set by the last AM/PM marker compiled. It picks lower or upper case for both texts.
    bool ampmLower = false;
};

} // namespace velomark

namespace {

using Pattern = CsvDateTimeFormatter::Pattern;

std::string utf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

int repeat_count(const QString& f, qsizetype i)
{
    // The length of the run of equal characters starting at i, at least 1. "dddd" at index 0 gives
    // 4.
    int n = 1;
    while (i + n < f.size() && f.at(i + n) == f.at(i))
        ++n;
    return n;
}

// "h" is a 12-hour field only when the pattern also shows AM/PM (outside quoted text).
bool has_am_pm(const QString& f)
{
    // A quote toggles quoting. An 'a' or 'A' outside quotes makes every 'h' of the pattern a
    // 12-hour field, wherever the marker stands.
    bool quoted = false;
    for (QChar c : f) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('A') || c == QLatin1Char('a')))
            return true;
    }
    return false;
}

void add_literal(Pattern& p, const std::string& text)
{
    // Adjacent literals merge into one field, so "dd.MM" compiles to Day2, Literal ".", Month2.
    if (!p.fields.empty() && p.fields.back().kind == Pattern::Literal)
        p.fields.back().text += text;
    else
        p.fields.push_back({ Pattern::Literal, text });
}

// Compiles a Qt date/time pattern (d dd ddd dddd M … yy yyyy h hh H HH m mm s ss z zzz AP ap 'text').
Pattern compile(const QString& f, const QLocale& loc)
{
    Pattern p;
    const bool twelveHour = has_am_pm(f);
    // Each branch moves i past what it consumed. Any other character becomes a one-character
    // literal.
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i);
        const int rep = repeat_count(f, i);
        // Records a field and skips n characters. A longer run consumes only the field's length,
        // so "ddddd" gives DayNameLong, then Day1.
        auto take = [&](int n, Pattern::Kind k) {
            p.fields.push_back({ k, {} });
            i += n;
        };
        if (c == QLatin1Char('\'')) {
            // Quoted text; two quotes in a row stand for one quote, inside or outside.
            std::string text;
            qsizetype j = i + 1;
            // Two quotes right after the opening one stand for a single quote and end the literal.
            // An unterminated quote takes the rest of the pattern as text.
            if (j < f.size() && f.at(j) == QLatin1Char('\'')) {
                text = "'";
                ++j;
            } else {
                for (; j < f.size(); ++j) {
                    if (f.at(j) != QLatin1Char('\'')) {
                        text += utf8(QString(f.at(j)));
                    } else if (j + 1 < f.size() && f.at(j + 1) == QLatin1Char('\'')) {
                        text += "'";
                        ++j;
                    } else {
                        ++j;
                        break;
                    }
                }
            }
            add_literal(p, text);
            i = j;
        } else if (c == QLatin1Char('d')) {
            const Pattern::Kind k[] = { Pattern::Day1, Pattern::Day2, Pattern::DayName, Pattern::DayNameLong };
            // k is indexed by the run length, capped at 4.
            take(std::min(rep, 4), k[std::min(rep, 4) - 1]);
        } else if (c == QLatin1Char('M')) {
            const Pattern::Kind k[] = { Pattern::Month1, Pattern::Month2, Pattern::MonthName, Pattern::MonthNameLong };
            take(std::min(rep, 4), k[std::min(rep, 4) - 1]);
        } else if (c == QLatin1Char('y') && rep >= 2) {
            rep >= 4 ? take(4, Pattern::Year4) : take(2, Pattern::Year2);
        } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            // 'H' is always 24-hour. 'h' is 12-hour only when the pattern has an AM/PM marker.
            const bool h12 = c == QLatin1Char('h') && twelveHour;
            const Pattern::Kind one = h12 ? Pattern::Hour12_1 : Pattern::Hour1;
            const Pattern::Kind two = h12 ? Pattern::Hour12_2 : Pattern::Hour2;
            rep >= 2 ? take(2, two) : take(1, one);
        } else if (c == QLatin1Char('m')) {
            rep >= 2 ? take(2, Pattern::Minute2) : take(1, Pattern::Minute1);
        } else if (c == QLatin1Char('s')) {
            rep >= 2 ? take(2, Pattern::Second2) : take(1, Pattern::Second1);
        } else if (c == QLatin1Char('z')) {
            rep >= 3 ? take(3, Pattern::Msec3) : take(1, Pattern::Msec1);
        } else if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
            p.ampmLower = c == QLatin1Char('a');
            // 'A' or 'a' followed by 'P' or 'p' is one two-character marker; otherwise the marker
            // is one character.
            const bool pair = i + 1 < f.size() && (f.at(i + 1) == QLatin1Char('P') || f.at(i + 1) == QLatin1Char('p'));
            take(pair ? 2 : 1, Pattern::AmPm);
        } else {
            add_literal(p, utf8(QString(c)));
            ++i;
        }
    }
    p.am = utf8(p.ampmLower ? loc.amText().toLower() : loc.amText().toUpper());
    p.pm = utf8(p.ampmLower ? loc.pmText().toLower() : loc.pmText().toUpper());
    for (int m = 0; m < 12; ++m) {
        // QLocale numbers months and days from 1, with day 1 Monday, so index d matches
        // Moment::weekday.
        p.months[m] = utf8(loc.monthName(m + 1, QLocale::ShortFormat));
        p.monthsLong[m] = utf8(loc.monthName(m + 1, QLocale::LongFormat));
    }
    for (int d = 0; d < 7; ++d) {
        p.days[d] = utf8(loc.dayName(d + 1, QLocale::ShortFormat));
        p.daysLong[d] = utf8(loc.dayName(d + 1, QLocale::LongFormat));
    }
    return p;
}

// Writes into a caller buffer of kMaxChars bytes and silently drops anything past that. n counts
// the bytes written; no terminator is added.
struct Writer {
    char* out;
    std::size_t n = 0;
    void put(char c)
    {
        if (n < CsvDateTimeFormatter::kMaxChars)
            out[n++] = c;
    }
    void put(const std::string& s)
    {
        for (char c : s)
            put(c);
    }
    // Milliseconds as the digits after a decimal point, without trailing zeros.
    void fraction(int msec)
    {
        // Values outside 0..999 are written as plain numbers.
        if (msec < 0 || msec > 999) {
            number(msec, 1);
            return;
        }
        const char d[3] = { static_cast<char>('0' + msec / 100), static_cast<char>('0' + msec / 10 % 10),
            static_cast<char>('0' + msec % 10) };
        int len = 3;
        // Trailing zeros go, but one digit always stays: 120 gives "12", 5 gives "005", 0 gives
        // "0".
        while (len > 1 && d[len - 1] == '0')
            --len;
        for (int i = 0; i < len; ++i)
            put(d[i]);
    }
    void number(std::int64_t v, int width)
    {
        char buf[24];
        int len = 0;
        const bool neg = v < 0;
        // Negation is done in unsigned arithmetic, so the most negative int64 converts without
        // overflow.
        std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        do {
            buf[len++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (neg)
            put('-');
        // Zero padding goes after the sign: -5 at width 2 gives "-05".
        for (int i = len; i < width; ++i)
            put('0');
        while (len > 0)
            put(buf[--len]);
    }
};

struct Moment {
    CivilDate date;
    int weekday; // 0 = Monday
    int hour, minute, second, msec;
};

Moment moment_of(std::int64_t sec, int msec)
{
    const auto [days, rest] = split_day(sec);
    // 1970-01-01 was a Thursday (index 3 with Monday 0). Adding 3 and taking the floor modulo 7
    // gives the weekday before 1970 too.
    return { civil_from_days(days), static_cast<int>(floor_mod(days + 3, 7)), rest / 3600, rest / 60 % 60, rest % 60,
        msec };
}

void write_pattern(Writer& w, const Pattern& p, const Moment& m)
{
    for (const Pattern::Field& f : p.fields) {
        switch (f.kind) {
        case Pattern::Literal:
            w.put(f.text);
            break;
        case Pattern::Day1:
            w.number(m.date.day, 1);
            break;
        case Pattern::Day2:
            w.number(m.date.day, 2);
            break;
        case Pattern::DayName:
            w.put(p.days[m.weekday]);
            break;
        case Pattern::DayNameLong:
            w.put(p.daysLong[m.weekday]);
            break;
        case Pattern::Month1:
            w.number(m.date.month, 1);
            break;
        case Pattern::Month2:
            w.number(m.date.month, 2);
            break;
        case Pattern::MonthName:
            // civil_from_days gives months 1..12, so month - 1 indexes the name tables.
            w.put(p.months[m.date.month - 1]);
            break;
        case Pattern::MonthNameLong:
            w.put(p.monthsLong[m.date.month - 1]);
            break;
        case Pattern::Year2:
            // floor_mod keeps two digits for negative years as well.
            w.number(floor_mod(m.date.year, 100), 2);
            break;
        case Pattern::Year4:
            w.number(m.date.year, 4);
            break;
        case Pattern::Hour1:
            w.number(m.hour, 1);
            break;
        case Pattern::Hour2:
            w.number(m.hour, 2);
            break;
        case Pattern::Hour12_1:
            // Hours 0 and 12 show as 12; 13 shows as 1.
            w.number(m.hour % 12 == 0 ? 12 : m.hour % 12, 1);
            break;
        case Pattern::Hour12_2:
            w.number(m.hour % 12 == 0 ? 12 : m.hour % 12, 2);
            break;
        case Pattern::Minute1:
            w.number(m.minute, 1);
            break;
        case Pattern::Minute2:
            w.number(m.minute, 2);
            break;
        case Pattern::Second1:
            w.number(m.second, 1);
            break;
        case Pattern::Second2:
            w.number(m.second, 2);
            break;
        case Pattern::Msec1:
            w.fraction(m.msec);
            break;
        case Pattern::Msec3:
            w.number(m.msec, 3);
            break;
        case Pattern::AmPm:
            // Hours 0..11 take the AM text.
            w.put(m.hour < 12 ? p.am : p.pm);
            break;
        }
    }
}

} // namespace

namespace velomark {

// Compiles the app locale's patterns as they are now. A later locale change does not reach an
// existing formatter.
CsvDateTimeFormatter::CsvDateTimeFormatter()
    : date_(new Pattern(compile(shortDateFormat(), appLocale())))
    , time_(new Pattern(compile(longTimeFormat(), appLocale())))
{ }

CsvDateTimeFormatter::CsvDateTimeFormatter(const QString& datePattern, const QString& timePattern)
    : date_(new Pattern(compile(datePattern, appLocale())))
    , time_(new Pattern(compile(timePattern, appLocale())))
{ }

CsvDateTimeFormatter::~CsvDateTimeFormatter()
{
    delete date_;
    delete time_;
}

// Each object owns its own two Pattern allocations. Copying deep-copies them; assignment copies
// into the ones already held.
CsvDateTimeFormatter::CsvDateTimeFormatter(const CsvDateTimeFormatter& o)
    : date_(new Pattern(*o.date_))
    , time_(new Pattern(*o.time_))
{ }

CsvDateTimeFormatter& CsvDateTimeFormatter::operator=(const CsvDateTimeFormatter& o)
{
    if (this != &o) {
        *date_ = *o.date_;
        *time_ = *o.time_;
    }
    return *this;
}

// Returns the byte count, with no terminator. Example: with "dd.MM.yyyy", "HH:mm:ss" and
// 1970-01-01 00:00:00.250 in DATETIME_MSEC, the time is left out at midnight, giving
// "01.01.1970;200".
std::size_t CsvDateTimeFormatter::write(char* out, std::int64_t sec, int msec, int format) const
{
    Writer w { out };
    const Moment m = moment_of(sec, msec);
    // Midnight is judged on the second alone; milliseconds don't count.
    const bool midnight = m.hour == 0 && m.minute == 0 && m.second == 0;
    const auto date_time = [&] { // DT: the time is left out at exactly 00:00:00
        write_pattern(w, *date_, m);
        if (!midnight) {
            w.put(' ');
            write_pattern(w, *time_, m);
        }
    };
    const auto millis = [&] { // M: tenths of the second followed by "00"
        // Only the tenth survives, so 987 ms is written as "900".
        w.number(msec / 100, 1);
        w.put("00");
    };
    switch (format) {
    case DATE_TIME:
        write_pattern(w, *date_, m);
        w.put(';');
        write_pattern(w, *time_, m);
        break;
    case DATETIME:
        date_time();
        break;
    case DATETIME_MSEC:
        date_time();
        w.put(';');
        millis();
        break;
    case DATETIMEMSEC:
        date_time();
        w.put('.');
        millis();
        break;
    default: // DATE_TIME_MSEC and any unknown value
        write_pattern(w, *date_, m);
        w.put(';');
        write_pattern(w, *time_, m);
        w.put(';');
        millis();
        break;
    }
    return w.n;
}

QString CsvDateTimeFormatter::text(std::int64_t sec, int msec, int format) const
{
    char buf[kMaxChars];
    const std::size_t n = write(buf, sec, msec, format);
    // Names and literals were stored as UTF-8, so the bytes decode back as UTF-8.
    return QString::fromUtf8(buf, static_cast<qsizetype>(n));
}

} // namespace velomark

namespace {

// One compiled formatter per thread, rebuilt when the locale's patterns change.
struct CachedFormatter {
    QString date, time;
    QLocale locale;
    std::unique_ptr<CsvDateTimeFormatter> formatter;
};

const CsvDateTimeFormatter& current_formatter()
{
    // Each thread has its own cache, so the formatter needs no lock. The three locale reads each
    // take the app-locale mutex.
    thread_local CachedFormatter cache;
    const QString date = shortDateFormat();
    const QString time = longTimeFormat();
    const QLocale locale = appLocale();
    // Comparing the locale as well catches a change that keeps both patterns but alters month
    // names or AM/PM texts.
    if (!cache.formatter || date != cache.date || time != cache.time || locale != cache.locale) {
        cache.formatter = std::make_unique<CsvDateTimeFormatter>(date, time);
        cache.date = date;
        cache.time = time;
        cache.locale = locale;
    }
    return *cache.formatter;
}

} // namespace

QString csv_date_time_text(std::int64_t sec, int msec, int format)
{
    return current_formatter().text(sec, msec, format);
}

QString csv_date_time_text(const Tarch_time& t, int format)
{
    // The archive time's seconds and milliseconds go through the same per-thread formatter.
    return csv_date_time_text(t.sec_t, t.msec_t, format);
}
