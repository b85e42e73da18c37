#pragma once
// Windows-1251, the Cyrillic 8-bit code page in which operators' spreadsheet programs
// expect CSV files. Our own table: the Qt build has no 1251 codec.

#include <QByteArray>
#include <QString>

namespace velomark {

// The 1251 byte of one UTF-16 code unit; '?' for a character the code page lacks.
char toCp1251(char16_t c);

// `text` encoded in 1251; a character the code page lacks (also a surrogate pair,
// once per character) becomes '?'.
QByteArray toCp1251(QStringView text);

// The character a 1251 byte stands for (U+FFFD for the one unassigned byte 0x98).
char16_t fromCp1251(unsigned char byte);

} // namespace velomark
