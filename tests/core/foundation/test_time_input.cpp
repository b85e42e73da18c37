/*
 * Tests parseTimeInput, which reads epoch seconds or calendar text into an archive time of seconds
 * and milliseconds. On anything else it returns ok false with a problem text saying why. The
 * std::string_view and QString entry points must agree, and readableTimeText must produce text
 * that parses back to the same time. The accepted span is that of a signed 32-bit second count.
 */
#include "foundation/time_input.h"

#include "support/print_qstring.h"

#include <gtest/gtest.h>

#include <string>

using namespace velomark;

// Expected second counts worked out apart from the code (Python's calendar.timegm on
// the same calendar text: the recorder's clock is read with no zone shift).
TEST(TimeInput, ReadsEpochSecondsAndBothCalendarForms)
{
    struct Case {
        const char* text;
        std::int32_t sec;
        std::int32_t ms;
    };
    // A fraction of up to three digits is read as decimals, so ".5" is 500 ms and ".05" is 50.
    // Dates before 1970 and negative epoch seconds are accepted down to -2147483648, and the top
    // limit is 2147483647.
    const Case cases[] = {
        { "1710496800", 1710496800, 0 },
        { "2024-03-15 10:00", 1710496800, 0 },
        { "2024-03-15 10:00:00", 1710496800, 0 },
        { "2024-03-15T10:00:00", 1710496800, 0 },
        { "2024-03-15 10:00:00.250", 1710496800, 250 },
        { "2024-03-15T10:00:00.5", 1710496800, 500 },
        { "2024-03-15 10:00:00.05", 1710496800, 50 },
        { "1710496800.007", 1710496800, 7 },
        { "12.5", 12, 500 },
        { "0", 0, 0 },
        { "-1", -1, 0 },
        { "1969-12-31 23:59:59", -1, 0 },
        { "1970-01-01T00:00:00", 0, 0 },
        { "2024-02-29 23:59:59", 1709251199, 0 },
        { "2000-03-01 00:00", 951868800, 0 },
        { "2038-01-19 03:14:07", 2147483647, 0 },
        { "1901-12-13 20:45:52", -2147483647 - 1, 0 },
        { "2147483647", 2147483647, 0 },
        { "-2147483648", -2147483647 - 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TimeInput r = parseTimeInput(std::string_view(c.text));
        ASSERT_TRUE(r.ok) << r.problem.toStdString();
        EXPECT_EQ(r.time.sec_t, c.sec);
        EXPECT_EQ(r.time.msec_t, c.ms);
        EXPECT_TRUE(r.problem.isEmpty());
        // the QString entry point reads the same
        const TimeInput q = parseTimeInput(QString::fromUtf8(c.text));
        EXPECT_TRUE(q.ok);
        EXPECT_EQ(q.time, r.time);
    }
}

TEST(TimeInput, RefusesOtherTextsSayingWhy)
{
    // Out-of-range input gets this one message whether it came as epoch seconds or as calendar
    // text, even far beyond 32 bits.
    const QString range = QStringLiteral("outside the archive's time range 1901-12-13 20:45:52 .. 2038-01-19 03:14:07");
    // Text fitting no form gets this message. Examples are a point without digits on both sides, a
    // plus sign, hex, surrounding spaces or a non-ASCII separator.
    const QString notTime = QStringLiteral("not a time");
    struct Case {
        const char* text;
        QString problem;
    };
    // The calendar form is strict: every field has a fixed width and there is one space or T
    // between date and time. The T form needs seconds and refuses any zone suffix. A field out of
    // range names itself and its value. The day is checked against the month's length with leap
    // years, so 1900-02-29 is refused. Negative seconds may not carry a fraction.
    const Case cases[] = {
        { "", QStringLiteral("an empty time") },
        { "yesterday", notTime },
        { "15.03.2024 10:00", notTime },
        { "2024-03-15", QStringLiteral("a date without a time of day") },
        { "2024-03-15 10", notTime },
        { "2024-03-15 1:00", notTime },
        { "2024-3-15 10:00", notTime },
        { "2024-03-15  10:00", notTime },
        { " 1710496800", notTime },
        { "1710496800 ", notTime },
        { "2024-03-15 10:00:00 ", notTime },
        { "2024-03-15T10:00", QStringLiteral("the ISO 8601 form needs seconds (YYYY-MM-DDTHH:MM:SS)") },
        { "2024-03-15T10:00:00Z",
            QStringLiteral("a time zone is not taken: archive times are the recorder's local time") },
        { "2024-03-15T10:00:00+03:00",
            QStringLiteral("a time zone is not taken: archive times are the recorder's local time") },
        { "2024-13-01 10:00", QStringLiteral("month 13 is not 01..12") },
        { "2024-00-10 10:00", QStringLiteral("month 00 is not 01..12") },
        { "2023-02-29 10:00", QStringLiteral("day 29 does not exist in 2023-02") },
        { "1900-02-29 10:00", QStringLiteral("day 29 does not exist in 1900-02") },
        { "2024-04-31 10:00", QStringLiteral("day 31 does not exist in 2024-04") },
        { "2024-04-00 10:00", QStringLiteral("day 00 does not exist in 2024-04") },
        { "2024-03-15 24:00", QStringLiteral("hour 24 is not 00..23") },
        { "2024-03-15 10:60", QStringLiteral("minute 60 is not 00..59") },
        { "2024-03-15 10:00:60", QStringLiteral("second 60 is not 00..59") },
        { "2024-03-15 10:00:00.1234", QStringLiteral("more than 3 decimals of a second") },
        { "2024-03-15 10:00:00.", notTime },
        { "1.2345", QStringLiteral("more than 3 decimals of a second") },
        { "12.", notTime },
        { ".5", notTime },
        { "-4.5", QStringLiteral("negative seconds take no fraction") },
        { "-", notTime },
        { "+5", notTime },
        { "0x10", notTime },
        { "2038-01-19 03:14:08", range },
        { "1901-12-13 20:45:51", range },
        { "2147483648", range },
        { "-2147483649", range },
        { "99999999999999999999999", range },
        { "9999-12-31 23:59:59", range },
        { "0000-01-01 00:00", range },
        { "2024-03-15\xD0\xA2"
          "10:00",
            notTime },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        const TimeInput r = parseTimeInput(std::string_view(c.text));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.problem, c.problem);
    }
}

TEST(TimeInput, NamesTheFormsItTakes)
{
    // The text naming the accepted forms is fixed.
    EXPECT_EQ(timeInputForms(),
        QStringLiteral("epoch seconds [.mmm], YYYY-MM-DD HH:MM[:SS[.mmm]] or YYYY-MM-DDTHH:MM:SS[.mmm]"));
}

TEST(TimeInput, ReadableTextReadsBackToTheSameTime)
{
    struct Case {
        Tarch_time t;
        bool withMs;
        const char* text;
    };
    // The output is the space-separated form with seconds, and milliseconds are added only when
    // asked for. Without them the parsed time has zero milliseconds.
    const Case cases[] = {
        { { 1710496800, 0 }, false, "2024-03-15 10:00:00" },
        { { 1710496800, 7 }, true, "2024-03-15 10:00:00.007" },
        { { 0, 0 }, false, "1970-01-01 00:00:00" },
        { { -1, 999 }, true, "1969-12-31 23:59:59.999" },
        { { 1709251199, 0 }, false, "2024-02-29 23:59:59" },
        { { 2147483647, 0 }, false, "2038-01-19 03:14:07" },
        { { -2147483647 - 1, 0 }, false, "1901-12-13 20:45:52" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readableTimeText(c.t, c.withMs), QString::fromLatin1(c.text));
        const TimeInput back = parseTimeInput(std::string_view(c.text));
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.time.sec_t, c.t.sec_t);
        EXPECT_EQ(back.time.msec_t, c.withMs ? c.t.msec_t : 0);
    }
}
