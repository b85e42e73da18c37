// velomark-cli export against an independent, deliberately plain reading of the
// archive (every segment read with ordinary SQL, every text made by the general
// date/time and value texts), over a matrix of intervals, channel selections, date
// formats and locales. The files must be byte-identical.
#include "cli/cli.h"
#include "datafile/journal_texts.h"
#include "foundation/app_locale.h"
#include "foundation/cp1251.h"
#include "foundation/text_format.h"
#include "sim/data_file_writer.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

// The date/time columns of a CSV line: the combined forms keep the time at midnight too
// (a caption leaves it out there), so the separate date and time columns are joined.
QString lineTime(std::int64_t sec, int msec, int format)
{
    // Formats other than the three combined ones come straight from csv_date_time_text.
    if (format != DATETIME && format != DATETIME_MSEC && format != DATETIMEMSEC)
        return csv_date_time_text(sec, msec, format);
    QString dt = csv_date_time_text(sec, msec, DATE_TIME);
    // The DATE_TIME text has date and time in separate columns; replacing its first ';' with a
    // space joins them.
    dt[dt.indexOf(QLatin1Char(';'))] = QLatin1Char(' ');
    // Milliseconds are kept to tenths and padded with two zeros: 250 ms gives 2 and then "200".
    const QString m = QString::number(msec / 100) + QStringLiteral("00");
    if (format == DATETIME_MSEC)
        return dt + QLatin1Char(';') + m;
    if (format == DATETIMEMSEC)
        return dt + QLatin1Char('.') + m;
    return dt;
}

using velomark::sim::Segment;

// No matrix run passes --encoding, so the expected files are cp1251, each line ended by CRLF.
QByteArray crlfLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += velomark::toCp1251(l) + QByteArray("\r\n");
    return out;
}

QString recorderText(const unsigned char* text)
{
    // A NULL column reads as an empty string.
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Five channels, two periods, revision changes, pauses, failed and negative values.
velomark::sim::ArchiveContent richArchive()
{
    velomark::sim::ArchiveContent a;
    // Channels 1 and 4 change revision with different decimals (1 then 2, 0 then 1), so the same
    // raw value is scaled differently before and after the change.
    a.revisions = {
        { 1, 1, true, QStringLiteral("Печь"), QStringLiteral("°C"), -50.0, 150.0, 4, 1 },
        { 1, 2, true, QStringLiteral("Печь №2"), QStringLiteral("°C"), 0.0, 1000.0, 5, 2 },
        { 2, 1, true, QStringLiteral("Давление"), QStringLiteral("кПа"), 0.0, 2.5, 3, 0 },
        { 3, 1, true, QStringLiteral("Расход"), QStringLiteral("м³/ч"), 0.0, 99.999, 5, 3 },
        { 4, 1, true, QStringLiteral("Ток"), QStringLiteral("мА"), 4.0, 20.0, 2, 0 },
        { 4, 2, true, QStringLiteral("Ток"), QStringLiteral("мА"), 4.0, 20.0, 3, 1 },
        { 5, 1, true, QStringLiteral("Уровень"), QStringLiteral("%"), 0.0, 100.0, 3, 2 },
    };
    // seg(channel, revision, start second, start millisecond, period in ms, samples).
    auto seg = [](int ch, int rev, int sec, int msec, int period, std::vector<std::int32_t> v) {
        Segment s;
        s.chan_id = ch, s.rev_id = rev, s.start_sec = sec, s.start_msec = msec, s.period_ms = period;
        s.samples = std::move(v);
        return s;
    };
    // n values: from, from + step, from + 2 step, and so on.
    auto ramp = [](int n, int from, int step) {
        std::vector<std::int32_t> v;
        for (int i = 0; i < n; ++i)
            v.push_back(from + i * step);
        return v;
    };
    // Failed samples sit at index 5 of channel 2 and index 3 of channel 1.
    std::vector<std::int32_t> ch2 = ramp(30, -7, 3);
    ch2[5] = velomark::sim::kFailedSample;
    std::vector<std::int32_t> ch1 = ramp(10, -125, 37);
    ch1[3] = velomark::sim::kFailedSample;
    // Channels 3 and 4 sample every 500 ms from .250 and the others every 1000 ms from .000, which
    // gives the group export two groups by period; channel 1 resumes at 2010 with revision 2 and
    // again at 2030, after the ten samples from 2010 end at 2019.
    a.segments = {
        seg(1, 1, 2000, 0, 1000, ch1),
        seg(2, 1, 2000, 0, 1000, ch2),
        seg(3, 1, 2000, 250, 500, ramp(40, 12345, -999)),
        seg(4, 1, 2000, 250, 500, ramp(20, 4, 1)),
        seg(5, 1, 2005, 0, 1000, ramp(10, 5000, 5)),
        seg(1, 2, 2010, 0, 1000, ramp(10, 99950, 1)),
        seg(4, 2, 2010, 250, 500, ramp(20, 40, 7)),
        seg(1, 2, 2030, 0, 1000, ramp(5, -1, -1)),
    };
    return a;
}

// One row of a1: createMsec and count are read by position from the table's own columns, the other
// fields from the named ones.
struct SegRow {
    qint64 id;
    int chan, rev, createSec, createMsec, closeSec, period, count;
    std::vector<std::int32_t> samples;
};

struct Rev {
    QString name, unit;
    double min = 0, max = 0;
    int digits = 0, decimals = 0;
};

// The plain reading of the archive.
struct Reference {
    // Filled from the unscrambled copy read directly with SQLite: segments in Id order and each
    // chan_rev row keyed by (channel, revision).
    std::vector<SegRow> segs;
    std::map<std::pair<int, int>, Rev> revs;
    int first = 0, last = 0;

    explicit Reference(const QString& plainPath)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(plainPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
            "SELECT Id, Chan_id, Rev_id, Create_Sec_time, Close_Sec_time, Period, Segment_data, *"
            " FROM a1 ORDER BY Id",
            -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            SegRow r {};
            r.id = sqlite3_column_int64(st, 0), r.chan = sqlite3_column_int(st, 1), r.rev = sqlite3_column_int(st, 2);
            r.createSec = sqlite3_column_int(st, 3), r.closeSec = sqlite3_column_int(st, 4);
            r.period = sqlite3_column_int(st, 5);
            // The '*' after the six named columns starts at result column 7, so 7 + 4 and 7 + 7
            // pick the table's fifth and eighth columns.
            r.createMsec = sqlite3_column_int(st, 7 + 4), r.count = sqlite3_column_int(st, 7 + 7);
            // Segment_data is read as little-endian 32-bit samples; the top byte is widened to
            // unsigned before its 24-bit shift so negative samples are built without signed
            // overflow, and bytes past the last whole four are ignored.
            const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(st, 6));
            for (int k = 0; k < sqlite3_column_bytes(st, 6) / 4; ++k)
                r.samples.push_back(static_cast<std::int32_t>(b[4 * k] | (b[4 * k + 1] << 8) | (b[4 * k + 2] << 16)
                    | (static_cast<std::uint32_t>(b[4 * k + 3]) << 24)));
            segs.push_back(r);
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "SELECT * FROM chan_rev", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            Rev v;
            v.name = recorderText(sqlite3_column_text(st, 4));
            v.unit = recorderText(sqlite3_column_text(st, 5));
            v.min = sqlite3_column_double(st, 6), v.max = sqlite3_column_double(st, 7);
            v.digits = sqlite3_column_int(st, 8), v.decimals = sqlite3_column_int(st, 9);
            // Columns 1 and 2 are the channel and revision keying the map; a repeated pair keeps
            // the later row.
            revs[{ sqlite3_column_int(st, 1), sqlite3_column_int(st, 2) }] = v;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        // first is the start of the first segment by Id, so segs must not be empty; last is the
        // close second of the highest-Id closed segment, open ones having closeSec 0, and stays 0
        // if none is closed.
        first = segs.front().createSec;
        for (auto it = segs.rbegin(); it != segs.rend(); ++it)
            if (it->closeSec != 0) {
                last = it->closeSec;
                break;
            }
    }

    // fc and tc say the interval is cut at from or at to. Cut at both, a segment passes if it
    // overlaps [from, to]: one made at 2000 and closed at 2009 passes 2003..2012 since 2009 >=
    // 2003 and 2000 <= 2012. Cut only at from, a still open segment passes too; cut only at to,
    // its start alone decides.
    static bool passes(const SegRow& s, int from, int to, bool fc, bool tc)
    {
        if (fc && tc)
            return s.closeSec >= from && s.createSec <= to;
        if (fc)
            return s.closeSec >= from || s.closeSec == 0;
        if (tc)
            return s.createSec <= to;
        return true;
    }

    struct Sample {
        qint64 ms; // total milliseconds
        std::int32_t raw;
        int rev;
    };

    // A channel's samples as the exports walk them (first segment skipped to the start).
    std::vector<Sample> samplesOf(int chan, int period, int from, int to, bool fc, bool tc) const
    {
        std::vector<Sample> out;
        bool firstSeg = true;
        for (const SegRow& s : segs) {
            // A period of 0 takes segments of every period.
            if (s.chan != chan || (period > 0 && s.period != period) || !passes(s, from, to, fc, tc))
                continue;
            int k0 = 0;
            const qint64 start = qint64(s.createSec) * 1000 + s.createMsec;
            // Only the first passing segment is skipped ahead, by whole periods rounded down: a
            // 500 ms segment from 2000.250 with from 2003 skips (2003000 - 2000250) / 500 = 5
            // samples and starts at 2002.750, so callers must still drop times before from;
            // nothing is cut at to here.
            if (firstSeg && fc && s.createSec < from)
                k0 = int((qint64(from) * 1000 - start) / s.period);
            firstSeg = false;
            // Reads count samples, so the blob must hold at least that many.
            for (int k = k0; k < s.count; ++k)
                out.push_back({ start + qint64(k) * s.period, s.samples[size_t(k)], s.rev });
        }
        return out;
    }

    // The revision of a channel's first segment of the period in the interval (a
    // channel with segments but no samples still names itself in a group's header).
    int firstRev(int chan, int period, int from, int to, bool fc, bool tc) const
    {
        // 0 when the channel has no passing segment of that period; header() then falls back to an
        // empty revision.
        for (const SegRow& s : segs)
            if (s.chan == chan && s.period == period && passes(s, from, to, fc, tc))
                return s.rev;
        return 0;
    }

    static QString dt(qint64 ms, int format) { return lineTime(ms / 1000, int(ms % 1000), format); }

    // A revision line is written whenever a passing segment brings a new revision, the first
    // always since curRev starts at 0, even if none of that segment's samples fall within [from,
    // to]; unlike the group path, segments of every period are taken.
    QByteArray channelFile(int chan, int from, int to, bool fc, bool tc, int format) const
    {
        QStringList lines;
        int curRev = 0;
        bool firstSeg = true;
        for (const SegRow& s : segs) {
            if (s.chan != chan || !passes(s, from, to, fc, tc))
                continue;
            if (s.rev != curRev) {
                curRev = s.rev;
                // A revision missing from chan_rev gives an empty name and unit with zero range
                // and counts.
                const Rev r = revs.count({ chan, s.rev }) ? revs.at({ chan, s.rev }) : Rev {};
                lines << QString::number(chan) + QLatin1Char('|') + r.name + QLatin1Char('/') + r.unit
                        + QStringLiteral(": ") + general_value_text(r.min) + QStringLiteral(" - ")
                        + general_value_text(r.max) + QStringLiteral(" [") + QString::number(r.digits)
                        + QStringLiteral(" | ") + QString::number(r.decimals) + QStringLiteral("];");
            }
            // Samples are scaled by the decimals of their own segment's revision.
            const int p = revs.count({ chan, s.rev }) ? revs.at({ chan, s.rev }).decimals : 0;
            const qint64 start = qint64(s.createSec) * 1000 + s.createMsec;
            int k0 = 0;
            if (firstSeg && fc && s.createSec < from)
                k0 = int((qint64(from) * 1000 - start) / s.period);
            firstSeg = false;
            for (int k = k0; k < s.count; ++k) {
                const qint64 t = start + qint64(k) * s.period;
                // Times compare in whole seconds, so a sample at 2003.750 counts as 2003 and is
                // kept for from = 2003.
                if (t / 1000 >= from && t / 1000 <= to)
                    lines << dt(t, format) + QLatin1Char(';')
                            + general_value_text(scaled_value(s.samples[size_t(k)], p));
            }
        }
        return crlfLines(lines);
    }

    // The leading empty cells stand for the date/time columns: three for format 0, one for formats
    // 2 and 4, two otherwise. kind picks the row: 0 names, 1 units, 2 ranges as min..max at the
    // revision's decimals, so a revision with 1 decimal and range 0 to 100 gives 0.0..100.0 in the
    // C locale.
    QString header(const std::vector<int>& chans, const std::vector<int>& revOf, int kind, int format) const
    {
        QString row = format == 0          ? QStringLiteral(";;;")
            : (format == 2 || format == 4) ? QStringLiteral(";")
                                           : QStringLiteral(";;");
        for (size_t i = 0; i < chans.size(); ++i) {
            const Rev r = revs.count({ chans[i], revOf[i] }) ? revs.at({ chans[i], revOf[i] }) : Rev {};
            row += kind == 0 ? r.name
                : kind == 1  ? r.unit
                             : format_value(r.decimals, r.min) + QStringLiteral("..") + format_value(r.decimals, r.max);
            row += QLatin1Char(';');
        }
        return row;
    }

    QByteArray groupFile(
        const std::vector<int>& chans, int period, int from, int to, bool fc, bool tc, int format) const
    {
        // One line per distinct sample time across the group's channels, in time order; lineOf
        // gives a time's line index.
        std::vector<std::vector<Sample>> s;
        std::set<qint64> times;
        for (int c : chans) {
            s.push_back(samplesOf(c, period, from, to, fc, tc));
            for (const Sample& x : s.back())
                times.insert(x.ms);
        }
        const std::vector<qint64> lineTimes(times.begin(), times.end());
        auto lineOf = [&](qint64 ms) {
            return int(std::lower_bound(lineTimes.begin(), lineTimes.end(), ms) - lineTimes.begin());
        };
        // Header rows are due from the line after a channel's last sample of an old
        // revision (and from the first line).
        std::set<int> raised { 0 };
        // Channel 4's revision 1 in richArchive ends at 2000250 + 19 * 500 = 2009750 ms, so a
        // header is due on the next line, the one at 2010250.
        for (const auto& cs : s)
            for (size_t k = 1; k < cs.size(); ++k)
                if (cs[k].rev != cs[k - 1].rev)
                    raised.insert(lineOf(cs[k - 1].ms) + 1);
        QStringList lines;
        bool due = false;
        qint64 prev = 0;
        for (int j = 0; j < int(lineTimes.size()); ++j) {
            // A header due on a line outside the interval is carried to the next line inside it;
            // raised holds 0, so the first printed line always gets one.
            due = due || raised.count(j);
            const qint64 t = lineTimes[size_t(j)];
            if (t / 1000 >= from && t / 1000 <= to) {
                if (due) {
                    std::vector<int> revOf;
                    // Each channel's revision at t is that of its first sample at or after t; a
                    // channel whose samples ended earlier keeps its last one, and one with no
                    // samples uses firstRev().
                    for (const auto& cs : s) {
                        auto it = std::lower_bound(
                            cs.begin(), cs.end(), t, [](const Sample& a, qint64 v) { return a.ms < v; });
                        revOf.push_back(it != cs.end() ? it->rev
                                : cs.empty()           ? firstRev(chans[size_t(&cs - &s[0])], period, from, to, fc, tc)
                                                       : cs.back().rev);
                    }
                    for (int kind = 0; kind < 3; ++kind)
                        lines << header(chans, revOf, kind, format);
                    due = false;
                } else if (t - prev > period) {
                    lines << QStringLiteral(" ");
                }
                QString line = dt(t, format) + QLatin1Char(';');
                for (const auto& cs : s) {
                    auto it
                        = std::lower_bound(cs.begin(), cs.end(), t, [](const Sample& a, qint64 v) { return a.ms < v; });
                    // A channel without a sample at exactly t leaves its cell empty between the
                    // semicolons.
                    if (it != cs.end() && it->ms == t) {
                        const int p = revs.count({ chans[size_t(&cs - &s[0])], it->rev })
                            ? revs.at({ chans[size_t(&cs - &s[0])], it->rev }).decimals
                            : 0;
                        // Group cells use format_value at the revision's decimals, while channel
                        // files use general_value_text.
                        line += format_value(p, scaled_value(it->raw, p));
                    }
                    line += QLatin1Char(';');
                }
                lines << line;
            }
            prev = t;
        }
        return crlfLines(lines);
    }

    // Whether a group export of the interval finds any group at all.
    bool hasGroups(int from, int to) const
    {
        // fc and tc are worked out as in expected(); an uncut interval finds a group whenever
        // there is any segment at all.
        const bool fc = from != first, tc = to != last;
        if (fc && tc && from > to)
            return false;
        return std::any_of(
            segs.begin(), segs.end(), [&](const SegRow& s) { return (!fc && !tc) || passes(s, from, to, fc, tc); });
    }

    // Every file of an export: name → bytes.
    QMap<QString, QByteArray> expected(bool groups, std::vector<int> sel, int from, int to, int format) const
    {
        // The archive's own first and last seconds count as uncut, so giving them explicitly is
        // the same as giving no limit.
        const bool fc = from != first, tc = to != last;
        QMap<QString, QByteArray> files;
        // The serial both matrix tests write into the envelope.
        const QString serial = QStringLiteral("4837");
        std::vector<int> singles;
        // Channel mode writes a file for each selected channel; group mode groups the channels of
        // passing segments by period, in ascending period order, and keeps the selected ones: two
        // or more make a group file numbered from 1, exactly one makes a channel file, none make
        // nothing. With sel {1, 2, 4} over the whole archive, period 500 keeps {4}, a channel
        // file, and period 1000 keeps {1, 2}, group 1.
        if (!groups) {
            singles = sel;
        } else {
            // A limited export groups the channels with a segment in the interval; an
            // interval whose start lies after its end has none.
            std::map<int, std::set<int>> byPeriod;
            for (const SegRow& s : segs)
                if (((!fc && !tc) || passes(s, from, to, fc, tc)) && !(fc && tc && from > to))
                    byPeriod[s.period].insert(s.chan);
            if (byPeriod.empty())
                return files; // no group: the export fails
            int g = 0;
            for (const auto& [period, chans] : byPeriod) {
                std::vector<int> kept;
                for (int c : chans)
                    if (std::find(sel.begin(), sel.end(), c) != sel.end())
                        kept.push_back(c);
                if (kept.size() == 1)
                    singles.push_back(kept[0]);
                if (kept.size() >= 2)
                    files[group_csv_name(serial, ++g, from, to)] = groupFile(kept, period, from, to, fc, tc, format);
            }
        }
        for (int c : singles)
            files[channel_csv_name(serial, c, from, to)] = channelFile(c, from, to, fc, tc, format);
        return files;
    }
};

// The files in the output folder, name to bytes, to compare with expected().
QMap<QString, QByteArray> filesIn(const QString& dir)
{
    QMap<QString, QByteArray> out;
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        out[name] = velomark::test::readFile(dir + QLatin1Char('/') + name);
    return out;
}

struct Interval {
    int from, to;
};

// Runs `velomark-cli export` over every interval, selection, export kind and locale,
// the date format rotating, and compares the files with the plain reading.
void runMatrix(const velomark::test::TempHome& home, const QString& data, const Reference& ref,
    const std::vector<Interval>& intervals, const std::vector<std::vector<int>>& selections,
    const std::vector<const char*>& locales)
{
    const velomark::test::LocaleGuard localeGuard { QString() }; // the runs below change it
    int run = 0;
    for (const char* locale : locales) {
        for (const Interval& iv : intervals) {
            for (const auto& sel : selections) {
                for (bool groups : { false, true }) {
                    // The format rotates with the run count across all loops, so each combination
                    // of locale, interval, selection and kind gets one of the five formats, not
                    // all of them.
                    const int format = run++ % 5;
                    const QString out = home.file(QStringLiteral("Export_to_csv/4837"));
                    // Emptied before each run so that only that run's files are compared.
                    QDir(out).removeRecursively();
                    QStringList select;
                    for (int c : sel)
                        select << QString::number(c);
                    QString text;
                    QTextStream ts(&text);
                    // stdout and stderr both go into text, which is shown when an assertion fails.
                    velomark::cli::Io io { ts, ts, false };
                    // cliMain runs in this process on the scrambled data file.
                    const int rc = velomark::cli::cliMain(
                        { QStringLiteral("--home"), home.path(), QStringLiteral("--locale"),
                            QString::fromLatin1(locale), QStringLiteral("export"), data,
                            groups ? QStringLiteral("--groups") : QStringLiteral("--channels"),
                            QStringLiteral("--from"), QString::number(iv.from), QStringLiteral("--to"),
                            QString::number(iv.to), QStringLiteral("--select"), select.join(QLatin1Char(',')),
                            QStringLiteral("--format"), QString::number(format) },
                        io);
                    SCOPED_TRACE(QStringLiteral("%1 %2..%3 [%4] %5 format %6")
                                     .arg(QString::fromLatin1(locale))
                                     .arg(iv.from)
                                     .arg(iv.to)
                                     .arg(select.join(QLatin1Char(',')))
                                     .arg(groups ? QStringLiteral("groups") : QStringLiteral("channels"))
                                     .arg(format)
                                     .toStdString());
                    // A group export that finds no group must fail, and expected() then returns no
                    // files.
                    const bool noGroup = groups && !ref.hasGroups(iv.from, iv.to);
                    if (noGroup)
                        ASSERT_NE(rc, 0) << text.toStdString();
                    else
                        ASSERT_EQ(rc, 0) << text.toStdString();
                    // The reference calls the shared text functions in this process, so they get
                    // the run's locale before the expected bytes are made.
                    velomark::setAppLocale(QString::fromLatin1(locale));
                    const auto want = ref.expected(groups, sel, iv.from, iv.to, format);
                    const auto got = filesIn(out);
                    // File names are compared first, so a missing or extra file is reported before
                    // any contents.
                    ASSERT_EQ(got.keys(), want.keys());
                    for (auto it = want.begin(); it != want.end(); ++it)
                        EXPECT_EQ(got.value(it.key()).toStdString(), it.value().toStdString())
                            << it.key().toStdString();
                }
            }
        }
    }
}

} // namespace

TEST(CsvExportMatrix, CliFilesMatchAPlainReading)
{
    velomark::test::TempHome home;
    const QString data = home.file("rich.rad");
    const QString plain = home.file("rich_plain.db");
    velomark::sim::Envelope env;
    env.serial = QStringLiteral("4837");
    // The CLI reads the scrambled file; the plain copy of the same content is what Reference reads
    // with SQLite.
    ASSERT_TRUE(velomark::sim::writeArchive(data, richArchive(), env));
    env.scrambled = false;
    ASSERT_TRUE(velomark::sim::writeArchive(plain, richArchive(), env));
    const Reference ref(plain);
    // 2000 is the earliest segment start in richArchive.
    ASSERT_EQ(ref.first, 2000);

    // {first, last} leaves the interval uncut, {2007, 2007} is a single second, and the others cut
    // one or both ends.
    runMatrix(home, data, ref,
        { { ref.first, ref.last }, { 2003, 2012 }, { 2011, 2031 }, { ref.first, 2005 }, { 2015, ref.last },
            { 2007, 2007 } },
        { { 1, 2, 3, 4, 5 }, { 1, 3 }, { 2, 5 }, { 4 }, { 1, 2, 4 } }, { "ru_RU", "C" });
}

TEST(CsvExportMatrix, MixedArchiveWithLargeIdsMatchesAPlainReading)
{
    // Periods 50 ms .. 300000 ms on odd phases, pauses with a phase change, revisions
    // with other decimals, open tails, channel 6 with only an open segment, and segment
    // Ids passing 2^31.
    velomark::test::TempHome home;
    const QString data = home.file("mixed.rad");
    const QString plain = home.file("mixed_plain.db");
    const std::int32_t t0 = 1773532800;
    const auto content = velomark::sim::mixedArchive(t0, 2147483647 - 20, 40);
    velomark::sim::Envelope env;
    env.serial = QStringLiteral("4837");
    ASSERT_TRUE(velomark::sim::writeArchive(data, content, env));
    env.scrambled = false;
    ASSERT_TRUE(velomark::sim::writeArchive(plain, content, env));
    const Reference ref(plain);
    ASSERT_EQ(ref.first, t0);
    // The last Id must exceed 2147483647, beyond the 32-bit signed range; Reference reads Ids with
    // sqlite3_column_int64.
    ASSERT_GT(ref.segs.back().id, qint64 { 2147483647 });
    // m is a minute in seconds; among the intervals, {t0 + 20m, t0 + 10m} has from after to, which
    // hasGroups treats as finding no group.
    const int m = 60;
    runMatrix(home, data, ref,
        { { ref.first, ref.last }, { t0 + 17 * m + 5, t0 + 24 * m }, { t0 + 3 * m, t0 + 3 * m + 30 },
            { ref.first, t0 + 14 * m + 59 }, { t0 + 26 * m + 1, ref.last }, { t0 + 20 * m, t0 + 10 * m },
            { t0 + 31 * m, t0 + 31 * m }, { t0 + 16 * m + 1, t0 + 16 * m + 20 }, { t0 + 15 * m, t0 + 16 * m + 1 },
            { t0 + 38 * m, ref.last }, { t0 + 1, t0 + 2 }, { t0 + 12 * m + 10, t0 + 33 * m + 59 } },
        { { 1, 2, 3, 4, 5, 6, 7, 8 }, { 6 }, { 1, 6 }, { 2, 3, 7 }, { 4, 8 }, { 5 }, { 4, 6, 8 }, { 3, 7 } },
        { "ru_RU" });
}

TEST(CsvExportMatrix, JournalFilesMatchAPlainReading)
{
    velomark::test::TempHome home;
    const velomark::test::LocaleGuard localeGuard { QString() }; // the runs below change it
    const QString data = home.file("demo.rjd");
    const QString plain = home.file("demo_plain.db");
    const velomark::sim::JournalContent content = velomark::sim::demoJournal(1000);
    ASSERT_TRUE(velomark::sim::writeJournal(data, content, {}));
    velomark::sim::Envelope env;
    env.scrambled = false;
    ASSERT_TRUE(velomark::sim::writeJournal(plain, content, env));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(plain).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    struct Row {
        journal_record r;
        QString message;
    };
    std::vector<Row> rows;
    sqlite3_stmt* st = nullptr;
    // j1 columns are read by position into journal_record; journal_event_text also takes the open
    // connection, so the database is closed only after every row.
    sqlite3_prepare_v2(db, "SELECT * FROM j1 ORDER BY Id", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        Row row;
        journal_record& r = row.r;
        r.id = sqlite3_column_int(st, 0), r.sec = sqlite3_column_int(st, 1), r.msec = sqlite3_column_int(st, 2);
        r.code = sqlite3_column_int(st, 3), r.p1 = sqlite3_column_int(st, 4), r.p2 = sqlite3_column_int(st, 5);
        r.p3 = sqlite3_column_int(st, 6), r.p4 = sqlite3_column_int(st, 7), r.rev = sqlite3_column_int(st, 8);
        ASSERT_TRUE(journal_event_text(db, r, row.message));
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    ASSERT_GT(rows.size(), 10u);
    // first and last are the seconds of the first and last rows in Id order.
    const int first = rows.front().r.sec, last = rows.back().r.sec;
    const std::pair<int, int> intervals[]
        = { { first, last }, { first + 10, last }, { first, first + 100 }, { first + 5, first + 50 } };
    int run = 0;
    for (const char* locale : { "ru_RU", "C" }) {
        for (const auto& [from, to] : intervals) {
            const int format = run++ % 5;
            QString text;
            QTextStream ts(&text);
            velomark::cli::Io io { ts, ts, false };
            const int rc = velomark::cli::cliMain(
                { QStringLiteral("--home"), home.path(), QStringLiteral("--locale"), QString::fromLatin1(locale),
                    QStringLiteral("export"), data, QStringLiteral("--journal"), QStringLiteral("--from"),
                    QString::number(from), QStringLiteral("--to"), QString::number(to), QStringLiteral("--format"),
                    QString::number(format) },
                io);
            SCOPED_TRACE(QStringLiteral("%1 %2..%3 format %4")
                             .arg(QString::fromLatin1(locale))
                             .arg(from)
                             .arg(to)
                             .arg(format)
                             .toStdString());
            ASSERT_EQ(rc, 0) << text.toStdString();
            QStringList lines;
            // Line numbers restart at 1 for each export and count only records within [from, to],
            // compared in whole seconds.
            int n = 1;
            for (const Row& row : rows)
                if (row.r.sec >= from && row.r.sec <= to)
                    lines << QString::number(n++) + QLatin1Char(';') + lineTime(row.r.sec, row.r.msec, format)
                            + QLatin1Char(';') + row.message;
            // Each run is read back from demo.csv, named after demo.rjd.
            EXPECT_EQ(velomark::test::readFile(home.file("Export_to_csv/demo.csv")).toStdString(),
                crlfLines(lines).toStdString());
        }
    }
}
