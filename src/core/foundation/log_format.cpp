/*
 * Builds the texts of the diagnostic log: dated, numbered file names and the number read back from
 * them, the choice of the highest- and lowest-numbered file from a folder listing, the header of a
 * new file, and the fixed-width layout of each line. listLogFiles supplies the names that
 * highestLogFile and lowestLogFile rank through logSequenceNumber, which reads back the number
 * logFileName writes. The functions keep no shared state.
 */
#include "foundation/log_format.h"

#include "foundation/log_config.h"

#include <QDir>

namespace velomark {
namespace {

constexpr int kColumnWidth = 30;

QString twoDigits(int value)
{
    // Keeps only the last two digits, zero-filled: 2024 gives "24", 7 gives "07".
    return QStringLiteral("%1").arg(value % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

QString logFileName(const QDate& date, qint64 sequence)
{
    // The first arg fills %1..%3 in one pass, so digits in the values are never read as
    // placeholders; the second then fills %4. 5 March 2024 with sequence 7 gives
    // "common-05_03_24-7.log".
    return QStringLiteral("common-%1_%2_%3-%4.log")
        .arg(twoDigits(date.day()), twoDigits(date.month()), twoDigits(date.year()))
        .arg(sequence);
}

qint64 logSequenceNumber(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1String(".log"));
    if (dot < 0)
        return 0;
    qsizetype begin = dot;
    // Walks back from the dot over digits: "common-05_03_24-12.log" yields 12; with no digit right
    // before ".log", begin stays at dot and the result is 0.
    while (begin > 0 && fileName[begin - 1] >= QLatin1Char('0') && fileName[begin - 1] <= QLatin1Char('9'))
        --begin;
    // Far beyond any real count of rotations; keeps "+ 1" from overflowing.
    constexpr qint64 kCeiling = 1'000'000'000'000LL;
    qint64 value = 0;
    for (qsizetype i = begin; i < dot && value < kCeiling; ++i)
        value = value * 10 + (fileName[i].unicode() - '0');
    return std::min(value, kCeiling);
}

QStringList listLogFiles(const QString& dir)
{
    // Hidden and system files are listed too, and ".log" may stand anywhere in the name, so
    // "x.log.old" is kept as well.
    const QStringList all = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList logs;
    for (const QString& name : all)
        if (name.contains(QLatin1String(".log")))
            logs.append(name);
    return logs;
}

QString highestLogFile(const QStringList& names)
{
    QString best;
    qint64 bestNumber = -1;
    for (const QString& name : names) {
        const qint64 number = logSequenceNumber(name);
        // The first name is always taken; after that only a strictly greater number replaces it,
        // so the earlier of equal numbers stays.
        if (best.isEmpty() || number > bestNumber) {
            best = name;
            bestNumber = number;
        }
    }
    return best;
}

QString lowestLogFile(const QStringList& names)
{
    QString best;
    qint64 bestNumber = 0;
    for (const QString& name : names) {
        const qint64 number = logSequenceNumber(name);
        // As above, only a strictly smaller number replaces the current choice.
        if (best.isEmpty() || number < bestNumber) {
            best = name;
            bestNumber = number;
        }
    }
    return best;
}

QString logBlockLine(bool opening)
{
    // 12 + 54 + 1 characters, 67 in all.
    return QStringLiteral("==* common *") + QString(54, QLatin1Char('=')) + QLatin1Char(opening ? '[' : ']');
}

QString logConfigLine(const LogConfig& config)
{
    return QStringLiteral("common level=%1, rotate=%2, max_size=%3")
        .arg(config.level)
        .arg(config.rotate)
        .arg(config.maxSize);
}

QByteArray logHeader(const LogConfig& config, const QString& previousFile)
{
    const QString previous = previousFile.isEmpty() ? QStringLiteral("No previous log")
                                                    : QStringLiteral("Previous log file is <%1>").arg(previousFile);
    const QString crlf = QStringLiteral("\r\n");
    // The final extra CR LF leaves a blank line between the header and the first log line.
    return (
        logBlockLine(true) + crlf + logConfigLine(config) + crlf + previous + crlf + logBlockLine(false) + crlf + crlf)
        .toUtf8();
}

QString logColumn(const QString& text)
{
    qsizetype end = 0;
    int characters = 0;
    // A surrogate pair counts as one character, so 30 characters may take up to 60 UTF-16 units;
    // characters never exceeds kColumnWidth, so the fill is never negative. "main" gives "main"
    // plus 26 blanks.
    while (end < text.size() && characters < kColumnWidth) {
        const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
        ++characters;
    }
    return text.left(end) + QString(kColumnWidth - characters, QLatin1Char(' '));
}

QChar logLevelLetter(int level)
{
    switch (level) {
    case 1:
        return QLatin1Char('E');
    case 2:
        return QLatin1Char('W');
    case 3:
        return QLatin1Char('I');
    case 4:
        return QLatin1Char('D');
    default:
        return QLatin1Char('?');
    }
}

QString logLine(const QDateTime& time, QChar timeSeparator, int level, const QString& unit, const QString& routine,
    const QString& message)
{
    const QDate d = time.date();
    const QTime t = time.time();
    const QString stamp = twoDigits(d.day()) + QLatin1Char('.') + twoDigits(d.month()) + QLatin1Char('.')
        + twoDigits(d.year()) + QLatin1Char(' ') + twoDigits(t.hour()) + timeSeparator + twoDigits(t.minute())
        + timeSeparator + twoDigits(t.second()) + QLatin1Char('.')
        + QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
    // At 5 March 2024 09:07:03.045, level 2 and separator ':', the line starts "05.03.24
    // 09:07:03.045 [W] ", followed by both 30-character columns, each ended by ": ".
    return stamp + QStringLiteral(" [") + logLevelLetter(level) + QStringLiteral("] ") + logColumn(unit)
        + QStringLiteral(": ") + logColumn(routine) + QStringLiteral(": ") + message;
}

} // namespace velomark
