/*
 * Test helpers that turn text lines into CP1251 bytes ending in CRLF, and list the files under a
 * folder as sorted relative paths.
 */
#include "test_csv_fixtures.h"

#include "db/cp1251.h"

#include <QDirIterator>

namespace velomark::test {

QByteArray crlfLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += toCp1251(l) + QByteArray("\r\n");
    return out;
}

QStringList filesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size() + 1);
    out.sort();
    return out;
}

}  // namespace velomark::test
