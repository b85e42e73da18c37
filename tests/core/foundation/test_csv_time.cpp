/*
 * Checks the text that csv_date_time_text and CsvDateTimeFormatter give for a second count since
 * the epoch plus milliseconds, under each output format and under several locales set through
 * setAppLocale. Expected dates and times are read in UTC, which is also how the reference test
 * builds its moments with Qt::UTC. Every test sets its locale before formatting, and the fixture
 * puts the default back afterwards.
 */
#include "foundation/app_locale.h"
#include "foundation/text_format.h"

#include <QDateTime>

#include "support/print_qstring.h"

#include <gtest/gtest.h>

using namespace velomark;

namespace {

class CsvTime : public ::testing::Test {
protected:
    // An empty name returns the application locale to its default, so a locale set here does not
    // leak into other test files.
    void TearDown() override { setAppLocale({}); }
};

constexpr std::int64_t kNoon = 1710504000; // 15.03.2024 12:00:00
constexpr std::int64_t kMidnight = 1710460800; // 15.03.2024 00:00:00

} // namespace

TEST_F(CsvTime, EveryFormatInTheRussianLocale)
{
    setAppLocale(QStringLiteral("ru_RU"));
    // Milliseconds are kept only to the tenth of a second and padded to three digits: 250 gives
    // 200, 999 gives 900 and 99 gives 000.
    const struct {
        std::int64_t sec;
        int msec;
        int format;
        const char* text;
    } cases[] = {
        { kNoon + 5, 250, DATE_TIME_MSEC, "15.03.2024;12:00:05;200" },
        { kNoon + 5, 250, DATE_TIME, "15.03.2024;12:00:05" },
        { kNoon + 5, 250, DATETIME, "15.03.2024 12:00:05" },
        { kNoon + 5, 250, DATETIME_MSEC, "15.03.2024 12:00:05;200" },
        { kNoon + 5, 250, DATETIMEMSEC, "15.03.2024 12:00:05.200" },
        { kNoon + 5, 99, DATE_TIME_MSEC, "15.03.2024;12:00:05;000" },
        { kNoon + 5, 999, DATE_TIME_MSEC, "15.03.2024;12:00:05;900" },
        { kNoon + 5, 0, 5, "15.03.2024;12:00:05;000" }, // unknown formats behave as format 0
        { kNoon + 5, 0, 255, "15.03.2024;12:00:05;000" },
        { kNoon + 5, 0, -1, "15.03.2024;12:00:05;000" },
        // At exactly midnight the combined forms leave the time out; the split forms keep it.
        { kMidnight, 0, DATETIME, "15.03.2024" },
        { kMidnight, 500, DATETIME_MSEC, "15.03.2024;500" },
        { kMidnight, 500, DATETIMEMSEC, "15.03.2024.500" },
        { kMidnight, 0, DATE_TIME, "15.03.2024;00:00:00" },
        { kMidnight, 0, DATE_TIME_MSEC, "15.03.2024;00:00:00;000" },
        { kMidnight + 1, 0, DATETIME, "15.03.2024 00:00:01" },
        { 0, 0, DATETIME, "01.01.1970" },
        { -1, 0, DATETIME, "31.12.1969 23:59:59" },
        { 2147483647, 0, DATETIME, "19.01.2038 03:14:07" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv_date_time_text(c.sec, c.msec, c.format), QString::fromUtf8(c.text)) << c.sec << " " << c.format;
    // The Tarch_time overload takes a 32-bit second count with its milliseconds; 420 is cut to 400
    // as in the plain form.
    EXPECT_EQ(csv_date_time_text(Tarch_time { static_cast<std::int32_t>(kNoon), 420 }, DATETIMEMSEC),
        QStringLiteral("15.03.2024 12:00:00.400"));
}

TEST_F(CsvTime, FollowsTheLocaleWhenItChanges)
{
    setAppLocale(QStringLiteral("C"));
    EXPECT_EQ(csv_date_time_text(kNoon, 0, DATE_TIME_MSEC), QStringLiteral("2024-03-15;12:00:00;000"));
    EXPECT_EQ(csv_date_time_text(kMidnight, 0, DATETIME), QStringLiteral("2024-03-15"));
    setAppLocale(QStringLiteral("en_US"));
    // en_US switches to a 12-hour clock: 13:00:05 reads 1:00:05 PM, and one minute past midnight
    // reads 12:01:00 AM.
    EXPECT_EQ(csv_date_time_text(kNoon + 3600 + 5, 0, DATETIME), QStringLiteral("3/15/24 1:00:05 PM"));
    EXPECT_EQ(csv_date_time_text(kMidnight + 60, 0, DATE_TIME), QStringLiteral("3/15/24;12:01:00 AM"));
    setAppLocale(QStringLiteral("ru_RU"));
    EXPECT_EQ(csv_date_time_text(kNoon, 0, DATE_TIME), QStringLiteral("15.03.2024;12:00:00"));
}

TEST_F(CsvTime, FormatterAgreesWithTheLocaleOwnFormatting)
{
    // An independent reference: the locale's own formatting of the same moment.
    for (const char* name : { "ru_RU", "C", "en_US", "de_DE", "ja_JP", "fr_FR" }) {
        setAppLocale(QString::fromLatin1(name));
        // Built anew after each setAppLocale call; its DATE_TIME text must equal the locale's
        // short date and long time joined by a semicolon, and kNoon + 3723 is 13:02:03.
        const CsvDateTimeFormatter f;
        for (std::int64_t sec : { kNoon + 3723, kMidnight + 1, std::int64_t { 951782400 } + 45296 }) {
            const QDateTime dt = QDateTime::fromSecsSinceEpoch(sec, Qt::UTC);
            const QString expected = appLocale().toString(dt.date(), shortDateFormat()) + QLatin1Char(';')
                + appLocale().toString(dt.time(), longTimeFormat());
            EXPECT_EQ(f.text(sec, 0, DATE_TIME), expected) << name << " " << sec;
        }
    }
}

TEST_F(CsvTime, PatternsWithNamesQuotesAndTwelveHours)
{
    setAppLocale(QStringLiteral("C"));
    // Patterns follow Qt-style letters: quoted text is copied, a doubled quote inside quotes gives
    // one quote, hh with ap gives a 12-hour hour, so 13:05 prints 01 and pm, and z gives three
    // digits, 7 printing as 007.
    const CsvDateTimeFormatter f(QStringLiteral("ddd d MMM yy 'at'"), QStringLiteral("hh 'o''clock' mm ap z"));
    EXPECT_EQ(f.text(kNoon + 3600 + 5 * 60, 7, DATE_TIME), QStringLiteral("Fri 15 Mar 24 at;01 o'clock 05 pm 007"));
    char buf[CsvDateTimeFormatter::kMaxChars];
    // write returns how many chars it filled; at midnight DATETIME leaves only the date pattern.
    const std::size_t n = f.write(buf, kMidnight, 0, DATETIME);
    EXPECT_EQ(std::string(buf, n), "Fri 15 Mar 24 at");
}
