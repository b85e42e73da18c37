#pragma once
// JSON output of the commands (--json): one compact document per line, so that a
// script reads a one-shot command's output whole and a polling command's line by line.
// The keys of each command are listed in the README.

#include "foundation/arch_time.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTextStream>

#include <cstdint>

namespace velomark::cli::json {

// The document on one line, then a line feed.
void writeLine(QTextStream& out, const QJsonObject& document);

// A number; null for NaN and the infinities, which JSON cannot hold.
QJsonValue number(double v);

// `key`: the seconds since 1970 on the recorder's scale; `key`_text: the same as
// "YYYY-MM-DD HH:MM:SS" (".mmm" with a Tarch_time that has milliseconds).
void putTime(QJsonObject& object, const QString& key, std::int64_t sec);
void putTime(QJsonObject& object, const QString& key, const Tarch_time& t);

} // namespace velomark::cli::json
