#pragma once
// Small data files for the CSV export tests, written with the data-file writer, and
// helpers to read back what an export wrote.

#include "sim/data_file_writer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velomark::test {

// Two channels recorded every second from 1000 s (01.01.1970 00:16:40):
//   channel 1 "T1" (°C, 1 decimal, 0..100, 4 digits): 12.5 13 13.5 14 14.5 at 1000..1004,
//       then revision 2 ("T1a", 2 decimals): 1.5 1.55 at 1005..1006;
//   channel 2 "T2" (%, no decimals, 0..50, 3 digits): 33 34 <failed> 36 37 at 1000..1004,
//       a pause, then 40 41 at 1008..1009.
// Archive interval 1000..1009; serial "1234" in the trailer.
inline sim::ArchiveContent smallArchive()
{
    sim::ArchiveContent a;
    a.revisions = {
        { 1, 1, true, QStringLiteral("T1"), QStringLiteral("°C"), 0.0, 100.0, 4, 1 },
        { 1, 2, true, QStringLiteral("T1a"), QStringLiteral("°C"), 0.0, 100.0, 4, 2 },
        { 2, 1, true, QStringLiteral("T2"), QStringLiteral("%"), 0.0, 50.0, 3, 0 },
    };
    sim::Segment s1;
    s1.chan_id = 1, s1.rev_id = 1, s1.start_sec = 1000, s1.samples = { 125, 130, 135, 140, 145 };
    sim::Segment s2;
    s2.chan_id = 2, s2.rev_id = 1, s2.start_sec = 1000, s2.samples = { 33, 34, sim::kFailedSample, 36, 37 };
    sim::Segment s3;
    s3.chan_id = 1, s3.rev_id = 2, s3.start_sec = 1005, s3.samples = { 150, 155 };
    sim::Segment s4;
    s4.chan_id = 2, s4.rev_id = 1, s4.start_sec = 1008, s4.samples = { 40, 41 };
    a.segments = { s1, s2, s3, s4 };
    return a;
}

// CR LF lines joined (each line ended by CR LF), as Windows-1251 bytes.
QByteArray crlfLines(const QStringList& lines);

// Files below `dir` (relative names, sorted).
QStringList filesBelow(const QString& dir);

// The log lines written below `home`'s "logs" folder whose unit is one of `units`, each
// as "L|unit|routine|message", in the order written.
QStringList logLinesOf(const QString& home, const QStringList& units);

} // namespace velomark::test
