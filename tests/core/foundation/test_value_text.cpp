/*
 * Tests the number-to-text functions for table values under a fixed locale. format_value prints n
 * decimals with its own markers and rounding rules, and a seeded random run checks decimal ties at
 * precisions 1 to 4. general_value_text gives the shortest form up to 15 significant digits.
 * format_value_width fits a value into a cell width, and the char-buffer forms write into a
 * caller's array. Every test starts in the "C" locale, so the separator is '.' unless a test
 * switches to ru_RU.
 */
#include "foundation/app_locale.h"
#include "foundation/text_format.h"

#include "support/print_qstring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace velomark;

namespace {

class ValueText : public ::testing::Test {
protected:
    // Setting "C" before each test keeps the expected texts independent of the machine's locale;
    // TearDown passes an empty name so a switch to ru_RU does not carry into the next test.
    void SetUp() override { setAppLocale(QStringLiteral("C")); }
    void TearDown() override { setAppLocale({}); }
};

// One expectation: n decimals, the value x, and the exact text format_value must return.
struct FixedCase {
    int n;
    double x;
    const char* text;
};

} // namespace

TEST_F(ValueText, FormatValueMarkersAndRounding)
{
    // NaN prints "----" and exactly -1e9 prints "nan", while -999999999 prints as a plain number.
    // 2.675 and 1.005 round up although their binary values lie just below the tie, because
    // rounding works on the shortest decimal digits. -0.001 loses its sign at "0.00", while -0.005
    // rounds away to "-0.01".
    const FixedCase cases[] = {
        { 2, std::numeric_limits<double>::quiet_NaN(), "----" },
        { 0, std::numeric_limits<double>::quiet_NaN(), "----" },
        { 2, -1000000000.0, "nan" },
        { 0, -1000000000.0, "nan" },
        { 3, -999999999.0, "-999999999.000" },
        // n = 0: ties to even
        { 0, 2.5, "2" },
        { 0, 3.5, "4" },
        { 0, 0.5, "0" },
        { 0, -2.5, "-2" },
        { 0, -3.5, "-4" },
        { 0, 2.4999, "2" },
        { 0, -0.4, "0" },
        { 0, 1e20, "100000000000000000000" },
        // n > 0: the last digit half away from zero, on the value's decimal digits
        { 2, 0.125, "0.13" },
        { 2, -0.125, "-0.13" },
        { 1, 2.25, "2.3" },
        { 1, -2.25, "-2.3" },
        { 2, 2.675, "2.68" },
        { 2, 1.005, "1.01" },
        { 2, 0.124999, "0.12" },
        { 3, 1.0005, "1.001" },
        { 2, 12.0, "12.00" },
        { 1, 0.0, "0.0" },
        { 2, -0.001, "0.00" },
        { 2, -0.005, "-0.01" },
        { 2, 9.995, "10.00" },
        { 2, -999.995, "-1000.00" },
        { 4, 1e-7, "0.0000" },
        { 2, 0.1 + 0.2, "0.30" },
        { 2, 123456789012.345, "123456789012.35" },
        { 1, 1e17, "100000000000000000.0" },
        { 2, 1.5e-3, "0.00" },
        { 2, 5e-3, "0.01" },
    };
    // On failure the message names n and x, since the table row itself is not shown.
    for (const FixedCase& c : cases)
        EXPECT_EQ(format_value(c.n, c.x), QLatin1String(c.text)) << c.n << " " << c.x;
}

TEST_F(ValueText, DecimalTiesRoundAwayFromZeroAtEveryPrecision)
{
    // x is written with exactly n + 1 decimals ending in 5, so its shortest digits are
    // that text and the expected result follows from integer arithmetic on it.
    std::uint64_t seed = 12345;
    // A 64-bit linear congruential step from a fixed seed, so every run checks the same 2000
    // values; the shift keeps the top 31 bits.
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    for (int i = 0; i < 2000; ++i) {
        // n is 1 to 4 and scale is 10^n.
        const int n = 1 + static_cast<int>(next() % 4);
        std::uint64_t scale = 1;
        for (int k = 0; k < n; ++k)
            scale *= 10;
        const std::uint64_t units = next() % 100000000; // the value in units of 10^-n, before the tie
        const bool negative = next() % 2 == 1;
        // Adding scale before taking the remainder's text pads the fraction to n digits, and
        // substr(1) drops the leading '1'. For example, n = 2 and units = 1234 give "12." + "34" +
        // "5" = "12.345".
        const std::string digits
            = std::to_string(units / scale) + "." + std::to_string(scale + units % scale).substr(1) + "5";
        const double x = std::strtod(((negative ? "-" : "") + digits).c_str(), nullptr);
        // The tie rounds away from zero, so the magnitude gains one unit for either sign. For
        // 12.345 that is 1235, which prints as "12.35".
        const std::uint64_t up = units + 1;
        const std::string expected
            = (negative ? "-" : "") + std::to_string(up / scale) + "." + std::to_string(scale + up % scale).substr(1);
        // ASSERT ends the loop at the first mismatch rather than reporting up to 2000 failures.
        ASSERT_EQ(format_value(n, x).toStdString(), expected) << digits;
    }
}

TEST_F(ValueText, FormatValueUsesTheLocaleSeparatorWithoutGrouping)
{
    setAppLocale(QStringLiteral("ru_RU"));
    // The comma replaces the point, and no group separators appear even in seven-digit integers.
    EXPECT_EQ(format_value(2, 1234567.891), QStringLiteral("1234567,89"));
    EXPECT_EQ(format_value(0, 1234567.891), QStringLiteral("1234568"));
    // The tie rule is unchanged by the locale: -0.05 at one decimal becomes "-0,1".
    EXPECT_EQ(format_value(1, -0.05), QStringLiteral("-0,1"));
}

TEST_F(ValueText, GeneralTextIsShortestUpToFifteenDigits)
{
    // The cases show exponent form with a capital E from 1e15 upward and below 0.00001.
    // 999999999999999.9 rounds at 15 digits to 1e15 and then takes the exponent form.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        { 0.0, "0" },
        { 12.0, "12" },
        { -12.5, "-12.5" },
        { 0.1 + 0.2, "0.3" },
        { 1.0 / 3, "0.333333333333333" },
        { 123456789012345.0, "123456789012345" },
        { 1e15, "1E15" },
        { 1.5e20, "1.5E20" },
        { 0.00001, "0.00001" },
        { 0.000001, "1E-6" },
        { -2.5e-7, "-2.5E-7" },
        { 999999999999999.9, "1E15" },
        { 0.12345678901234567, "0.123456789012346" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(general_value_text(c.x), QLatin1String(c.text)) << c.x;
    setAppLocale(QStringLiteral("ru_RU"));
    EXPECT_EQ(general_value_text(-12.5), QStringLiteral("-12,5"));
}

TEST_F(ValueText, FormatValueWidthFitsTableCells)
{
    const struct {
        int n, w;
        double x;
        const char* text;
    } cases[] = {
        { 2, 5, 123456.789, "err" }, // "123456.79" cut to "123456": no separator
        { 2, 8, 12.0, "12.00" }, // integral: separator and 00 appended when it fits
        { 2, 4, 12.0, "12" }, // 2 + 3 > 4
        { 2, 5, 12.0, "12.00" }, // 2 + 3 = 5
        { 3, 8, 12.0, "12.00" }, // always two zeros after an integral value
        { 2, 8, 12.345, "12.35" }, // shorter than 7: as it is
        { 2, 2, 123.45, "123.45" }, // 6 characters: never cut
        { 2, 6, 1234.567, "1234.57" }, // 7 characters = w + 1: not cut
        { 2, 5, 1234.567, "1234.5" }, // cut to w + 1 = 6
        { 2, 4, 1234.567, "err" }, // cut to "1234." ends with the separator
        { 3, 9, -12345.6789, "-12345.679" },
        { 3, 7, -12345.6789, "-12345.6" },
        { 0, 3, 2.5, "2" }, // n = 0 as format_value
        { 2, 8, -1000000000.0, "nan" },
        { 2, 8, std::numeric_limits<double>::quiet_NaN(), "----" },
        { 2, 30, 1e20, "1E20.00" }, // exponent form without separator: as an integral value
        { 2, 6, 1e20, "1E20" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_value_width(c.n, c.w, c.x), QLatin1String(c.text)) << c.n << " " << c.w << " " << c.x;
    // Under ru_RU the width rules count the comma as the separator, exactly as they count the
    // point.
    setAppLocale(QStringLiteral("ru_RU"));
    EXPECT_EQ(format_value_width(2, 8, 12.0), QStringLiteral("12,00"));
    EXPECT_EQ(format_value_width(2, 5, 123456.789), QStringLiteral("err"));
    EXPECT_EQ(format_value_width(2, 5, 1234.567), QStringLiteral("1234,5"));
}

TEST_F(ValueText, CharFormsMatchTheTexts)
{
    char buf[kValueChars];
    const std::size_t n = format_value_chars(buf, 2, -0.125, ',');
    EXPECT_EQ(std::string(buf, n), "-0,13");
    const std::size_t g = general_value_chars(buf, 0.5, ',');
    EXPECT_EQ(std::string(buf, g), "0,5");
    // The returned length counts the sign, the 309 integer digits of the largest finite double,
    // the separator and 30 decimals. buf has kValueChars, so that size covers this longest case.
    const std::size_t big = format_value_chars(buf, 30, -1.7976931348623157e308, '.');
    EXPECT_EQ(big, 1u + 309u + 1u + 30u);
}
