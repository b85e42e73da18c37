#include "foundation/log_config.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <limits>

namespace velomark {
namespace {

// Line breaks are CR LF, LF or CR; a break at the very end does not begin another line,
// so "a\r\nb\r\nc\r\n" holds three lines and one more "\r\n" makes a fourth, empty one.
QList<QByteArray> splitLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        lines.append(text.mid(pos, end - pos));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        pos = end + 1;
    }
    return lines;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The last run of decimal digits in the line (a minus sign is not part of it).
QString lastDigitRun(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && !isAsciiDigit(line[end - 1]))
        --end;
    qsizetype begin = end;
    while (begin > 0 && isAsciiDigit(line[begin - 1]))
        --begin;
    return line.mid(begin, end - begin);
}

// The digits' value, saturated well above every bound the keys apply, so that a long
// run of digits cannot overflow.
qint64 saturatedValue(const QString& digits)
{
    constexpr qint64 kCeiling = 1'000'000'000'000LL;
    qint64 value = 0;
    for (QChar c : digits) {
        value = value * 10 + (c.unicode() - '0');
        if (value >= kCeiling)
            return kCeiling;
    }
    return value;
}

int toInt(qint64 value)
{
    return static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

int parseCount(const QString& line)
{
    const QString digits = lastDigitRun(line);
    return digits.isEmpty() ? -1 : toInt(saturatedValue(digits));
}

int parseMaxSize(const QString& line)
{
    const QString digits = lastDigitRun(line);
    if (digits.isEmpty())
        return 0;
    const qint64 number = saturatedValue(digits);
    const QString unit = line.mid(line.indexOf(digits) + digits.size());
    qint64 bytes = number;
    if (unit == QLatin1String("kb"))
        bytes = number * 1024;
    else if (unit == QLatin1String("mb"))
        bytes = number >= 5 ? kLogMaxSizeLimit : number * 1048576;
    if (bytes < 0)
        return 1024;
    return static_cast<int>(std::min<qint64>(bytes, kLogMaxSizeLimit));
}

void applyLine(const QByteArray& raw, LogConfig& config)
{
    const QString line = QString::fromUtf8(raw).toLower().remove(QLatin1Char(' '));
    if (line.contains(QLatin1String("level")))
        config.level = std::min(parseCount(line), 4);
    else if (line.contains(QLatin1String("rotate")))
        config.rotate = parseCount(line);
    else if (line.contains(QLatin1String("max_size")))
        config.maxSize = parseMaxSize(line);
}

} // namespace

QByteArray defaultLogConfigText()
{
    return QByteArrayLiteral("level = 1\r\nrotate = 3\r\nmax_size = 1024byte\r\n");
}

std::optional<LogConfig> parseLogConfig(const QByteArray& text)
{
    const QList<QByteArray> lines = splitLines(text);
    if (lines.size() != 3)
        return std::nullopt;
    LogConfig config;
    for (const QByteArray& line : lines)
        applyLine(line, config);
    return config;
}

std::optional<LogConfig> readLogConfig(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        QFile create(path);
        if (!create.open(QIODevice::WriteOnly) || create.write(defaultLogConfigText()) < 0)
            return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return parseLogConfig(text);
}

} // namespace velomark
