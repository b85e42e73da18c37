// Folders and the remembered archive folder.

#include "foundation/helpers.h"

#include "foundation/home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString lastDbDirFile()
{
    return velomark::homePath(QStringLiteral("settings/last_db_dir.ini"));
}

} // namespace

bool ForceFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    // A folder another program or thread makes meanwhile counts as made.
    return QDir().mkdir(path) || QFileInfo(path).isDir();
}

QString LoadLastDbDir()
{
    QFile file(lastDbDirFile());
    if (file.open(QIODevice::ReadOnly)) {
        QString line = QString::fromUtf8(file.readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty() && QFileInfo(line).isDir())
            return line;
    }
    return velomark::homeDir();
}

void SaveLastDbDir(const QString& folder)
{
    if (!ForceFolder(velomark::homePath(QStringLiteral("settings"))))
        return;
    QSaveFile file(lastDbDirFile());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(folder.toUtf8() + "\r\n"); // text files end their lines with CR LF
    file.commit();
}
