/*
 * Text helpers for recorder data. Two functions turn zero-terminated byte buffers into QString:
 * one with a small mapping of two-byte UTF-8 sequences, the other one byte per character. A third
 * compares separator-delimited lists regardless of order, and a fourth pulls a number out of a
 * file name.
 */
#include "db/detail_text.h"

#include <QStringList>

namespace velomark::db::detail {

// Reads up to len bytes or up to the first zero byte. Two-byte sequences led by 0xD0 or 0xD1
// become the code points written below, and other second bytes produce nothing. A 0xE2 lead emits
// U+2116 and skips two more bytes whatever they are. A 0xC2 byte is skipped alone, other bytes
// below 0xD0 become the same code point, and all remaining bytes are dropped.
QString utf8CyrToText(const char* bytes, int len)
{
    QString out;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    int i = 0;
    while (i < len && b[i] != 0) {
        const unsigned char c = b[i];
        if (c == 0xD0 || c == 0xD1) {
            // A lead byte at the end of the buffer, or one followed by a zero, ends the text.
            if (i + 1 >= len || b[i + 1] == 0)
                break;
            const unsigned char d = b[i + 1];
            if (c == 0xD0 && d == 0x81)
                out += QChar(0x0401);
            else if (c == 0xD0 && d >= 0x90 && d <= 0xBF)
                out += QChar(0x0410 + (d - 0x90));
            else if (c == 0xD1 && d >= 0x80 && d <= 0x8F)
                out += QChar(0x0440 + (d - 0x80));
            else if (c == 0xD1 && d == 0x91)
                out += QChar(0x0451);
            i += 2;
        } else if (c == 0xE2) {
            out += QChar(0x2116);
            i += 3;
        } else if (c == 0xC2) {
            i += 1;
        } else if (c < 0xD0) {
            out += QChar(c);
            i += 1;
        } else {
            i += 1;
        }
    }
    return out;
}

// Each byte becomes the character with the same code point, stopping at len or at the first zero
// byte.
QString bytesToText(const char* bytes, int len)
{
    QString out;
    for (int i = 0; i < len && bytes[i] != 0; ++i)
        out += QChar(static_cast<unsigned char>(bytes[i]));
    return out;
}

// Separators at either end are stripped first, so ";a;b;" and "a;b" both give two items, and a
// string of only separators gives none.
static QStringList items(const QString& list, QChar sep)
{
    QString t = list;
    while (t.startsWith(sep))
        t.remove(0, 1);
    while (t.endsWith(sep))
        t.chop(1);
    if (t.isEmpty())
        return {};
    return t.split(sep);
}

// Returns true when both lists have the same item count and each expected item occurs somewhere in
// actual as a substring, in any order; for example, "a;b" matches ";b;a;".
bool listContainsAll(const QString& expected, const QString& actual, QChar sep)
{
    if (expected == actual)
        return true;
    const QStringList e = items(expected, sep);
    if (e.size() != items(actual, sep).size())
        return false;
    for (const QString& item : e) {
        if (!actual.contains(item))
            return false;
    }
    return true;
}

// Takes the digits of the third '_'-separated part and drops every other character, so
// "x_y_s12a.db" gives 12. A missing third part, no digits, or a number too large for int gives -1.
int serialFromFileName(const QString& name)
{
    if (name.isEmpty())
        return -1;
    const QStringList parts = name.split(QLatin1Char('_'));
    if (parts.size() < 3)
        return -1;
    QString digits;
    for (QChar ch : parts.at(2)) {
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            digits += ch;
    }
    if (digits.isEmpty())
        return -1;
    bool ok = false;
    const int v = digits.toInt(&ok);
    return ok ? v : -1;
}

}  // namespace velomark::db::detail
