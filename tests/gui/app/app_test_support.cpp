/*
 * Sets up a home whose log admits info lines and counts matching log lines. LoggedHome writes the
 * config before restarting the logger, and restarts it again when destroyed.
 */
#include "app_test_support.h"

#include "foundation/log.h"

#include <QDir>

namespace velomark::test {

QByteArray infoLogConfig()
{
    return "level = 3\r\nrotate = 3\r\nmax_size = 1mb\r\n";
}

LoggedHome::LoggedHome()
{
    writeFile(FHome.file(QStringLiteral("s_log.ini")), infoLogConfig());
    resetLogForTests();
}

LoggedHome::~LoggedHome()
{
    resetLogForTests();
}

QStringList LoggedHome::logLines() const
{
    return logLinesIn(FHome.path());
}

QStringList logLinesIn(const QString& homeDir)
{
    return logText(homeDir).split(QStringLiteral("\r\n"));
}

int countMessages(const QStringList& lines, const QString& routine, const QString& message, QChar level)
{
    // Unit and routine are padded to 30 characters, each followed by ": ".
    const QString tail = QStringLiteral("[") + level + QStringLiteral("] ") + QStringLiteral("Unit1").leftJustified(30)
        + QStringLiteral(": ") + routine.leftJustified(30, QLatin1Char(' '), true) + QStringLiteral(": ") + message;
    int n = 0;
    for (const QString& line : lines)
        n += line.endsWith(tail) ? 1 : 0;
    return n;
}

} // namespace velomark::test
