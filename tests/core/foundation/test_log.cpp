/*
 * Drives LogError, LogWarning, LogInfo and LogWrite through files under the home folder. The first
 * call reads s_log.ini, writing defaults when it is absent, and then appends lines to
 * logs/common-<dd_MM_yy>-<n>.log; each file opens with a header, and a rotation closes the old
 * file with a trailer. The fixture pins the clock through setLogClockForTests and clears the
 * logger through resetLogForTests before and after each test, so every test starts by reading the
 * configuration again. Expected texts are rebuilt with the helpers below and compared byte for
 * byte, CRLF included.
 */
#include "foundation/app_locale.h"
#include "foundation/log.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

using namespace velomark;

namespace {

// Expected file texts are built as std::string so that a mismatch prints readably.
const std::string kOpen = "==* common *" + std::string(54, '=') + "[";
// The banner lines that open and close a header; kOpen followed by the configuration line also
// forms the trailer left on a file when it is rotated away.
const std::string kClose = "==* common *" + std::string(54, '=') + "]";
// What s_log.ini holds after the logger writes its defaults.
const std::string kDefaultConfig = "level = 1\r\nrotate = 3\r\nmax_size = 1024byte\r\n";
// The stamp the fixture clock gives: dd.MM.yy, then the time with the C locale's ':' and the
// milliseconds after a dot.
const std::string kStamp = "08.12.20 14:03:07.512";

// A file's first lines: opening banner, the effective configuration, the previous file's name or
// 'No previous log', closing banner and an empty line.
std::string header(const std::string& configLine, const std::string& previousLine)
{
    return kOpen + "\r\n" + configLine + "\r\n" + previousLine + "\r\n" + kClose + "\r\n\r\n";
}

std::string trailer(const std::string& configLine)
{
    return kOpen + "\r\n" + configLine + "\r\n";
}

// Pads a name to the 30-character column; meant only for names of at most 30 bytes.
std::string column(const std::string& text)
{
    return text + std::string(30 - text.size(), ' ');
}

// A line as it lands in the file for ASCII unit and routine names.
std::string line(const std::string& stamp, char letter, const std::string& unit, const std::string& routine,
    const std::string& message)
{
    // For a 58-byte message this gives 21 + 5 + 30 + 2 + 30 + 2 + 58 + 2 = 150 bytes, the size the
    // countdown test relies on.
    return stamp + " [" + letter + "] " + column(unit) + ": " + column(routine) + ": " + message + "\r\n";
}

std::string readText(const QString& path)
{
    return test::readFile(path).toStdString();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setAppLocale(QStringLiteral("C"));
        resetLogForTests();
        // The lambda reads the member on each call, so a test can move time forward by assigning
        // to clock.
        setLogClockForTests([this] { return clock; });
    }
    void TearDown() override
    {
        resetLogForTests();
        // Clears the clock and remover hooks that tests install.
        setLogClockForTests({});
        setLogFileRemoverForTests({});
        setAppLocale({});
    }

    void writeConfig(const std::string& text)
    {
        // An ASSERT inside a void helper only returns from the helper; the test itself carries on.
        ASSERT_TRUE(test::writeFile(home.file(QStringLiteral("s_log.ini")), QByteArray::fromStdString(text)));
    }
    QStringList logFiles() const { return QDir(home.file(QStringLiteral("logs"))).entryList(QDir::Files, QDir::Name); }
    std::string logFile(const QString& name) const { return readText(home.file(QStringLiteral("logs/") + name)); }

    test::TempHome home;
    // Gives the file date 08_12_20 and the stamp kStamp.
    QDateTime clock { QDate(2020, 12, 8), QTime(14, 3, 7, 512) };
};

TEST_F(LogTest, DefaultConfigurationWritesErrorsOnlyButCreatesFolderConfigAndFile)
{
    // Level 1 keeps only errors, yet the first call, even a filtered one, creates the
    // configuration, the logs folder and a file holding just the header.
    LogInfo(QStringLiteral("Unit1"), QStringLiteral("TForm1.FormCreate"), QStringLiteral("info"));
    LogWarning(QStringLiteral("Unit1"), QStringLiteral("TForm1.FormCreate"), QStringLiteral("warning"));

    EXPECT_EQ(readText(home.file(QStringLiteral("s_log.ini"))), kDefaultConfig);
    ASSERT_EQ(logFiles(), QStringList { QStringLiteral("common-08_12_20-1.log") });
    const std::string expectedHeader = header("common level=1, rotate=3, max_size=1024", "No previous log");
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-1.log")), expectedHeader);

    LogError(QStringLiteral("Unit1"), QStringLiteral("TForm1.FormCreate"), QStringLiteral("started"));
    // Unit1 is padded by 25 blanks and TForm1.FormCreate by 13, both to 30.
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-1.log")),
        expectedHeader + kStamp + " [E] Unit1" + std::string(25, ' ') + ": TForm1.FormCreate" + std::string(13, ' ')
            + ": started\r\n");
}

TEST_F(LogTest, ConfigurationFileIsParsedAndBounded)
{
    struct Case {
        const char* text;
        const char* configLine; // the header's second line; nullptr: logging stays off
        bool errorWritten;
    };
    // The effective level is capped at 4 and max_size at 5 MiB (5242880); sizes take byte, kb or
    // mb in any case, with or without a blank. Level 0 or a level that is not a number (-1) still
    // writes the header but not the error line.
    const Case cases[] = {
        { "level = 7\r\nrotate = 3\r\nmax_size = 1024byte\r\n", "common level=4, rotate=3, max_size=1024", true },
        { "level = 1\r\nrotate = 3\r\nmax_size = 9mb\r\n", "common level=1, rotate=3, max_size=5242880", true },
        { "level = 1\r\nrotate = 3\r\nmax_size = 3mb\r\n", "common level=1, rotate=3, max_size=3145728", true },
        { "level = 1\r\nrotate = 3\r\nmax_size = 2kb\r\n", "common level=1, rotate=3, max_size=2048", true },
        { "level = 1\r\nrotate = 3\r\nmax_size = 100\r\n", "common level=1, rotate=3, max_size=100", true },
        { "LEVEL = 2\r\nRotate = 4\r\nMAX_SIZE = 4 Mb\r\n", "common level=2, rotate=4, max_size=4194304", true },
        { "level = 1\r\nrotate = 3\r\nmax_size = 6000kb\r\n", "common level=1, rotate=3, max_size=5242880", true },
        // Products and digit runs beyond 32 bits saturate at the 5 MiB bound.
        { "level = 1\r\nrotate = 3\r\nmax_size = 4000000kb\r\n", "common level=1, rotate=3, max_size=5242880", true },
        { "level = 1\r\nrotate = 3\r\nmax_size = 99999999999999999999\r\n",
            "common level=1, rotate=3, max_size=5242880", true },
        { "level = 99999999999\r\nrotate = 3\r\nmax_size = 1024byte\r\n", "common level=4, rotate=3, max_size=1024",
            true },
        { "level = 1\r\nrotate = 3\r\nmax_size = none\r\n", "common level=1, rotate=3, max_size=0", true },
        // The unit is what follows the first place the number's digits appear.
        { "level = 1\r\nrotate = 3\r\nmax_size = 16 kb #16\r\n", "common level=1, rotate=3, max_size=16", true },
        // Keys are looked for in the order level, rotate, max_size.
        { "level = 2\r\nrotate = 3\r\nmax_size_level = 3\r\n", "common level=3, rotate=3, max_size=1024", true },
        // Any order, LF line ends, no final line end.
        { "rotate=7\nmax_size=10kb\nlevel=2", "common level=2, rotate=7, max_size=10240", true },
        // A minus sign is not part of the number; a line naming no key is ignored but counted.
        { "rotate = -5\r\n# remark\r\nlevel = 3\r\n", "common level=3, rotate=5, max_size=1024", true },
        { "level = 0\r\nrotate = 3\r\nmax_size = 1024byte\r\n", "common level=0, rotate=3, max_size=1024", false },
        { "level = none\r\nrotate = 3\r\nmax_size = 1024byte\r\n", "common level=-1, rotate=3, max_size=1024", false },
        { "level = 1\r\nrotate = 3\r\nmax_size = 1024byte\r\n\r\n", nullptr, false },
        { "level = 1\r\nrotate = 3\r\n", nullptr, false },
        { "level = 1\r\nrotate = 3\r\nmax_size = 1024byte\r\nlevel = 2\r\n", nullptr, false },
        { "", nullptr, false },
    };
    // The rows show that logging starts only from a file of exactly three lines: a fourth line,
    // even an empty one, or a missing line turns it off, while a line naming no key still counts
    // and leaves that key at its default, as max_size 1024 shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets its own home folder and a reset logger, so the configuration is read
        // afresh from this case's file.
        test::TempHome caseHome;
        resetLogForTests();
        ASSERT_TRUE(test::writeFile(caseHome.file(QStringLiteral("s_log.ini")), c.text));
        LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("m"));
        // An existing configuration is never rewritten, even when its values are capped.
        EXPECT_EQ(readText(caseHome.file(QStringLiteral("s_log.ini"))), std::string(c.text));
        const QString logs = caseHome.file(QStringLiteral("logs"));
        if (!c.configLine) {
            EXPECT_FALSE(QFileInfo::exists(logs));
            continue;
        }
        // A size limit below the header's own size moves the line on to the next file.
        std::string all;
        // Files are joined in name order so the header and the line can be found across a
        // rotation.
        for (const QString& name : QDir(logs).entryList(QDir::Files, QDir::Name))
            all += readText(logs + QLatin1Char('/') + name);
        EXPECT_EQ(all.find(header(c.configLine, "No previous log")), 0u);
        EXPECT_EQ(all.find(line(kStamp, 'E', "U", "R", "m")) != std::string::npos, c.errorWritten);
    }
}

TEST_F(LogTest, UnreadableConfigurationDisablesLoggingAndEveryCallRetries)
{
    // Logging stays off while the configuration cannot be read, and that state is not remembered:
    // each call tries again, which is why the third call succeeds without resetLogForTests.
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("s_log.ini")))); // a folder, not a file
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("lost"));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("logs"))));
    ASSERT_TRUE(QDir().rmdir(home.file(QStringLiteral("s_log.ini"))));

    writeConfig(kDefaultConfig + "\r\n");
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("lost"));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("logs"))));

    writeConfig(kDefaultConfig);
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("kept"));
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-1.log")),
        header("common level=1, rotate=3, max_size=1024", "No previous log") + line(kStamp, 'E', "U", "R", "kept"));
}

TEST_F(LogTest, LogFolderThatCannotBeCreatedDropsTheLineAndIsRetried)
{
    // A plain file named logs keeps the folder from being made; the line is dropped, not queued,
    // and the next call makes the folder and starts file 1.
    ASSERT_TRUE(test::writeFile(home.file(QStringLiteral("logs")), "in the way"));
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("lost"));
    EXPECT_EQ(readText(home.file(QStringLiteral("logs"))), "in the way");

    ASSERT_TRUE(QFile::remove(home.file(QStringLiteral("logs"))));
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("kept"));
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-1.log")),
        header("common level=1, rotate=3, max_size=1024", "No previous log") + line(kStamp, 'E', "U", "R", "kept"));
}

TEST_F(LogTest, LevelLettersAndFiltering)
{
    writeConfig("level = 7\r\nrotate = 3\r\nmax_size = 1024byte\r\n");
    const QString u = QStringLiteral("U");
    const QString r = QStringLiteral("R");
    LogError(u, r, QStringLiteral("e"));
    LogWarning(u, r, QStringLiteral("w"));
    LogInfo(u, r, QStringLiteral("i"));
    LogWrite(4, u, r, QStringLiteral("d"));
    LogWrite(5, u, r, QStringLiteral("dropped"));
    LogWrite(0, u, r, QStringLiteral("zero"));
    LogWrite(-3, u, r, QStringLiteral("negative"));
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-1.log")),
        header("common level=4, rotate=3, max_size=1024", "No previous log") + line(kStamp, 'E', "U", "R", "e")
            + line(kStamp, 'W', "U", "R", "w") + line(kStamp, 'I', "U", "R", "i") + line(kStamp, 'D', "U", "R", "d")
            + line(kStamp, '?', "U", "R", "zero") + line(kStamp, '?', "U", "R", "negative"));
}

// Names are cut or padded by characters, not UTF-16 units: the emoji counts as one, so 29 letters
// plus the emoji already fill the column, and its surrogate pair is never split.
TEST_F(LogTest, UnitAndRoutineAreCutOrPaddedToThirtyCharacters)
{
    struct Case {
        QString unit, routine, unitColumn, routineColumn;
    };
    const QString emoji = QStringLiteral("\U0001F600");
    const Case cases[] = {
        { QStringLiteral("BasePanel"), QStringLiteral("AddCP"),
            QStringLiteral("BasePanel") + QString(21, QLatin1Char(' ')),
            QStringLiteral("AddCP") + QString(25, QLatin1Char(' ')) },
        { QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), QString(),
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"), QString(30, QLatin1Char(' ')) },
        { QStringLiteral("БазоваяПанель"), QStringLiteral("ОченьДлинноеИмяПроцедурыДляПроверки"),
            QStringLiteral("БазоваяПанель") + QString(17, QLatin1Char(' ')),
            QStringLiteral("ОченьДлинноеИмяПроцедурыДляПро") },
        { QString(29, QLatin1Char('a')) + emoji + QStringLiteral("bc"), emoji, QString(29, QLatin1Char('a')) + emoji,
            emoji + QString(29, QLatin1Char(' ')) },
    };
    // Expected lines are built as QString and turned into UTF-8 at the end, because column()
    // counts bytes and cannot pad the Cyrillic names.
    QString expected;
    for (const Case& c : cases) {
        LogError(c.unit, c.routine, QStringLiteral("м"));
        expected += QString::fromLatin1(kStamp) + QStringLiteral(" [E] ") + c.unitColumn + QStringLiteral(": ")
            + c.routineColumn + QStringLiteral(": м\r\n");
    }
    const std::string content = logFile(QStringLiteral("common-08_12_20-1.log"));
    const std::string expectedHeader = header("common level=1, rotate=3, max_size=1024", "No previous log");
    ASSERT_EQ(content.substr(0, expectedHeader.size()), expectedHeader);
    EXPECT_EQ(content.substr(expectedHeader.size()), expected.toStdString());
}

TEST_F(LogTest, TimeUsesTheLocaleTimeSeparator)
{
    setAppLocale(QStringLiteral("fi_FI")); // hours, minutes and seconds separated by '.'
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("m"));
    const std::string content = logFile(QStringLiteral("common-08_12_20-1.log"));
    // The date keeps its dots; only the parts of the time take the locale separator.
    const std::string expected = line("08.12.20 14.03.07.512", 'E', "U", "R", "m");
    ASSERT_GE(content.size(), expected.size());
    EXPECT_EQ(content.substr(content.size() - expected.size()), expected);
}

// 150-byte lines: the size is looked at after max_size / 150 lines, so a file takes
// exactly that many lines before the next one begins.
TEST_F(LogTest, SizeIsCheckedWhenTheCountdownRunsOut)
{
    // 1500 / 150 gives a countdown of 10 lines, so files 1 and 2 each hold ten lines after their
    // headers.
    writeConfig("level = 1\r\nrotate = 3\r\nmax_size = 1500\r\n");
    std::string expectedLines[22];
    for (int i = 1; i <= 21; ++i) {
        // The last line comes on the next day; the countdown has run out, so it opens file 3,
        // whose name carries the new date while the number keeps counting.
        if (i == 21)
            clock = QDateTime(QDate(2020, 12, 9), QTime(0, 0, 1, 2));
        const std::string message
            = QStringLiteral("line %1 ").arg(i, 2, 10, QLatin1Char('0')).toStdString() + std::string(50, 'x');
        LogError(QStringLiteral("Unit1"), QStringLiteral("Routine"), QString::fromStdString(message));
        expectedLines[i] = line(i == 21 ? "09.12.20 00:00:01.002" : kStamp, 'E', "Unit1", "Routine", message);
        ASSERT_EQ(expectedLines[i].size(), 150u);
    }
    const std::string config = "common level=1, rotate=3, max_size=1500";
    std::string first = header(config, "No previous log");
    std::string second = header(config, "Previous log file is <common-08_12_20-1.log>");
    for (int i = 1; i <= 10; ++i) {
        first += expectedLines[i];
        second += expectedLines[i + 10];
    }
    ASSERT_EQ(logFiles(),
        QStringList({ QStringLiteral("common-08_12_20-1.log"), QStringLiteral("common-08_12_20-2.log"),
            QStringLiteral("common-09_12_20-3.log") }));
    // A rotated file ends with the trailer; the current one does not.
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-1.log")), first + trailer(config));
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-2.log")), second + trailer(config));
    EXPECT_EQ(logFile(QStringLiteral("common-09_12_20-3.log")),
        header(config, "Previous log file is <common-08_12_20-2.log>") + expectedLines[21]);
}

// With max_size 100 even the header is too large, so every line begins a new file.
TEST_F(LogTest, RotationKeepsTheHighestNumberedFiles)
{
    // Every line rotates before it is written: m1 to m5 land in files 2 to 6, and rotate 3 keeps
    // only the last three.
    writeConfig("level = 1\r\nrotate = 3\r\nmax_size = 100\r\n");
    for (int i = 1; i <= 5; ++i)
        LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("m%1").arg(i));
    ASSERT_EQ(logFiles(),
        QStringList({ QStringLiteral("common-08_12_20-4.log"), QStringLiteral("common-08_12_20-5.log"),
            QStringLiteral("common-08_12_20-6.log") }));
    const std::string config = "common level=1, rotate=3, max_size=100";
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-4.log")),
        header(config, "Previous log file is <common-08_12_20-3.log>") + line(kStamp, 'E', "U", "R", "m3")
            + trailer(config));
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-6.log")),
        header(config, "Previous log file is <common-08_12_20-5.log>") + line(kStamp, 'E', "U", "R", "m5"));
}

// The rotation still happens when the oldest file cannot be deleted, but the line that
// asked for it is not written; the next rotation deletes that file.
TEST_F(LogTest, LineIsNotWrittenWhenTheOldestFileCannotBeDeleted)
{
    writeConfig("level = 1\r\nrotate = 1\r\nmax_size = 100\r\n");
    QStringList removals;
    // The remover fails on its first call and really deletes from its second call on.
    setLogFileRemoverForTests([&removals](const QString& path) {
        removals << QFileInfo(path).fileName();
        return removals.size() > 1 && QFile::remove(path);
    });
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("lost"));
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("kept"));

    const QString first = QStringLiteral("common-08_12_20-1.log");
    // Both rotations ask to remove file 1: the failed deletion is retried rather than passed over
    // for file 2.
    EXPECT_EQ(removals, QStringList({ first, first }));
    ASSERT_EQ(
        logFiles(), QStringList({ QStringLiteral("common-08_12_20-2.log"), QStringLiteral("common-08_12_20-3.log") }));
    const std::string config = "common level=1, rotate=1, max_size=100";
    // File 2 was opened by the failed rotation and closed by the next one without receiving a
    // line.
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-2.log")),
        header(config, "Previous log file is <common-08_12_20-1.log>") + trailer(config));
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-3.log")),
        header(config, "Previous log file is <common-08_12_20-2.log>") + line(kStamp, 'E', "U", "R", "kept"));
}

// A next file that cannot be made (a folder holds its name) leaves the old file current
// and drops the line; the next line tries the rotation again, closing the old file once more.
TEST_F(LogTest, RotationThatCannotMakeTheNextFileKeepsTheOldOne)
{
    writeConfig("level = 1\r\nrotate = 3\r\nmax_size = 100\r\n");
    const QString blocker = home.file(QStringLiteral("logs/common-08_12_20-2.log"));
    // A folder bearing file 2's name makes creating that file fail.
    ASSERT_TRUE(QDir().mkpath(blocker));
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("lost"));
    ASSERT_TRUE(QDir().rmdir(blocker));
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("kept"));

    ASSERT_EQ(
        logFiles(), QStringList({ QStringLiteral("common-08_12_20-1.log"), QStringLiteral("common-08_12_20-2.log") }));
    const std::string config = "common level=1, rotate=3, max_size=100";
    // File 1 gets a trailer at each attempt, hence two, and file 2 is opened with the number the
    // failed attempt wanted.
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-1.log")),
        header(config, "No previous log") + trailer(config) + trailer(config));
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-2.log")),
        header(config, "Previous log file is <common-08_12_20-1.log>") + line(kStamp, 'E', "U", "R", "kept"));
}

TEST_F(LogTest, RestartOnTheSameDayAppendsToTheLastFile)
{
    // resetLogForTests acts like a restart: today's last file is reopened and appended to, with no
    // second header.
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("before"));
    resetLogForTests();
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("after"));
    ASSERT_EQ(logFiles(), QStringList { QStringLiteral("common-08_12_20-1.log") });
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-1.log")),
        header("common level=1, rotate=3, max_size=1024", "No previous log") + line(kStamp, 'E', "U", "R", "before")
            + line(kStamp, 'E', "U", "R", "after"));
}

TEST_F(LogTest, NewDayStartsANewFileWithTheLastNumber)
{
    // The highest number among the existing files is 5, and today's file takes that same number;
    // notes.txt and file 2 play no part.
    for (const char* name : { "common-06_12_20-2.log", "common-07_12_20-5.log", "common-06_12_20-5.log" })
        ASSERT_TRUE(test::writeFile(home.file(QStringLiteral("logs/") + QLatin1String(name)), "old\r\n"));
    ASSERT_TRUE(test::writeFile(home.file(QStringLiteral("logs/notes.txt")), "x"));
    LogError(QStringLiteral("U"), QStringLiteral("R"), QStringLiteral("m"));
    // Of the two files numbered 5 the header names the first in listing (name) order.
    EXPECT_EQ(logFile(QStringLiteral("common-08_12_20-5.log")),
        header("common level=1, rotate=3, max_size=1024", "Previous log file is <common-06_12_20-5.log>")
            + line(kStamp, 'E', "U", "R", "m"));
    // Older files are left as they were.
    EXPECT_EQ(logFile(QStringLiteral("common-07_12_20-5.log")), "old\r\n");
}

// Many threads with a small size limit: every line lands exactly once and whole, and
// each rotation happens once (file numbers run without gaps, each header names the
// file before it).
TEST_F(LogTest, ConcurrentWritersNeitherInterleaveNorLoseLinesNorRotateTwice)
{
    // rotate is large enough that no file is deleted, and 2 kB forces many rotations while eight
    // threads write 500 lines each.
    writeConfig("level = 1\r\nrotate = 1000000\r\nmax_size = 2kb\r\n");
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogError(QStringLiteral("Writer%1").arg(t), QStringLiteral("Run"),
                    QStringLiteral("line %1 %2").arg(t).arg(i));
        });
    for (std::thread& th : threads)
        th.join();

    std::map<qint64, QString> byNumber;
    const QRegularExpression namePattern(QStringLiteral("^common-08_12_20-(\\d+)\\.log$"));
    for (const QString& name : logFiles()) {
        const QRegularExpressionMatch m = namePattern.match(name);
        ASSERT_TRUE(m.hasMatch()) << name.toStdString();
        byNumber[m.captured(1).toLongLong()] = name;
    }
    // Map keys are unique, so a first key of 1 and a last key equal to the count prove that the
    // numbers run without gaps.
    ASSERT_GT(byNumber.size(), 10u);
    EXPECT_EQ(byNumber.begin()->first, 1);
    EXPECT_EQ(byNumber.rbegin()->first, static_cast<qint64>(byNumber.size()));

    const std::string config = "common level=1, rotate=1000000, max_size=2048";
    const QByteArray fileTrailer = QByteArray::fromStdString(trailer(config));
    // Writer plus one digit is 7 chars padded by 23, and Run is 3 chars padded by 27; the pattern
    // matches only a whole line.
    const QRegularExpression linePattern(
        QStringLiteral("^08\\.12\\.20 14:03:07\\.512 \\[E\\] Writer(\\d) {23}: Run {27}: (line \\d \\d+)$"));
    QHash<QString, int> seen;
    QString previous;
    for (const auto& [number, name] : byNumber) {
        SCOPED_TRACE(name.toStdString());
        QByteArray content = test::readFile(home.file(QStringLiteral("logs/") + name));
        const QByteArray head = QByteArray::fromStdString(header(
            config, previous.isEmpty() ? "No previous log" : "Previous log file is <" + previous.toStdString() + ">"));
        ASSERT_TRUE(content.startsWith(head));
        content = content.mid(head.size());
        // Only the last, current file lacks the trailer.
        if (number != byNumber.rbegin()->first) {
            ASSERT_TRUE(content.endsWith(fileTrailer));
            content.chop(fileTrailer.size());
        }
        ASSERT_TRUE(content.endsWith("\r\n"));
        content.chop(1); // the last "\n", so every piece ends with "\r"
        for (const QByteArray& l : content.split('\n')) {
            ASSERT_TRUE(l.endsWith('\r'));
            const QRegularExpressionMatch m = linePattern.match(QString::fromUtf8(l.chopped(1)));
            ASSERT_TRUE(m.hasMatch()) << l.toStdString();
            // The message must name the same writer as the unit column, so no line can be made of
            // halves from two calls.
            EXPECT_TRUE(m.captured(2).startsWith(QStringLiteral("line ") + m.captured(1)));
            ++seen[m.captured(2)];
        }
        previous = name;
    }
    // 4000 distinct messages, each seen once: nothing lost and nothing written twice.
    ASSERT_EQ(seen.size(), kThreads * kLines);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}

} // namespace
