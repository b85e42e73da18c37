#pragma once
// The diagnostic log: rotating, size-limited text files in "logs/" below the home
// folder, configured by "s_log.ini". Every part of the program logs through the
// three routines below with its unit name and the name of the logging routine.

#include <QString>

void LogWrite(int level, const QString& unit, const QString& routine, const QString& message);
void LogError(const QString& unit, const QString& routine, const QString& message);
void LogWarning(const QString& unit, const QString& routine, const QString& message);
void LogInfo(const QString& unit, const QString& routine, const QString& message);
