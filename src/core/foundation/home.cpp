/*
 * Chooses the process-wide home folder once and caches it in g_home, which homeDir and setHomeDir
 * share under g_homeMutex. chooseHomeDir tries the given folder, then $VELOMARK_HOME, then a
 * writable non-system program folder, then a folder under the user's home, and creates whichever
 * it picks. applyCommonOptions strips the home and locale options, then sets the home folder
 * before the locale.
 */
#include "foundation/home.h"

#include "foundation/app_locale.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <unistd.h>

namespace velomark {
namespace {

QMutex g_homeMutex;
QString g_home;

QString programDir()
{
    // On Linux this link names the running executable; when it cannot be resolved the empty result
    // fails writableDir, so this choice is skipped.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return exe.canonicalFilePath().isEmpty() ? QString() : QFileInfo(exe.canonicalFilePath()).absolutePath();
}

// Where the system installs programs. A program there keeps nothing beside itself,
// even when the administrator runs it and could write there.
bool systemProgramDir(const QString& dir)
{
    // The added '/' lets "/usr" itself match "/usr/" while "/usrx" does not.
    const QString d = dir + QLatin1Char('/');
    for (const char* prefix : { "/usr/", "/bin/", "/sbin/" }) {
        if (d.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

bool writableDir(const QString& dir)
{
    // access() asks the system whether this process may write there, not just what the mode bits
    // say.
    return !dir.isEmpty() && QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
}

QString normalised(const QString& dir)
{
    QString abs = QDir::cleanPath(QDir(dir).absolutePath());
    // Creation is attempted, and the path is returned either way.
    QDir().mkpath(abs);
    return abs;
}

} // namespace

QString chooseHomeDir(const QString& explicitDir)
{
    if (!explicitDir.isEmpty())
        return normalised(explicitDir);
    const QString env = qEnvironmentVariable("VELOMARK_HOME");
    if (!env.isEmpty())
        return normalised(env);
    const QString prog = programDir();
    if (writableDir(prog) && !systemProgramDir(prog))
        return normalised(prog);
    return normalised(QDir::homePath() + QStringLiteral("/.local/share/velomark"));
}

void setHomeDir(const QString& dir)
{
    const QString abs = normalised(dir);
    // The folder is made before locking, so the mutex guards only the assignment.
    QMutexLocker lock(&g_homeMutex);
    g_home = abs;
}

QString homeDir()
{
    QMutexLocker lock(&g_homeMutex);
    // The lock makes concurrent first calls choose the folder only once.
    if (g_home.isEmpty())
        g_home = chooseHomeDir();
    return g_home;
}

QString homePath(const QString& relative)
{
    return homeDir() + QLatin1Char('/') + relative;
}

QStringList applyCommonOptions(const QStringList& args)
{
    QStringList rest;
    QString home;
    QString locale;
    bool localeGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A trailing "--home" with no value has nothing to take, so it falls through to `rest`
        // unchanged.
        if ((a == QLatin1String("--home") || a == QLatin1String("--locale")) && i + 1 < args.size()) {
            (a == QLatin1String("--home") ? home : locale) = args[++i];
            localeGiven |= a == QLatin1String("--locale");
        } else if (a.startsWith(QLatin1String("--home="))) {
            // Seven characters skip "--home="; nine skip "--locale=" below.
            home = a.mid(7);
        } else if (a.startsWith(QLatin1String("--locale="))) {
            locale = a.mid(9);
            localeGiven = true;
        } else {
            rest << a;
        }
    }
    // An empty `home` lets chooseHomeDir fall back through its later choices.
    setHomeDir(chooseHomeDir(home));
    if (localeGiven)
        setAppLocale(locale);
    return rest;
}

} // namespace velomark
