// A serial number as it may appear in folder and file names.
#include "foundation/safe_serial.h"

#include <gtest/gtest.h>

TEST(SafeSerial, KeepsLatinLettersAndDigitsOnly)
{
    // Any character other than a Latin letter or digit turns the whole serial into "unknown"
    // rather than being stripped out. The same happens for empty input.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "1234567", "1234567" },
        { "AB12cd", "AB12cd" },
        { "", "unknown" },
        { "..", "unknown" },
        { "../../x", "unknown" },
        { "12/34", "unknown" },
        { "12 34", "unknown" },
        { "12\\34", "unknown" },
    };
    for (const auto& k : cases)
        EXPECT_EQ(velomark::safe_serial(QString::fromUtf8(k.in)), QString::fromUtf8(k.out)) << k.in;
    // A non-Latin sign is refused in the same way.
    EXPECT_EQ(velomark::safe_serial(QStringLiteral("№1")), QStringLiteral("unknown"));
}
