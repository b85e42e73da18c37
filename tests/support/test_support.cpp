/*
 * Per-test isolation helpers for the test programs. TempHome and the HomePerTest listener point
 * the program's home folder, and for the listener also $VELOMARK_HOME and the log, at a fresh
 * temporary folder, and put the old values back afterwards. The guards set one process-wide
 * setting in their constructor and undo it in their destructor. The file helpers and
 * processUntil() let tests read back what was written and wait on the event loop.
 */
#include "support/test_support.h"

#include "export/csv_export.h"
#include "foundation/app_locale.h"
#include "foundation/home.h"
#include "foundation/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velomark::test {

TempHome::TempHome()
    : dir_(std::make_unique<QTemporaryDir>())
    , previous_(velomark::homeDir())
{
    velomark::setHomeDir(dir_->path());
}

TempHome::~TempHome()
{
    // The home is restored in the destructor body, and dir_ then removes the folder afterwards as
    // a member, so the home never points at a deleted folder.
    velomark::setHomeDir(previous_);
}

QString TempHome::path() const
{
    return QDir(dir_->path()).absolutePath();
}

QString TempHome::file(const QString& relative) const
{
    return path() + QLatin1Char('/') + relative;
}

namespace {

class HomePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velomark_test_XXXXXX"));
        previousHome_ = velomark::homeDir();
        // The variable's presence is kept separately so that one unset before the test is unset
        // again afterwards, rather than set to an empty value.
        hadEnv_ = qEnvironmentVariableIsSet("VELOMARK_HOME");
        previousEnv_ = qgetenv("VELOMARK_HOME");
        velomark::setHomeDir(dir_->path());
        qputenv("VELOMARK_HOME", QFile::encodeName(dir_->path()));
        velomark::resetLogForTests(); // the test's log begins in its own home
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        velomark::setHomeDir(previousHome_);
        if (hadEnv_)
            qputenv("VELOMARK_HOME", previousEnv_);
        else
            qunsetenv("VELOMARK_HOME");
        // The log is reset after the home is restored and before dir_.reset(), so it is writing
        // elsewhere before the folder it used is deleted.
        velomark::resetLogForTests();
        dir_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString previousHome_;
    bool hadEnv_ = false;
    QByteArray previousEnv_;
};

} // namespace

void giveEachTestItsOwnHome()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new HomePerTest);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as failure, just like an open that fails.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString logText(const QString& homeDir)
{
    QString text;
    const QDir dir(homeDir + QStringLiteral("/logs"));
    // If there is no logs folder, the list is empty and the result is an empty string.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        text += QString::fromUtf8(readFile(dir.filePath(name)));
    return text;
}

LocaleGuard::LocaleGuard(const QString& name)
{
    velomark::setAppLocale(name);
}

LocaleGuard::~LocaleGuard()
{
    // The empty name means the process locale, not whatever was set before the guard.
    velomark::setAppLocale(QString());
}

ExportStepGuard::ExportStepGuard(int ms)
    : previous_(velomark::exportStepMs())
{
    velomark::setExportStepMsForTests(ms);
}

ExportStepGuard::~ExportStepGuard()
{
    velomark::setExportStepMsForTests(previous_);
}

StageHookGuard::StageHookGuard(velomark::envelope::StageHook hook)
{
    velomark::envelope::setStageHookForTests(std::move(hook));
}

StageHookGuard::~StageHookGuard()
{
    velomark::envelope::setStageHookForTests({});
}

bool processUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        // Each pass runs events for at most 10 ms, so done is checked again at least that often
        // while events keep arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace velomark::test
