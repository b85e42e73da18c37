#pragma once
// Texts of the diagnostic log: file names and their sequence numbers, the header
// of a new file, the block lines around it, and the layout of one log line.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velomark {

struct LogConfig;

// "common-dd_mm_yy-N.log".
QString logFileName(const QDate& date, qint64 sequence);

// The run of decimal digits that ends just before the name's ".log" (the last one
// when the name holds several); 0 when there is none.
qint64 logSequenceNumber(const QString& fileName);

// The names in `dir` that contain ".log" (plain files only), in listing order:
// sorted by name, character by character (QDir::Name), so ties between equal
// sequence numbers go to the name that sorts first.
QStringList listLogFiles(const QString& dir);

// The highest- / lowest-numbered of `names`, the first in the list winning a tie;
// empty when `names` is empty.
QString highestLogFile(const QStringList& names);
QString lowestLogFile(const QStringList& names);

// "==* common *" + 54 '=' + '[' (opening) or ']' (closing).
QString logBlockLine(bool opening);
// "common level=1, rotate=3, max_size=1024".
QString logConfigLine(const LogConfig& config);
// The five header lines of a new file, each ended by CR LF; `previousFile` empty
// gives "No previous log".
QByteArray logHeader(const LogConfig& config, const QString& previousFile);

// `text` cut to 30 characters or filled up with blanks to 30 (characters, not
// UTF-16 units: a character outside the basic plane is never split).
QString logColumn(const QString& text);
// The level's letter: E, W, I, D, else ?.
QChar logLevelLetter(int level);
// "dd.mm.yy hh:nn:ss.zzz [L] unit: routine: message" with `timeSeparator` between
// hours, minutes and seconds; no line end.
QString logLine(const QDateTime& time, QChar timeSeparator, int level, const QString& unit, const QString& routine,
    const QString& message);

} // namespace velomark
