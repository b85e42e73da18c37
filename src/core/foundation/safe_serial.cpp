/*
 * Returns the serial unchanged only when it is non-empty and made solely of ASCII letters and
 * digits, otherwise the fixed fallback.
 */
#include "foundation/safe_serial.h"

namespace velomark {

QString safe_serial(const QString& serial)
{
    if (serial.isEmpty())
        return QString::fromLatin1(kFallbackSerial);
    for (QChar c : serial) {
        const char16_t u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (!ok)
            return QString::fromLatin1(kFallbackSerial);
    }
    return serial;
}

} // namespace velomark
