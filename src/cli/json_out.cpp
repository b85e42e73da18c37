/*
 * Writes JSON objects as compact single lines, flushed at once. Times become a number plus a
 * "_text" twin made by readableTimeText.
 */
#include "cli/json_out.h"

#include "foundation/time_input.h"

#include <QJsonDocument>

#include <cmath>

namespace velomark::cli::json {

void writeLine(QTextStream& out, const QJsonObject& document)
{
    out << QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)) << '\n';
    out.flush();
}

QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

void putTime(QJsonObject& object, const QString& key, std::int64_t sec)
{
    object.insert(key, static_cast<qint64>(sec));
    object.insert(key + QStringLiteral("_text"), readableTimeText(sec));
}

void putTime(QJsonObject& object, const QString& key, const Tarch_time& t)
{
    // Milliseconds become a fraction: 100 s and 250 ms give 100.25.
    object.insert(key, static_cast<double>(t.sec_t) + t.msec_t / 1000.0);
    object.insert(key + QStringLiteral("_text"), readableTimeText(t, true));
}

} // namespace velomark::cli::json
