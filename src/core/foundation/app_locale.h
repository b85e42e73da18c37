#pragma once
// The locale of dates, times and decimal separators in every text the program
// shows or writes: the process locale unless the operator names another.

#include <QLocale>
#include <QString>

namespace velomark {

// Names the locale ("ru_RU", "C", "de_DE.UTF-8"); an empty name returns to the
// process locale (LC_ALL / LC_TIME / LC_NUMERIC / LANG).
void setAppLocale(const QString& name);

QLocale appLocale();

// D: the locale's short date format (Qt pattern); "yyyy-MM-dd" for the C locale.
QString shortDateFormat();
// T: the locale's long time format without its time-zone part; "HH:mm:ss" for the C locale.
QString longTimeFormat();
// The separator between hours, minutes and seconds in T (":" when T has none).
QChar timeSeparator();
// The decimal separator of numbers.
QChar decimalSeparator();

} // namespace velomark
