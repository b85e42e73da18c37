/*
 * Exercises the text helpers: semicolon-separated lists, names for enumeration values and channel
 * sets, decoding of recorder byte strings, number parsing and scaling, and export file names built
 * from a serial and a time span. ranges_text depends on the application locale, so its test sets
 * ru_RU first and clears it at the end. temp_db_name looks for files on disk and so runs inside a
 * temporary home.
 */
#include "foundation/app_locale.h"
#include "foundation/text_format.h"
#include "support/test_support.h"

#include "support/print_qstring.h"

#include <gtest/gtest.h>

using namespace velomark;

namespace {

// Appends each id in turn and advances channels_count once per id, so callers pass no more than
// the 48 slots of ch_id.
Texp_channels channels(std::initializer_list<int> ids)
{
    Texp_channels c;
    for (int id : ids)
        c.ch_id[static_cast<std::size_t>(c.channels_count++)] = static_cast<std::uint8_t>(id);
    return c;
}

} // namespace

// Empty items between separators count, but a single leading and a single trailing separator are
// ignored. For example, ";a;;b;" holds "a", "" and "b", and ";" alone holds nothing. An index
// below zero or equal to the count gives an empty string.
TEST(ListText, CountAndItemIgnoreOuterSeparators)
{
    const struct {
        const char* list;
        int count;
        const char* item0;
        const char* item1;
    } cases[] = {
        { "", 0, "", "" },
        { "abc", 1, "abc", "" },
        { "abc;", 1, "abc", "" },
        { ";abc", 1, "abc", "" },
        { ";a;;b;", 3, "a", "" },
        { "по каналам;по группам;", 2, "по каналам", "по группам" },
        { "a;b", 2, "a", "b" },
        { ";", 0, "", "" },
        { "a;;", 2, "a", "" },
    };
    for (const auto& c : cases) {
        const QString list = QString::fromUtf8(c.list);
        EXPECT_EQ(list_count(list), c.count) << c.list;
        EXPECT_EQ(list_item(list, 0), QString::fromUtf8(c.item0)) << c.list;
        EXPECT_EQ(list_item(list, 1), QString::fromUtf8(c.item1)) << c.list;
        EXPECT_EQ(list_item(list, -1), QString()) << c.list;
        EXPECT_EQ(list_item(list, c.count), QString()) << c.list;
    }
    EXPECT_EQ(list_item(QStringLiteral(";a;;b;"), 2), QStringLiteral("b"));
    // The separator can be given as an extra argument.
    EXPECT_EQ(list_count(QStringLiteral("|a|b|"), QLatin1Char('|')), 2);
    EXPECT_EQ(list_item(QStringLiteral("|a|b|"), 1, QLatin1Char('|')), QStringLiteral("b"));
}

// The item counts must match, so three items against two fails. Each item of the first list must
// also occur inside the second: "a" and "b" are both found in "ba", while "z" appears nowhere.
TEST(ListText, ContainsAllComparesItemCountAndSubstrings)
{
    EXPECT_TRUE(list_contains_all(QStringLiteral("x"), QStringLiteral("x")));
    EXPECT_TRUE(list_contains_all(QStringLiteral("a;b;"), QStringLiteral("ba;cc;")));
    EXPECT_FALSE(list_contains_all(QStringLiteral("a;b;"), QStringLiteral("ba;cc;dd;")));
    EXPECT_FALSE(list_contains_all(QStringLiteral("a;z;"), QStringLiteral("ba;cc;")));
}

TEST(ListText, ChannelNamesAndRanges)
{
    // Names are numbered from 1 and each is followed by a separator; zero channels give an empty
    // string.
    EXPECT_EQ(channel_names_list(0), QString());
    EXPECT_EQ(channel_names_list(3), QStringLiteral("Канал 1;Канал 2;Канал 3;"));

    setAppLocale(QStringLiteral("ru_RU"));
    // A default record has no ranges and a negative count is refused too; in both cases the output
    // text is left as it was.
    TArch_time_ranges r;
    QString text = QStringLiteral("unchanged");
    EXPECT_FALSE(ranges_text(r, text));
    r.range_count = -3;
    EXPECT_FALSE(ranges_text(r, text));
    EXPECT_EQ(text, QStringLiteral("unchanged"));
    r.range_count = 3;
    // Entry 1 is printed as the operational archive text rather than as dates. The others show
    // both ends, with the time of day left out at midnight and three spaces between the ends.
    r.range_list[0] = { 7, 1, 2 };
    r.range_list[1] = { 8, 1710460800, 1710504000 }; // 15.03.2024 00:00:00 .. 12:00:00
    r.range_list[2] = { 9, 1710504001, 1710547199 };
    EXPECT_TRUE(ranges_text(r, text));
    EXPECT_EQ(text,
        QStringLiteral("1: Оперативный архив;2: 15.03.2024   15.03.2024 12:00:00;"
                       "3: 15.03.2024 12:00:01   15.03.2024 23:59:59;"));
    // Entries are numbered from 1, and a count above 32 shows only the 32 stored entries.
    r.range_count = 1000; // a damaged count shows the 32 entries there are
    EXPECT_TRUE(ranges_text(r, text));
    EXPECT_EQ(list_count(text), 32);
    setAppLocale({});
}

TEST(Names, BaudRatesTypesAndChannels)
{
    // Indexes 1 to 7 map to the rates; 0, 8 and negative indexes give an empty string.
    const char* rates[] = { "", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "" };
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(baud_rate_text(i), QLatin1String(rates[i])) << i;
    EXPECT_EQ(baud_rate_text(-1), QString());
    // Values without a name, such as 3 for data types or 7 and -1 for export types, give an empty
    // string.
    EXPECT_EQ(data_type_name(T_EMPTYDLG), QStringLiteral("EMPTYDLG"));
    EXPECT_EQ(data_type_name(T_JOURNALE), QStringLiteral("JOURNALE"));
    EXPECT_EQ(data_type_name(3), QString());
    EXPECT_EQ(exp_type_name(ET_OFF), QStringLiteral("ET_OFF"));
    EXPECT_EQ(exp_type_name(ET_CSV_UNION), QStringLiteral("ET_CSV_UNION"));
    EXPECT_EQ(exp_type_name(ET_DB_ARCHIVE), QStringLiteral("ET_DB_ARCHIVE"));
    EXPECT_EQ(exp_type_name(7), QString());
    EXPECT_EQ(exp_type_name(-1), QString());

    // A list prints as its count and then its ids in brackets. An empty list, or one whose count
    // exceeds 48, prints as "empty".
    EXPECT_EQ(channels_text(channels({ 1, 2, 5 })), QStringLiteral("3 [1, 2, 5]"));
    EXPECT_EQ(channels_text(channels({})), QStringLiteral("empty"));
    Texp_channels bad;
    bad.channels_count = 49;
    EXPECT_EQ(channels_text(bad), QStringLiteral("empty"));

    TPeriodGroups g;
    EXPECT_EQ(groups_text(g), QStringLiteral("empty groups"));
    g.group_count = 2;
    g.prGroup[0] = { 1000, channels({ 1, 2 }) };
    g.prGroup[1] = { 100, channels({}) };
    // Each group prints as a space, its period in angle brackets, a space and its channel text.
    EXPECT_EQ(groups_text(g), QStringLiteral(" <1000> 2 [1, 2] <100> empty"));

    // The first argument chooses the detail: 1 prints store id, span and channels, 2 only the
    // span, and 0 nothing.
    EXPECT_EQ(export_params_text(1, 3, 100, 200, channels({ 4 })),
        QStringLiteral("ExportParams: arch_store_id = 3 Time from 100 to 200, channels: 1 [4]"));
    EXPECT_EQ(export_params_text(2, 3, -1, 200, channels({ 4 })), QStringLiteral("ExportParams: Time from -1 to 200"));
    EXPECT_EQ(export_params_text(0, 3, 100, 200, channels({ 4 })), QString());
}

// Decoding reads at most len bytes and stops at a zero byte. It maps only the sequences covered
// here; following the case comments, unmapped pairs are consumed, a lone C2 is dropped and bytes
// from D2 up yield nothing.
TEST(RecorderStrings, CyrillicBytesDecode)
{
    const struct {
        std::vector<std::uint8_t> bytes;
        int len;
        const char* text;
    } cases[] = {
        { { 0xD0, 0x9A, 0xD0, 0xB0, 0xD0, 0xBD, 0xD0, 0xB0, 0xD0, 0xBB, 0x20, 0x31, 0x00 }, 13, "Канал 1" },
        { { 0xC2, 0xB0, 0x43 }, 3, "°C" },
        { { 0xD0, 0x81, 0xD1, 0x91 }, 4, "Ёё" },
        { { 0xD0, 0x90, 0xD0, 0xBF, 0xD1, 0x80, 0xD1, 0x8F }, 8, "Апря" },
        { { 0xE2, 0x84, 0x96, 0x35 }, 4, "№5" },
        { { 0x41, 0x00, 0x42 }, 3, "A" }, // stops at a zero byte
        { { 0x41, 0x42, 0x43 }, 2, "AB" }, // and at len
        { { 0xD0, 0x9A, 0xD0 }, 3, "К" }, // a lead byte at the end gives nothing
        { { 0xD0, 0x9A, 0xD0, 0x00, 0x41 }, 5, "К" }, // a zero inside a pair still ends the text
        { { 0xD1, 0x90, 0xD0, 0x80, 0x41 }, 5, "A" }, // pairs without a mapping are consumed
        { { 0xD2, 0xFF, 0xE0, 0x41 }, 4, "A" }, // bytes from D2 up give nothing
        { { 0xC2, 0xC2, 0xB1 }, 3, "±" }, // each C2 dropped
        { { 0xE2, 0x84 }, 2, "№" }, // the sign at the very end
        { { 0xE2, 0x00, 0x41 }, 3, "№" }, // its skipped bytes do not pass a zero
        { { 0x7F, 0xA9 }, 2, "\x7f©" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_cyr_to_text(c.bytes.data(), c.len), QString::fromUtf8(c.text)) << c.text;
    // A null pointer, a negative length or a zero length gives an empty string.
    EXPECT_EQ(utf8_cyr_to_text(static_cast<const std::uint8_t*>(nullptr), 5), QString());
    EXPECT_EQ(utf8_cyr_to_text("abc", -1), QString());
    EXPECT_EQ(utf8_cyr_to_text("abc", 0), QString());

    // bytes_to_text turns each byte into a single character and stops at a zero byte or at len.
    const std::uint8_t raw[] = { 0x41, 0xE9, 0xB0, 0x00, 0x42 };
    EXPECT_EQ(bytes_to_text(raw, 5), QStringLiteral("Aé°"));
    EXPECT_EQ(bytes_to_text(raw, 2), QStringLiteral("Aé"));
}

TEST(Numbers, DigitsScaledValueAndTwoDigits)
{
    // Only plain decimal digits are read, with leading zeros allowed, up to 2147483647. Signs,
    // spaces, other characters, empty text and overflow all return the given fallback.
    EXPECT_EQ(digits_to_int(QStringLiteral("0042"), -1), 42);
    EXPECT_EQ(digits_to_int(QStringLiteral("2147483647"), -1), 2147483647);
    for (const char* bad : { "", "-1", "+1", "1 ", "1a", "2147483648", "99999999999999999999" })
        EXPECT_EQ(digits_to_int(QLatin1String(bad), -7), -7) << bad;
    // The value is divided by ten to the given power, so 12345 with 2 becomes 123.45.
    EXPECT_DOUBLE_EQ(scaled_value(12345, 0), 12345.0);
    EXPECT_DOUBLE_EQ(scaled_value(12345, 2), 123.45);
    EXPECT_DOUBLE_EQ(scaled_value(-5, 8), -5e-8);
    EXPECT_DOUBLE_EQ(scaled_value(12345, 9), -12345.0);
    EXPECT_DOUBLE_EQ(scaled_value(12345, -1), -12345.0);
    // Only the last two decimal digits are kept, padded with a zero.
    EXPECT_EQ(two_digit_text(7), QStringLiteral("07"));
    EXPECT_EQ(two_digit_text(123), QStringLiteral("23"));
    EXPECT_EQ(two_digit_text(0), QStringLiteral("00"));
    EXPECT_EQ(two_digit_text(65535), QStringLiteral("35"));
}

TEST(FileNames, ExportNamesCarryMonthDayAndTime)
{
    // Each end is written as month_day-hour_minute_second, so 10:20:30 on 15 March becomes
    // 03_15-10_20_30; the archive copy name leaves out the seconds.
    const std::int64_t from = 1710498030; // 15.03.2024 10:20:30
    const std::int64_t to = 1712052062; // 02.04.2024 10:01:02
    EXPECT_EQ(channel_csv_name(QStringLiteral("1234"), 5, from, to),
        QStringLiteral("Dev1234_A_Channel5_03_15-10_20_30-04_02-10_01_02.csv"));
    EXPECT_EQ(group_csv_name(QStringLiteral("1234"), 2, from, to),
        QStringLiteral("Dev1234_A_G2_03_15-10_20_30-04_02-10_01_02.csv"));
    EXPECT_EQ(journal_download_csv_name(QStringLiteral("1234"), from, to),
        QStringLiteral("Dev1234_J_03_15-10_20_30-04_02-10_01_02.csv"));
    const QString copy = archive_copy_name(QStringLiteral("1234"), from, to);
    EXPECT_EQ(copy, QStringLiteral("copy_a_1234_03_15-10_20_04_02-10_01.rad"));
    EXPECT_EQ(serial_from_file_name(copy), 1234);

    // The name is taken from the file name up to its first dot, with ".csv" added. An empty path
    // gives a fixed name.
    EXPECT_EQ(journal_csv_name(QString()), QStringLiteral("unknown_4837.csv"));
    EXPECT_EQ(journal_csv_name(QStringLiteral("/data/x.y/j.Dev.rjd")), QStringLiteral("j.csv"));
    EXPECT_EQ(journal_csv_name(QStringLiteral("journal")), QStringLiteral("journal.csv"));
}

// The digits of the third underscore-separated field of the file name are joined, skipping
// letters, so "x12y3" gives 123. Any folders in the path are ignored. A missing field, a field
// with no digits or a number too large for an int gives -1.
TEST(FileNames, SerialFromFileName)
{
    const struct {
        const char* name;
        int serial;
    } cases[] = {
        { "copy_a_1234_03_15-10_20.rad", 1234 },
        { "/home/u/Export_to_db/77/copy_a_77_03_15-10_20.rad", 77 },
        { "copy_a_x12y3", 123 },
        { "", -1 },
        { "copy_a", -1 },
        { "copy_a_", -1 },
        { "copy_a_abc_1", -1 },
        { "a_b_99999999999", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(serial_from_file_name(QLatin1String(c.name)), c.serial) << c.name;
}

// The name is temp_db_<serial>_<n>, using the smallest n from 1 that has no file. Files for other
// serials do not count, so 1234 gets 3 while 99 still gets 1.
TEST(FileNames, TempDbNameTakesTheFirstFreeNumber)
{
    test::TempHome home;
    const QString base = home.path() + QLatin1Char('/');
    EXPECT_EQ(temp_db_name(base, QStringLiteral("1234")), base + QStringLiteral("temp_db_1234_1"));
    ASSERT_TRUE(test::writeFile(base + QStringLiteral("temp_db_1234_1"), "x"));
    ASSERT_TRUE(test::writeFile(base + QStringLiteral("temp_db_1234_2"), "x"));
    ASSERT_TRUE(test::writeFile(base + QStringLiteral("temp_db_1234_4"), "x"));
    ASSERT_TRUE(test::writeFile(base + QStringLiteral("temp_db_99_3"), "x"));
    EXPECT_EQ(temp_db_name(base, QStringLiteral("1234")), base + QStringLiteral("temp_db_1234_3"));
    EXPECT_EQ(temp_db_name(base, QStringLiteral("99")), base + QStringLiteral("temp_db_99_1"));
}
