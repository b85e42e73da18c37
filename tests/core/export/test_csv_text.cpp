// The bytes of CSV files: the 1251 code page, the output file, the line texts.
#include "export/csv_line_format.h"
#include "export/csv_out_file.h"
#include "foundation/app_locale.h"
#include "foundation/cp1251.h"

#include "support/test_support.h"

#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

using velomark::CsvEncoding;
using velomark::CsvLineFormat;

TEST(CsvCp1251, CyrillicAndSpecialsAndMissing)
{
    EXPECT_EQ(velomark::toCp1251(u"Канал 1"), QByteArray("\xCA\xE0\xED\xE0\xEB 1"));
    EXPECT_EQ(velomark::toCp1251(u"Ёё°№"), QByteArray("\xA8\xB8\xB0\xB9"));
    EXPECT_EQ(velomark::toCp1251(u"АяЯа"), QByteArray("\xC0\xFF\xDF\xE0"));
    EXPECT_EQ(velomark::toCp1251(u"€—«»"), QByteArray("\x88\x97\xAB\xBB"));
    // Characters the code page lacks: CJK, Greek, an emoji (one '?' for its surrogate pair).
    EXPECT_EQ(velomark::toCp1251(QStringView(u"中α\U0001F600x")), QByteArray("???x"));
    // U+FFFD, the replacement character, has no code-page byte and comes out as one '?'.
    EXPECT_EQ(velomark::toCp1251(QString(QChar(0xFFFD))), QByteArray("?"));
    // Every byte except 0x98 must come back unchanged after fromCp1251 then toCp1251; 0x98 is left
    // out of the round trip.
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98)
            continue;
        const char16_t c = velomark::fromCp1251(static_cast<unsigned char>(b));
        EXPECT_EQ(static_cast<unsigned char>(velomark::toCp1251(c)), b) << b;
    }
}

TEST(CsvOutFile, LinesEndInCrLfAndEncodingIsChosen)
{
    velomark::test::TempHome home;
    const QString path = home.file("x.csv");
    {
        velomark::CsvOutFile f;
        ASSERT_TRUE(f.open(path, CsvEncoding::Cp1251));
        EXPECT_TRUE(f.writeLine(u"1;Потеря питания"));
        // writeBytes writes its bytes as given, with no conversion and no added line end, so the
        // CR LF is spelled out here while writeLine adds its own.
        EXPECT_TRUE(f.writeBytes("a;b\r\n"));
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(velomark::test::readFile(path),
        QByteArray("1;\xCF\xEE\xF2\xE5\xF0\xFF \xEF\xE8\xF2\xE0\xED\xE8\xFF\r\na;b\r\n"));
    {
        velomark::CsvOutFile f;
        // Reopening the same path replaces its contents: the check below finds only the mark and
        // one line, nothing of the first file.
        ASSERT_TRUE(f.open(path, CsvEncoding::Utf8Bom));
        // With Utf8Bom the file starts with the UTF-8 byte-order mark and text is written as UTF-8
        // rather than converted to the code page.
        EXPECT_TRUE(f.writeLine(u"°C"));
    } // the destructor closes and flushes
    EXPECT_EQ(velomark::test::readFile(path),
        QByteArray("\xEF\xBB\xBF\xC2\xB0"
                   "C\r\n"));
    velomark::CsvOutFile bad;
    // A path inside a missing folder fails to open, and a write on the unopened file reports
    // failure.
    EXPECT_FALSE(bad.open(home.file("no/such/dir/x.csv"), CsvEncoding::Cp1251));
    EXPECT_FALSE(bad.writeLine(u"x"));
}

namespace {

// Collects one appendDateTime result into a fresh string, so each case compares only that call's
// text.
std::string dateTime(CsvLineFormat& f, int sec, int msec)
{
    std::string s;
    f.appendDateTime(s, sec, msec);
    return s;
}

} // namespace

TEST(CsvLineFormat, DateFormatsInRussianLocale)
{
    const velomark::test::LocaleGuard localeGuard(QStringLiteral("ru_RU"));
    // Formats in the cases: 0 writes date;time;milliseconds, 1 writes date;time, 2 puts date and
    // time in one field, 3 adds ;milliseconds and 4 adds .milliseconds. Milliseconds are cut to
    // tenths, so 250 gives 200, 99 gives 000 and 950 gives 900. Format 1 drops milliseconds
    // entirely, even 999.
    struct Case {
        int format;
        int sec;
        int msec;
        const char* text;
    } cases[] = {
        { 0, 0, 0, "01.01.1970;00:00:00;000" },
        { 0, 86399, 250, "01.01.1970;23:59:59;200" },
        { 0, 3661, 99, "01.01.1970;01:01:01;000" },
        { 1, 1710497105, 999, "15.03.2024;10:05:05" },
        { 2, 1710497105, 0, "15.03.2024 10:05:05" },
        { 2, 1710460800, 500, "15.03.2024 00:00:00" }, // midnight keeps its time in a line
        { 3, 1710460800, 500, "15.03.2024 00:00:00;500" },
        { 4, 1710460800, 0, "15.03.2024 00:00:00.000" },
        { 3, 1710460799, 0, "14.03.2024 23:59:59;000" },
        { 3, 1710460801, 500, "15.03.2024 00:00:01;500" },
        { 4, 1710497105, 950, "15.03.2024 10:05:05.900" },
        { 5, 0, 100, "01.01.1970;00:00:00;100" }, // unknown format: as format 0
        { 1, -1, 0, "31.12.1969;23:59:59" },
    };
    // A new formatter for each case keeps any per-day text from one case out of the next.
    for (const Case& c : cases) {
        CsvLineFormat f(c.format, CsvEncoding::Cp1251);
        EXPECT_EQ(dateTime(f, c.sec, c.msec), c.text) << c.format << " " << c.sec;
    }
    // One formatter across days and back: the per-day text follows.
    CsvLineFormat f(1, CsvEncoding::Cp1251);
    // 86399 and 86400 sit on either side of midnight, so every call here must switch the date
    // part, including the step back.
    EXPECT_EQ(dateTime(f, 86399, 0), "01.01.1970;23:59:59");
    EXPECT_EQ(dateTime(f, 86400, 0), "02.01.1970;00:00:00");
    EXPECT_EQ(dateTime(f, 86399, 0), "01.01.1970;23:59:59");
    // Under the C locale the date becomes yyyy-MM-dd; the formatter is built after the switch so
    // it sees the new locale.
    velomark::setAppLocale(QStringLiteral("C"));
    CsvLineFormat c(1, CsvEncoding::Cp1251);
    EXPECT_EQ(dateTime(c, 1710497105, 0), "2024-03-15;10:05:05");
}

TEST(CsvLineFormat, TwelveHourLocaleGoesThroughTheLocale)
{
    const velomark::test::LocaleGuard localeGuard(QStringLiteral("en_US"));
    CsvLineFormat f(1, CsvEncoding::Cp1251);
    const QLocale l = velomark::appLocale();
    // The expected text comes from the locale's own short date and long time formats rather than a
    // fixed string; 1710540305 is 79505 s after midnight of 15.03.2024 UTC, i.e. 22:05:05.
    const std::string expected = QString(l.toString(QDate(2024, 3, 15), velomark::shortDateFormat()) + u';'
        + l.toString(QTime(22, 5, 5), velomark::longTimeFormat()))
                                     .toStdString();
    EXPECT_EQ(dateTime(f, 1710540305, 0), expected);
}

TEST(CsvLineFormat, ValueTexts)
{
    const velomark::test::LocaleGuard localeGuard(QStringLiteral("ru_RU"));
    CsvLineFormat f(1, CsvEncoding::Cp1251);
    // raw is a scaled integer and p its decimal count, the value being raw / 10^p: 125 with p 1
    // gives 12,5. appendShortest drops trailing zeros (1000 with p 3 gives 1) while appendFixed
    // keeps all p decimals (1,000). In these cases only -1000000000 with p 0 gives nan, and only
    // in the fixed form.
    struct Case {
        int raw;
        int p;
        const char* shortest;
        const char* fixed;
    } cases[] = {
        { 125, 1, "12,5", "12,5" },
        { -5, 2, "-0,05", "-0,05" },
        { 1000, 3, "1", "1,000" },
        { 0, 2, "0", "0,00" },
        { 33, 0, "33", "33" },
        { -1000000000, 0, "-1000000000", "nan" },
        { -1000000000, 2, "-10000000", "-10000000,00" },
        { 2147483647, 4, "214748,3647", "214748,3647" },
        { -2147483647 - 1, 0, "-2147483648", "-2147483648" },
        { 1230, 4, "0,123", "0,1230" },
    };
    for (const Case& c : cases) {
        std::string s, x;
        f.appendShortest(s, c.raw, c.p);
        f.appendFixed(x, c.raw, c.p);
        EXPECT_EQ(s, c.shortest) << c.raw << " " << c.p;
        EXPECT_EQ(x, c.fixed) << c.raw << " " << c.p;
    }
    // Under the C locale the decimal separator is a point instead of the Russian comma.
    velomark::setAppLocale(QStringLiteral("C"));
    CsvLineFormat c(1, CsvEncoding::Cp1251);
    std::string s;
    c.appendShortest(s, 125, 1);
    EXPECT_EQ(s, "12.5");
}
