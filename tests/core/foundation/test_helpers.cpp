/*
 * Exercises TFunctionClass helpers for number texts, truncated division, splitting a count into
 * ten parts, scale ends, register words, CRC, baud rates, port numbers and separator-bounded item
 * lists such as |1;0;3|1;1;0|. It also covers the free functions that make folders and remember
 * the last database folder under the home folder. Fixture tests start in the C locale, so the
 * decimal separator is a dot, and each file test works in its own TempHome.
 */
#include "foundation/app_locale.h"
#include "foundation/helpers.h"
#include "foundation/home.h"
#include "support/test_support.h"

#include "support/print_qstring.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velomark;

namespace {

class Helpers : public ::testing::Test {
protected:
    void SetUp() override { setAppLocale(QStringLiteral("C")); }
    void TearDown() override { setAppLocale({}); }
    // A fresh TFunctionClass for each test, so FDecimalSeparator, which RoundFloat updates, never
    // carries over between tests.
    TFunctionClass f;
};

// Writes the given values into EqualArr from index 0 in order; every call here passes ten values.
TEqualArr steps(std::initializer_list<int> v)
{
    TEqualArr a;
    std::size_t i = 0;
    for (int x : v)
        a.EqualArr[i++] = static_cast<std::int16_t>(x);
    return a;
}

int sum(const TEqualArr& a)
{
    int s = 0;
    for (auto v : a.EqualArr)
        s += v;
    return s;
}

} // namespace

// With decimals, thousands are grouped by a blank once there are four integer digits. With no
// decimals the rows behave differently: ties go to the even neighbour (2.5 gives 2, 3.5 gives 4)
// and nothing is grouped (1234567).
TEST_F(Helpers, RoundFloatLiveValueTexts)
{
    const struct {
        float x;
        int n;
        const char* text;
    } cases[] = {
        { 999.99f, 2, "999.99" }, // 6 characters: no grouping
        { 1000.0f, 2, "1 000.00" },
        { -123.45f, 2, "-123.45" }, // 7 characters, but three integer digits: no blank after the sign
        { 1234.5f, 2, "1 234.50" },
        { -123456.7f, 2, "-123 456.70" },
        { 12345.6f, 1, "12 345.6" },
        { 1234567.0f, 2, "1 234 567.00" },
        { -1234.5f, 1, "-1 234.5" },
        { 2.5f, 0, "2" },
        { 3.5f, 0, "4" },
        { -2.5f, 0, "-2" },
        { 1234567.0f, 0, "1234567" },
        { 0.125f, 2, "0.13" },
        { -0.125f, 2, "-0.13" }, // exact ties: half away from zero
        // The float's binary value decides: 2.675f is 2.67499995..., 1234567.891f is 1234567.875.
        { 2.675f, 2, "2.67" },
        { -2.675f, 2, "-2.67" },
        { 1234567.891f, 2, "1 234 567.88" },
        { 1.005f, 2, "1.00" },
        { 23.45f, 2, "23.45" },
        { 0.3f, 1, "0.3" },
        { -0.7f, 1, "-0.7" },
        { -0.001f, 2, "0.00" },
        { 99999.99f, 1, "100 000.0" },
        { 0.0f, 3, "0.000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.RoundFloat(c.x, c.n), QLatin1String(c.text)) << c.x << " " << c.n;
    // NaN gives four dashes whatever the number of decimals; a value that rounds to zero loses its
    // sign (-0.001 gives 0.00), and a carry can add a digit group (99999.99 to one decimal gives
    // 100 000.0).
    EXPECT_EQ(f.RoundFloat(std::numeric_limits<float>::quiet_NaN(), 2), QStringLiteral("----"));
    EXPECT_EQ(f.RoundFloat(std::numeric_limits<float>::quiet_NaN(), 0), QStringLiteral("----"));
}

TEST_F(Helpers, RoundFloatFollowsTheLocaleSeparatorOnEveryCall)
{
    // FDecimalSeparator starts from the C locale set in SetUp; after the switch to ru_RU the next
    // RoundFloat call both uses and stores the comma.
    EXPECT_EQ(f.FDecimalSeparator, QLatin1Char('.'));
    setAppLocale(QStringLiteral("ru_RU"));
    EXPECT_EQ(f.RoundFloat(1234.5f, 2), QStringLiteral("1 234,50"));
    EXPECT_EQ(f.FDecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(f.RoundFloat(-12.25f, 1), QStringLiteral("-12,3"));
}

TEST_F(Helpers, RealModAndRealDivTruncateTowardZero)
{
    EXPECT_FLOAT_EQ(f.RealMod(7, 5), 2);
    EXPECT_FLOAT_EQ(f.RealMod(-7, 5), -2); // the remainder has the sign of n
    EXPECT_FLOAT_EQ(f.RealMod(7, -5), 2);
    EXPECT_FLOAT_EQ(f.RealMod(-7, -5), -2);
    EXPECT_FLOAT_EQ(f.RealMod(10, 5), 0);
    EXPECT_FLOAT_EQ(f.RealMod(2.5f, 0.5f), 0);

    // RealDiv divides whole tenths of both operands and truncates toward zero: 100 and 30 become
    // 1000 div 300, which is 3, and -100 gives -3.
    EXPECT_EQ(f.RealDiv(100, 5), 20);
    EXPECT_EQ(f.RealDiv(100, 30), 3);
    EXPECT_EQ(f.RealDiv(-100, 30), -3);
    EXPECT_EQ(f.RealDiv(2.5f, 0.5f), 5);
    EXPECT_EQ(f.RealDiv(1.09f, 0.5f), 2); // 10 div 5
    EXPECT_EQ(f.RealDiv(0.7f, 0.1f), 7); // tenths of the floats themselves: 7 div 1
    EXPECT_EQ(f.RealDiv(2.3f, 0.1f), 23);
    EXPECT_EQ(f.RealDiv(-2.3f, 0.5f), -4); // -23 div 5 toward zero
    EXPECT_EQ(f.RealDiv(100, 0.05f), 0); // step below the 0.1 resolution: no division by zero
    EXPECT_EQ(f.RealDiv(100, 0), 0);
    // A quotient beyond the 32-bit range is clamped to its maximum: 3e38 over 0.1 lies far above
    // 2147483647.
    EXPECT_EQ(f.RealDiv(3e38f, 0.1f), std::numeric_limits<std::int32_t>::max());
}

// Splits n into ten parts: each gets n / 10 and the remainder adds one to some of them; 23 gives
// base 2 with the three extra ones at positions 0, 2 and 9, so the parts sum back to 23.
TEST_F(Helpers, GetEqualStepsSpreadsTheRemainder)
{
    EXPECT_EQ(f.GetEqualSteps(0), steps({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(f.GetEqualSteps(5), steps({ 1, 0, 1, 0, 1, 0, 0, 1, 0, 1 }));
    EXPECT_EQ(f.GetEqualSteps(23), steps({ 3, 2, 3, 2, 2, 2, 2, 2, 2, 3 }));
    EXPECT_EQ(f.GetEqualSteps(27), steps({ 3, 2, 3, 2, 3, 3, 3, 3, 2, 3 }));
    EXPECT_EQ(f.GetEqualSteps(30), steps({ 3, 3, 3, 3, 3, 3, 3, 3, 3, 3 }));
    EXPECT_EQ(f.GetEqualSteps(39), steps({ 4, 3, 4, 4, 4, 4, 4, 4, 4, 4 }));
    // A negative remainder never matches the count of marks: every part is base + 1.
    EXPECT_EQ(f.GetEqualSteps(-23), steps({ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 }));
    // -5 has base 0 and remainder -5 under truncation, so again every part is base + 1, here 1.
    EXPECT_EQ(f.GetEqualSteps(-5), steps({ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }));
    EXPECT_EQ(f.GetEqualSteps(-30), steps({ -3, -3, -3, -3, -3, -3, -3, -3, -3, -3 }));
    for (int n : { 0, 1, 9, 11, 1001, 32767 })
        EXPECT_EQ(sum(f.GetEqualSteps(static_cast<std::int16_t>(n))), n) << n;
}

// GetMaxPoint and GetMinPoint move a scale end to a multiple of the step k: for 7 and 5 the
// maximum goes up to 10 and the minimum down to 5; with inv set they swap, giving 5 and 10.
TEST_F(Helpers, MaxAndMinPointMoveScaleEndsOutwardToTheStep)
{
    const struct {
        float value, k;
        bool inv;
        float max, min;
    } cases[] = {
        { 7, 5, false, 10, 5 }, { -7, 5, false, -10, -10 }, // at or below zero both ends go one step further down
        { 10, 5, false, 10, 10 }, // on a step: unchanged
        { -10, 5, false, -10, -10 }, { 0, 5, false, 0, 0 },
        { 7, 5, true, 5, 10 }, // inverted scale: the ends move the other way
        { -7, 5, true, -10, -5 }, { -2, 5, false, -5, -5 }, { -2, 5, true, -5, 0 }, { -12.5f, 5, false, -15, -15 },
        { 2.3f, 0.5f, false, 2.5f, 2.0f }, { 7, 0, false, 7, 7 }, // no step: unchanged instead of NaN
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(f.GetMaxPoint(c.value, c.k, c.inv), c.max) << c.value << " " << c.k << " " << c.inv;
        EXPECT_FLOAT_EQ(f.GetMinPoint(c.value, c.k, c.inv), c.min) << c.value << " " << c.k << " " << c.inv;
    }
}

TEST_F(Helpers, RegistersCrcBaudRatesAndPortNumbers)
{
    // The first word is the high half of an IEEE 754 single: 0x3F80 and 0x0000 make 0x3F800000,
    // which is 1.0, and a quiet NaN pattern comes back as NaN.
    EXPECT_FLOAT_EQ(f.TWordToSingle(0x3F80, 0x0000), 1.0f);
    EXPECT_FLOAT_EQ(f.TWordToSingle(0xC2F6, 0xE979), -123.456f);
    EXPECT_TRUE(std::isnan(f.TWordToSingle(0x7FC0, 0x0000)));

    const std::uint8_t digits[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    EXPECT_EQ(f.calcCRC(digits, 9), 0x4B37);
    const std::uint8_t frame[] = { 0x01, 0x03, 0x01, 0x00, 0x00, 0x2A };
    const std::uint16_t crc = f.calcCRC(frame, 6);
    EXPECT_EQ(crc, 0xE9C5);
    EXPECT_EQ(crc & 0xFF, 0xC5); // sent first
    EXPECT_EQ(f.calcCRC(frame, 0), 0xFFFF);

    // Indexes 1 to 7 pick a rate; 0, 8 and -1 all fall back to 115200.
    const std::uint32_t rates[] = { 115200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 115200 };
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(f.GetBaundRate(i), rates[i]) << i;
    EXPECT_EQ(f.GetBaundRate(-1), 115200u);

    // The port number is the run of digits at the very end of the name, reduced modulo 256: COM300
    // gives 300 - 256 = 44, COM256 gives 0, and names with no trailing digits, such as COM3x or
    // 12COM, give 0.
    const struct {
        const char* name;
        int number;
    } ports[] = { { "COM12", 12 }, { "COM1", 1 }, { "COM", 0 }, { "", 0 }, { "/dev/ttyUSB0", 0 }, { "COM256", 0 },
        { "COM300", 44 }, { "COM3x", 0 }, { "12COM", 0 }, { "ttyS007", 7 } };
    for (const auto& p : ports)
        EXPECT_EQ(f.GetNumFromName(QLatin1String(p.name)), p.number) << p.name;
}

// CountOfWord is not a plain count of separators: '|a||' gives 2 while '||b|' gives 3, and strings
// made only of separators give 0, so every row pins one edge case.
TEST_F(Helpers, ExtWordAndCountOfWord)
{
    const QChar bar = QLatin1Char('|');
    const struct {
        const char* s;
        int count;
    } counts[] = { { "", 0 }, { "abc", 0 }, { "|", 0 }, { "||", 0 }, { "|a|", 2 }, { "a|b|", 2 }, { "a|b|c", 2 },
        { "a|", 1 }, { "|a||", 2 }, { "|1;0;3|1;1;0|", 3 }, { "a||", 1 }, { "||b|", 3 } };
    for (const auto& c : counts)
        EXPECT_EQ(f.CountOfWord(QLatin1String(c.s), bar), c.count) << c.s;

    const QString s = QStringLiteral(" a |b||c");
    EXPECT_EQ(f.ExtWord(s, 0, bar), QStringLiteral(" a ")); // nothing is trimmed
    EXPECT_EQ(f.ExtWord(s, 1, bar), QStringLiteral("b"));
    // Two adjacent separators hold an empty word at index 2; indexes past the last word or below
    // zero give an empty string.
    EXPECT_EQ(f.ExtWord(s, 2, bar), QString());
    EXPECT_EQ(f.ExtWord(s, 3, bar), QStringLiteral("c"));
    EXPECT_EQ(f.ExtWord(s, 4, bar), QString());
    EXPECT_EQ(f.ExtWord(s, -1, bar), QString());
    EXPECT_EQ(f.ExtWord(QStringLiteral("abc"), 0, bar), QStringLiteral("abc"));
    EXPECT_EQ(f.ExtWord(QStringLiteral("a;b"), 1, QStringLiteral(";")), QStringLiteral("b"));
}

TEST_F(Helpers, SeparatorCleanUp)
{
    const QChar bar = QLatin1Char('|');
    // ClearSeparator drops the bounding separators of one item, and DeleteDoubleSeparator
    // collapses every run of separators into one.
    EXPECT_EQ(f.ClearSeparator(QStringLiteral("|1;0;3|"), bar), QStringLiteral("1;0;3"));
    EXPECT_EQ(f.ClearSeparator(QStringLiteral("abc"), bar), QStringLiteral("abc"));
    EXPECT_EQ(f.DeleteDoubleSeparator(QStringLiteral("a||b"), bar), QStringLiteral("a|b"));
    EXPECT_EQ(f.DeleteDoubleSeparator(QStringLiteral("|||a|||b|||"), bar), QStringLiteral("|a|b|"));
    EXPECT_EQ(f.DeleteDoubleSeparator(QString(), bar), QString());

    const struct {
        const char* s;
        const char* withTF;
        const char* withoutTF;
    } cases[] = { { "", "", "" }, { "a", "|a|", "a" }, { "|a", "|a|", "a" }, { "a|", "|a|", "a" },
        { "|a|", "|a|", "a" }, { "|", "|", "" }, { "||a||", "||a||", "|a|" } };
    // With true, RoundSeparatorTF adds whatever bounding separator is missing; with false it
    // removes one separator at each end. A lone '|' stays '|' instead of doubling, and '||a||'
    // loses only its outer pair.
    for (const auto& c : cases) {
        EXPECT_EQ(f.RoundSeparatorTF(QLatin1String(c.s), bar, true), QLatin1String(c.withTF)) << c.s;
        EXPECT_EQ(f.RoundSeparatorTF(QLatin1String(c.s), bar, false), QLatin1String(c.withoutTF)) << c.s;
    }
}

TEST_F(Helpers, UniqueItemsAddAndDelete)
{
    const QChar bar = QLatin1Char('|');
    const QString list = QStringLiteral("|1;0;3|1;1;0|");
    // IsUniqItem accepts the item with or without its bars, and a list holding only '|' has no
    // items.
    EXPECT_TRUE(f.IsUniqItem(QStringLiteral("|"), QStringLiteral("1;0;3"), bar));
    EXPECT_FALSE(f.IsUniqItem(list, QStringLiteral("|1;0;3|"), bar));
    EXPECT_FALSE(f.IsUniqItem(list, QStringLiteral("1;1;0"), bar));
    EXPECT_TRUE(f.IsUniqItem(list, QStringLiteral("1;0"), bar)); // whole items only

    // AddUniqItem gives the list its missing closing bar, then appends the item bounded by bars;
    // an item already present, in either form, leaves the list unchanged.
    EXPECT_EQ(f.AddUniqItem(QString(), QStringLiteral("|2;0;1|"), bar), QStringLiteral("|2;0;1|"));
    EXPECT_EQ(f.AddUniqItem(QStringLiteral("|"), QStringLiteral("2;0;1"), bar), QStringLiteral("|2;0;1|"));
    EXPECT_EQ(f.AddUniqItem(list, QStringLiteral("2;0;1"), bar), QStringLiteral("|1;0;3|1;1;0|2;0;1|"));
    EXPECT_EQ(f.AddUniqItem(QStringLiteral("|1;0;3"), QStringLiteral("2;0;1"), bar), QStringLiteral("|1;0;3|2;0;1|"));
    EXPECT_EQ(f.AddUniqItem(list, QStringLiteral("|1;1;0|"), bar), list);

    // DeleteFromWord removes one whole item and returns the rest with bars at both ends; removing
    // the only item leaves a single '|'.
    EXPECT_EQ(f.DeleteFromWord(list, QStringLiteral("|1;0;3|"), bar), QStringLiteral("|1;1;0|"));
    EXPECT_EQ(f.DeleteFromWord(list, QStringLiteral("1;1;0"), bar), QStringLiteral("|1;0;3|"));
    EXPECT_EQ(f.DeleteFromWord(list, QStringLiteral("9;9;9"), bar), list); // not there: unchanged
    EXPECT_EQ(f.DeleteFromWord(QStringLiteral("1;0;3|1;1;0"), QStringLiteral("1;1;0"), bar), QStringLiteral("|1;0;3|"));
    EXPECT_EQ(f.DeleteFromWord(QStringLiteral("|1;0;3|"), QStringLiteral("1;0;3"), bar), QStringLiteral("|"));
    // A substring that is not a whole item leaves every item in place (normalised).
    EXPECT_EQ(
        f.DeleteFromWord(QStringLiteral("|1;0;3|1;1;0"), QStringLiteral("0;3"), bar), QStringLiteral("|1;0;3|1;1;0|"));
}

TEST_F(Helpers, SelectWordsByDevice)
{
    const QChar bar = QLatin1Char('|');
    // SelectWords keeps, in list order and wrapped in bars, the items that begin with the prefix's
    // text after its bar. With no match the result is empty, not '|', and a list missing its
    // leading bar still matches its first item.
    EXPECT_EQ(f.SelectWords(QStringLiteral("|1;0;3|2;0;1|1;1;0|"), QStringLiteral("|1;"), bar),
        QStringLiteral("|1;0;3|1;1;0|"));
    EXPECT_EQ(f.SelectWords(QStringLiteral("|1;0;3|2;0;1|1;1;0|"), QStringLiteral("|3;"), bar), QString());
    EXPECT_EQ(f.SelectWords(QStringLiteral("|"), QStringLiteral("|"), bar), QString());
    EXPECT_EQ(f.SelectWords(QStringLiteral("1;0;3|2;0;1|"), QStringLiteral("|2;"), bar), QStringLiteral("|2;0;1|"));
}

// ForceFolder makes one folder only when its parent exists, and reports true when the folder is
// already there; an empty path or an existing plain file gives false.
TEST(FileHelpers, ForceFolderCreatesOneLevel)
{
    test::TempHome home;
    EXPECT_FALSE(ForceFolder(QString()));
    EXPECT_TRUE(ForceFolder(home.path()));
    EXPECT_TRUE(ForceFolder(home.file(QStringLiteral("a"))));
    EXPECT_TRUE(QDir(home.file(QStringLiteral("a"))).exists());
    EXPECT_TRUE(ForceFolder(home.file(QStringLiteral("b/"))));
    EXPECT_FALSE(ForceFolder(home.file(QStringLiteral("x/y")))); // the parent must exist
    ASSERT_TRUE(test::writeFile(home.file(QStringLiteral("file")), "x"));
    EXPECT_FALSE(ForceFolder(home.file(QStringLiteral("file"))));
}

TEST(FileHelpers, LastDbDirIsRememberedInTheHomeFolder)
{
    test::TempHome home;
    EXPECT_EQ(LoadLastDbDir(), homeDir()); // no file yet

    const QString archives = home.file(QStringLiteral("archives"));
    ASSERT_TRUE(QDir().mkpath(archives));
    // The path is stored as UTF-8 followed by CRLF in settings/last_db_dir.ini under the home
    // folder, and only the first line is read back.
    SaveLastDbDir(archives);
    EXPECT_EQ(test::readFile(home.file(QStringLiteral("settings/last_db_dir.ini"))), archives.toUtf8() + "\r\n");
    EXPECT_EQ(LoadLastDbDir(), archives);

    SaveLastDbDir(home.file(QStringLiteral("gone"))); // a folder that does not exist (any more)
    EXPECT_EQ(LoadLastDbDir(), homeDir());

    ASSERT_TRUE(test::writeFile(
        home.file(QStringLiteral("settings/last_db_dir.ini")), archives.toUtf8() + "\r\nsecond line\r\n"));
    EXPECT_EQ(LoadLastDbDir(), archives);
}

TEST(FileHelpers, SaveLastDbDirWritesNothingWithoutASettingsFolder)
{
    // A plain file named settings blocks the folder, so SaveLastDbDir leaves that file untouched
    // and nothing can be loaded back.
    test::TempHome home;
    ASSERT_TRUE(test::writeFile(home.file(QStringLiteral("settings")), "a file in the way"));
    SaveLastDbDir(home.path());
    EXPECT_EQ(test::readFile(home.file(QStringLiteral("settings"))), QByteArray("a file in the way"));
    EXPECT_EQ(LoadLastDbDir(), homeDir());
}
