#include "foundation/log.h"

// Placeholder until the rotating writer lands: drops every line.
void LogWrite(int, const QString&, const QString&, const QString&) {}
void LogError(const QString& u, const QString& r, const QString& m) { LogWrite(1, u, r, m); }
void LogWarning(const QString& u, const QString& r, const QString& m) { LogWrite(2, u, r, m); }
void LogInfo(const QString& u, const QString& r, const QString& m) { LogWrite(3, u, r, m); }
