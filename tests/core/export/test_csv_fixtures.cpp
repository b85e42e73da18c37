/*
 * Helpers that build expected export bytes and read back what an export left behind. Lines are
 * joined with CR LF in the 1251 code page, files under a folder are listed by relative name in
 * sorted order, and log lines are parsed from their fixed-width unit and routine columns.
 */
#include "test_csv_fixtures.h"

#include "foundation/cp1251.h"
#include "support/test_support.h"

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
    // Sorting makes the list independent of the order the iterator walks the folders.
    out.sort();
    return out;
}

QStringList logLinesOf(const QString& home, const QStringList& units)
{
    QStringList out;
    for (QString line : logText(home).split(QLatin1Char('\n'))) {
        // CR is removed so logs written with CR LF endings split the same way as LF ones.
        line.remove(QLatin1Char('\r'));
        // "dd.mm.yy hh:nn:ss.zzz [L] " + unit (30) + ": " + routine (30) + ": " + message
        const qsizetype at = line.indexOf(QStringLiteral("] "));
        // A level needs "[L" before "] ", and the line must hold both full 30-character columns
        // with their ": " separators, so the mid calls below never read short columns; blank or
        // short lines are skipped.
        if (at < 2 || line.at(at - 2) != QLatin1Char('[') || line.size() < at + 2 + 30 + 2 + 30 + 2)
            continue;
        const QString unit = line.mid(at + 2, 30).trimmed();
        if (!units.contains(unit))
            continue;
        const QString routine = line.mid(at + 2 + 32, 30).trimmed();
        // The level is the character just before "]"; the message starts 64 characters after the
        // unit column, past both columns and both separators.
        out << QString(line.at(at - 1)) + QLatin1Char('|') + unit + QLatin1Char('|') + routine + QLatin1Char('|')
                + line.mid(at + 2 + 64);
    }
    return out;
}

} // namespace velomark::test
