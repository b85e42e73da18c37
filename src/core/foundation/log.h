#pragma once
// The diagnostic log: rotating, size-limited text files in "logs/" below the home
// folder, configured by "s_log.ini". Every part of the program logs through the
// three routines below with its unit name and the name of the logging routine.

#include <QDateTime>
#include <QString>

#include <functional>

// Writes one line of the given level (1 error, 2 warning, 3 info, 4 debug) when the
// configured level admits it. Safe to call from any thread.
void LogWrite(int level, const QString& unit, const QString& routine, const QString& message);
void LogError(const QString& unit, const QString& routine, const QString& message);
void LogWarning(const QString& unit, const QString& routine, const QString& message);
void LogInfo(const QString& unit, const QString& routine, const QString& message);

namespace velomark {

// Returns the logger to its state at process start: the next call reads "s_log.ini"
// again and chooses its file afresh (in the current home folder).
void resetLogForTests();

// Replaces the clock that dates file names and lines (local time); an empty
// function restores the real clock.
void setLogClockForTests(std::function<QDateTime()> clock);

// Replaces the removal of the oldest file at rotation (given its full path, returns
// whether it is gone); an empty function restores the real removal.
void setLogFileRemoverForTests(std::function<bool(const QString& path)> remove);

} // namespace velomark
