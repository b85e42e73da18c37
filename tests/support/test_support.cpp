#include "support/test_support.h"

#include "export/csv_export.h"
#include "foundation/app_locale.h"
#include "foundation/home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace velomark::test {

TempHome::TempHome()
    : dir_(std::make_unique<QTemporaryDir>())
    , previous_(velomark::homeDir())
{
    velomark::setHomeDir(dir_->path());
}

TempHome::~TempHome()
{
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
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString logText(const QString& homeDir)
{
    QString text;
    const QDir dir(homeDir + QStringLiteral("/logs"));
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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace velomark::test
