#include "foundation/log.h"

#include "foundation/app_locale.h"
#include "foundation/home.h"
#include "foundation/log_config.h"
#include "foundation/log_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <mutex>

namespace velomark {
namespace {

// Lines are assumed to be about this long when deciding how many may be written
// before the file size is looked at again.
constexpr int kBytesPerLine = 150;

struct LoggerState {
    bool initialised = false;
    LogConfig config;
    int countdown = -1; // lines that may still be written before the size is checked
    QString currentName; // bare name of the current file in the log folder
};

// One lock around the whole of a write (start-up, size check, rotation, append) keeps
// lines from several threads whole and makes exactly one of them rotate.
std::mutex g_mutex;
LoggerState g_state;
std::function<QDateTime()> g_clock;
std::function<bool(const QString&)> g_remove;

QDateTime now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

QString logDir()
{
    return homePath(QStringLiteral("logs"));
}

QString logPath(const QString& name)
{
    return logDir() + QLatin1Char('/') + name;
}

bool removeFile(const QString& path)
{
    return g_remove ? g_remove(path) : QFile::remove(path);
}

bool appendBytes(const QString& name, const QByteArray& bytes)
{
    QFile file(logPath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

int clampToInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min() + 1, std::numeric_limits<int>::max()));
}

// Creates (or replaces) the current file with its header naming the highest-numbered
// file present before it.
bool createCurrentFile(LoggerState& s)
{
    const QString previous = highestLogFile(listLogFiles(logDir()));
    QFile file(logPath(s.currentName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray header = logHeader(s.config, previous);
    if (file.write(header) != header.size())
        return false;
    s.countdown = s.config.maxSize / kBytesPerLine;
    return true;
}

// Reads the configuration and chooses the current file: the highest-numbered one,
// with today's date (so a restart on the same day appends to it and another day
// begins a new file with the same number). The logger stays uninitialised when any
// step fails, so the next call starts over.
bool initialise(LoggerState& s)
{
    s = LoggerState {};
    const std::optional<LogConfig> config = readLogConfig(homePath(QStringLiteral("s_log.ini")));
    if (!config)
        return false;
    s.config = *config;
    if (!QDir().mkpath(logDir()))
        return false;
    const QStringList files = listLogFiles(logDir());
    const qint64 sequence = files.isEmpty() ? 1 : logSequenceNumber(highestLogFile(files));
    s.currentName = logFileName(now().date(), sequence);
    if (!QFileInfo::exists(logPath(s.currentName)) && !createCurrentFile(s))
        return false;
    s.initialised = true;
    return true;
}

// Closes the current file with a trailer, begins the next-numbered one and deletes the
// lowest-numbered file when more than `rotate` remain (one per rotation). False when the
// line that asked for the rotation is not to be written: the new file could not be made
// (the old one stays current and the next line tries again), or the oldest file could
// not be deleted.
bool rotate(LoggerState& s)
{
    const QString old = s.currentName;
    s.currentName = logFileName(now().date(), logSequenceNumber(old) + 1);
    const QString crlf = QStringLiteral("\r\n");
    appendBytes(old, (logBlockLine(true) + crlf + logConfigLine(s.config) + crlf).toUtf8());
    if (!createCurrentFile(s)) {
        s.currentName = old; // try again with the next line
        return false;
    }
    const QStringList files = listLogFiles(logDir());
    return files.size() <= s.config.rotate || removeFile(logPath(lowestLogFile(files)));
}

// Looks at the file size only when the countdown has run out, so an ordinary call
// costs one append.
bool checkSize(LoggerState& s)
{
    if (s.countdown >= 1)
        return true;
    const qint64 size = QFileInfo(logPath(s.currentName)).size();
    s.countdown = clampToInt((s.config.maxSize - size) / kBytesPerLine);
    return size <= s.config.maxSize || rotate(s);
}

} // namespace

void resetLogForTests()
{
    std::lock_guard lock(g_mutex);
    g_state = LoggerState {};
}

void setLogClockForTests(std::function<QDateTime()> clock)
{
    std::lock_guard lock(g_mutex);
    g_clock = std::move(clock);
}

void setLogFileRemoverForTests(std::function<bool(const QString& path)> remove)
{
    std::lock_guard lock(g_mutex);
    g_remove = std::move(remove);
}

} // namespace velomark

void LogWrite(int level, const QString& unit, const QString& routine, const QString& message)
{
    using namespace velomark;
    std::lock_guard lock(g_mutex);
    LoggerState& s = g_state;
    if (!s.initialised && !initialise(s))
        return;
    if (level > s.config.level)
        return;
    if (!checkSize(s))
        return;
    const QString line = logLine(now(), timeSeparator(), level, unit, routine, message) + QStringLiteral("\r\n");
    appendBytes(s.currentName, line.toUtf8());
    --s.countdown;
}

void LogError(const QString& u, const QString& r, const QString& m)
{
    LogWrite(1, u, r, m);
}
void LogWarning(const QString& u, const QString& r, const QString& m)
{
    LogWrite(2, u, r, m);
}
void LogInfo(const QString& u, const QString& r, const QString& m)
{
    LogWrite(3, u, r, m);
}
