#pragma once
// A temporary home folder whose log admits info lines, for tests that read what the
// program logged.

#include "support/test_support.h"

#include <QString>
#include <QStringList>

namespace velomark::test {

// Writes an "s_log.ini" with level 3 into a fresh home and restarts the logger there.
class LoggedHome {
public:
    LoggedHome();
    ~LoggedHome();
    LoggedHome(const LoggedHome&) = delete;
    LoggedHome& operator=(const LoggedHome&) = delete;

    const TempHome& home() const { return FHome; }
    // Every line of every log file, in file-name order, without line ends.
    QStringList logLines() const;

private:
    TempHome FHome;
};

// The s_log.ini text that admits info lines and keeps one file for a short run.
QByteArray infoLogConfig();

// The lines of all "logs/*.log" files below `homeDir`.
QStringList logLinesIn(const QString& homeDir);

// How many of `lines` are unit "Unit1" lines of `level` ('I', 'E', ...) from `routine`
// whose message is exactly `message`.
int countMessages(const QStringList& lines, const QString& routine, const QString& message, QChar level = u'I');

} // namespace velomark::test
