/*
 * Checks how the home folder and the locale are chosen. applyCommonOptions consumes the --home and
 * --locale options and returns the other arguments in order, chooseHomeDir falls back to the
 * VELOMARK_HOME variable, and setAppLocale sets the date, time and decimal formats that the other
 * helpers read.
 */
#include "foundation/app_locale.h"
#include "foundation/home.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velomark;

TEST(Home, CommonOptionsChooseHomeAndLocaleAndAreRemoved)
{
    test::TempHome previous;
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/h");
    // --home takes the next argument while --locale uses the name=value form; the chosen folder is
    // created, and homePath joins names under it.
    const QStringList rest = applyCommonOptions({ QStringLiteral("info"), QStringLiteral("--home"), target,
        QStringLiteral("--locale=C"), QStringLiteral("x") });
    EXPECT_EQ(rest, QStringList({ QStringLiteral("info"), QStringLiteral("x") }));
    EXPECT_EQ(homeDir(), QDir(target).absolutePath());
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(homePath(QStringLiteral("logs")), QDir(target).absolutePath() + QStringLiteral("/logs"));
    setAppLocale({});
}

TEST(Home, EnvironmentVariableIsUsedWhenNoOptionGiven)
{
    QTemporaryDir dir;
    qputenv("VELOMARK_HOME", dir.path().toUtf8());
    EXPECT_EQ(chooseHomeDir(), QDir(dir.path()).absolutePath());
    // An explicit path wins over the variable and need not exist yet.
    EXPECT_EQ(chooseHomeDir(dir.path() + QStringLiteral("/x")), QDir(dir.path()).absolutePath() + QStringLiteral("/x"));
    qunsetenv("VELOMARK_HOME");
}

TEST(AppLocale, FormatsFollowTheNamedLocale)
{
    struct Case {
        const char* name;
        const char* date;
        const char* time;
        char timeSep;
        char dec;
    };
    const Case cases[] = {
        { "C", "yyyy-MM-dd", "HH:mm:ss", ':', '.' },
        { "ru_RU", "dd.MM.yyyy", "HH:mm:ss", ':', ',' },
        { "ru_RU.UTF-8", "dd.MM.yyyy", "HH:mm:ss", ':', ',' },
        { "en_US", "M/d/yy", "h:mm:ss AP", ':', '.' },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A codeset suffix such as .UTF-8 is accepted and gives the same formats as the bare name.
        setAppLocale(QString::fromLatin1(c.name));
        EXPECT_EQ(shortDateFormat(), QLatin1String(c.date));
        EXPECT_EQ(longTimeFormat(), QLatin1String(c.time));
        EXPECT_EQ(timeSeparator(), QLatin1Char(c.timeSep));
        EXPECT_EQ(decimalSeparator(), QLatin1Char(c.dec));
    }
    setAppLocale({});
}
