/*
 * Keeps one process-wide locale state behind a mutex: the chosen QLocale plus the date pattern,
 * time pattern, time separator and decimal separator derived from it. The state is built lazily
 * from the system locale on first use. setAppLocale replaces the locale and re-derives every field
 * under the lock, so the getters always see a matching set. Each getter copies out one field while
 * holding the same mutex.
 */
#include "foundation/app_locale.h"

#include <QMutex>
#include <QMutexLocker>

namespace velomark {
namespace {

struct LocaleState {
    QLocale locale = QLocale::system();
    QString date;
    QString time;
    QChar timeSep;
    QChar decimalSep;
};

// Only the language is tested, so any locale whose language is C takes the fixed patterns in
// derive.
bool isCLocale(const QLocale& l)
{
    return l.language() == QLocale::C;
}

// Drops the time-zone letters ('t') and the blanks around them from a Qt time pattern,
// leaving quoted text alone.
QString withoutTimeZone(const QString& pattern)
{
    QString out;
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    // The quote characters are kept, since only 't' is skipped. simplified() collapses the blanks
    // left where the zone letters stood, so "HH:mm:ss t" becomes "HH:mm:ss".
    return out.simplified();
}

QChar separatorOf(const QString& pattern)
{
    // Returns the first character that is not a letter, quote or blank: ':' for "HH:mm:ss", '.'
    // for "H.mm.ss".
    for (QChar c : pattern)
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
            return c;
    return QLatin1Char(':');
}

void derive(LocaleState& s)
{
    if (isCLocale(s.locale)) {
        s.date = QStringLiteral("yyyy-MM-dd");
        s.time = QStringLiteral("HH:mm:ss");
        s.decimalSep = QLatin1Char('.');
    } else {
        s.date = s.locale.dateFormat(QLocale::ShortFormat);
        s.time = withoutTimeZone(s.locale.timeFormat(QLocale::LongFormat));
        const QString dec = s.locale.decimalPoint();
        // An empty decimal point falls back to '.'. Of a longer one, only the first character is
        // kept.
        s.decimalSep = dec.isEmpty() ? QLatin1Char('.') : dec.at(0);
    }
    // This runs after the branches because it reads the time pattern they just set.
    s.timeSep = separatorOf(s.time);
}

QMutex g_mutex;
LocaleState& state()
{
    // The lambda runs once, on first use, and seeds the state from the system locale. Callers
    // still take g_mutex before reading or changing it.
    static LocaleState s = [] {
        LocaleState init;
        derive(init);
        return init;
    }();
    return s;
}

} // namespace

void setAppLocale(const QString& name)
{
    QMutexLocker lock(&g_mutex);
    LocaleState& s = state();
    if (name.isEmpty()) {
        s.locale = QLocale::system();
    } else {
        QString n = name;
        const qsizetype dot = n.indexOf(QLatin1Char('.')); // "ru_RU.UTF-8" → "ru_RU"
        // A dot at position 0 is left in place. Only a suffix after a non-empty name is dropped.
        if (dot > 0)
            n.truncate(dot);
        s.locale = (n == QLatin1String("C") || n == QLatin1String("POSIX")) ? QLocale::c() : QLocale(n);
    }
    // Re-derives every field so the patterns and separators match the new locale.
    derive(s);
}

QLocale appLocale()
{
    QMutexLocker lock(&g_mutex);
    return state().locale;
}

QString shortDateFormat()
{
    QMutexLocker lock(&g_mutex);
    return state().date;
}

QString longTimeFormat()
{
    QMutexLocker lock(&g_mutex);
    return state().time;
}

QChar timeSeparator()
{
    QMutexLocker lock(&g_mutex);
    return state().timeSep;
}

QChar decimalSeparator()
{
    QMutexLocker lock(&g_mutex);
    return state().decimalSep;
}

} // namespace velomark
