#pragma once
// Private stand-ins for the recorder-text helpers until the foundation ones are used here.

#include <QString>

namespace velomark::db::detail {

QString utf8CyrToText(const char* bytes, int len);
QString bytesToText(const char* bytes, int len);
bool listContainsAll(const QString& expected, const QString& actual, QChar sep);
int serialFromFileName(const QString& name);

}  // namespace velomark::db::detail
