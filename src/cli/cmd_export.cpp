// velomark-cli export: a data file's journal or archive data into CSV files, through

// the same export object and worker the export dialogs run.
#include "cli/cli.h"
#include "cli/interrupt_guard.h"
#include "cli/progress.h"
#include "cli/time_options.h"

#include "datafile/data_file_info.h"
#include "export/export_objects.h"
#include "foundation/measurement.h"

#include <QFileInfo>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using velomark::cli::Io;

// Unset means no kind was named; openObject then settles it by trying the file as an archive
// first.
enum class Mode { Unset, Journal, Channels, Groups };

// hasFrom and hasTo record whether a bound was given, because a zero bound is itself a usable
// value.
struct Options {
    QString file;
    Mode mode = Mode::Unset;
    bool hasFrom = false, hasTo = false;
    qint64 from = 0, to = 0;
    bool hasSelect = false;
    QList<int> select;
    int format = DATE_TIME;
    velomark::CsvEncoding encoding = velomark::CsvEncoding::Cp1251;
};

// Fails on text that is not a whole number and on a value outside lo..hi inclusive; value is
// overwritten either way.
bool parseInt(const QString& text, qint64& value, qint64 lo, qint64 hi)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= lo && value <= hi;
}

// Parses the arguments; an error text when they are wrong.
QString parseOptions(const QStringList& args, Options& o)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Takes the next argument as the option's value by advancing i, so the loop skips it;
        // false when the option is the last argument.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args.at(++i);
            return true;
        };
        QString v;
        qint64 n = 0;
        if (a == QLatin1String("--journal")) {
            o.mode = Mode::Journal;
        } else if (a == QLatin1String("--channels")) {
            o.mode = Mode::Channels;
        } else if (a == QLatin1String("--groups")) {
            o.mode = Mode::Groups;
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            if (!value(v))
                return velomark::cli::missingTimeError(a);
            Tarch_time t;
            QString error;
            if (!velomark::cli::takeTime(a, v, t, error))
                return error;
            (a == QLatin1String("--from") ? o.from : o.to) = t.sec_t; // the export works in whole seconds
            (a == QLatin1String("--from") ? o.hasFrom : o.hasTo) = true;
        } else if (a == QLatin1String("--select")) {
            if (!value(v))
                return QStringLiteral("--select needs channel numbers such as 1,3,5");
            o.hasSelect = true;
            // Empty items are skipped and items are trimmed, so '1,, 3' gives 1 and 3; '0' or
            // '256' fails the 1..255 range.
            for (const QString& item : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (!parseInt(item.trimmed(), n, 1, 255))
                    return QStringLiteral("--select: '") + item + QStringLiteral("' is not a channel number");
                o.select.append(static_cast<int>(n));
            }
        } else if (a == QLatin1String("--format")) {
            if (!value(v) || !parseInt(v, n, 0, 4))
                return QStringLiteral("--format needs 0..4");
            o.format = static_cast<int>(n);
        } else if (a == QLatin1String("--encoding")) {
            if (!value(v))
                return QStringLiteral("--encoding needs cp1251 or utf-8");
            const QString e = v.toLower();
            if (e == QLatin1String("utf-8") || e == QLatin1String("utf8"))
                o.encoding = velomark::CsvEncoding::Utf8Bom;
            else if (e == QLatin1String("cp1251") || e == QLatin1String("windows-1251") || e == QLatin1String("1251"))
                o.encoding = velomark::CsvEncoding::Cp1251;
            else
                return QStringLiteral("--encoding: '") + v + QStringLiteral("' is neither cp1251 nor utf-8");
        } else if (a.startsWith(QLatin1String("--"))) {
            // An unknown double-dash word is rejected here so it is never taken as the file name.
            return QStringLiteral("unknown option ") + a;
        } else if (o.file.isEmpty()) {
            // The first plain word is the data file; a second one is an error.
            o.file = a;
        } else {
            return QStringLiteral("one data file at a time");
        }
    }
    if (o.file.isEmpty())
        return QStringLiteral("no data file given");
    // This only catches an explicit --journal; a journal that openObject finds on its own is
    // checked again in runExport.
    if (o.mode == Mode::Journal && o.hasSelect)
        return QStringLiteral("--select is for archives");
    return {};
}

// The user's channels in the file's channel order; an error text when one is missing.
QString chooseChannels(const Options& o, TDB_Archive_exp& obj)
{
    const Texp_channels& all = obj.defChannels();
    // Without --select the object keeps its own default channels.
    if (!o.hasSelect)
        return {};
    // Removing each channel from the set as it is found leaves only the numbers the file lacks and
    // ignores repeats. Example: file channels 2,5,7 with --select 7,2 gives 2,7 in file order,
    // while --select 2,9 reports channel 9.
    QSet<int> wanted(o.select.begin(), o.select.end());
    Texp_channels chosen {};
    // Bounded by kMaxChannels as well as the count, so a count larger than the array never indexes
    // past it.
    for (int i = 0; i < all.channels_count && i < velomark::kMaxChannels; ++i) {
        const int ch = all.ch_id[static_cast<std::size_t>(i)];
        if (wanted.remove(ch))
            chosen.ch_id[static_cast<std::size_t>(chosen.channels_count++)] = static_cast<std::uint8_t>(ch);
    }
    if (!wanted.isEmpty())
        return QStringLiteral("channel ") + QString::number(*wanted.begin()) + QStringLiteral(" is not in the file");
    if (chosen.channels_count == 0)
        return QStringLiteral("no channel selected");
    // The object is changed only when every selected channel was found.
    obj.User_Channels() = chosen;
    return {};
}

// mode is in and out: Unset on entry comes back as Channels or Journal, depending on which object
// opened.
std::unique_ptr<TDB_export> openObject(const Options& o, Mode& mode)
{
    std::unique_ptr<TDB_export> obj;
    if (mode != Mode::Journal) {
        obj = std::make_unique<TDB_Archive_exp>(o.file);
        obj->setRestoreAsFound(true);
        // The archive object is kept when it opened, when a mode was named, or when the failure is
        // anything but the wrong-kind error. Only an unnamed journal falls through to the journal
        // attempt, so a broken archive reports its own error.
        if (obj->Open_db() || mode != Mode::Unset || obj->errCode() != DB_ERR_WRONG_KIND) {
            if (mode == Mode::Unset)
                mode = Mode::Channels;
            return obj;
        }
        obj.reset(); // not an archive: a journal given without --journal
    }
    mode = Mode::Journal;
    obj = std::make_unique<TDB_Journal_exp>(o.file);
    obj->setRestoreAsFound(true); // a command-line tool leaves its input as it found it
    // The result is not checked here; runExport tests isDB_open and reports the reason.
    obj->Open_db();
    return obj;
}

// Runs the worker until it ends; a SIGINT requests the stop. True when interrupted.
bool runWorker(TDB_export& obj, Io& io, qint64 fileBytes)
{
    // The file size is passed to the progress line along with the terminal flag.
    velomark::cli::ProgressLine progress(io.err, io.errIsTerminal, fileBytes);
    velomark::cli::InterruptGuard guard;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // The callback runs on the worker's thread; done is set under the mutex so the wait below
    // cannot miss the notification.
    obj.setOnThreadDone([&](TDB_export*) {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    });
    obj.Start_exp_thread();
    bool interrupted = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waking every 10 ms lets the loop check for SIGINT and refresh the progress while the
            // worker runs.
            if (cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; }))
                break;
        }
        // StopExport is sent only once; later SIGINTs just keep the loop waiting for the worker to
        // end.
        if (velomark::cli::interruptRequested() && !interrupted) {
            interrupted = true;
            obj.StopExport();
        }
        progress.show(obj.Exp_progress());
    }
    obj.WaitExport();
    // The callback captures this function's locals by reference, so it is removed before they go
    // out of scope.
    obj.setOnThreadDone({});
    // 100 is shown only for an export that finished and did not fail; a stopped one keeps its last
    // percentage.
    if (!interrupted && !obj.exportFailed())
        progress.show(100);
    progress.finish();
    // A SIGINT that arrives after the worker ended still counts as an interruption.
    return interrupted || velomark::cli::interruptRequested();
}

int runExport(const QStringList& args, Io& io)
{
    Options o;
    const QString usage = parseOptions(args, o);
    if (!usage.isEmpty()) {
        io.err << "velomark-cli export: " << usage << '\n';
        return 2;
    }
    // Exit statuses: 2 for bad arguments or a selection the file cannot meet, 1 for a missing
    // file, an open failure or a failed export, 130 for an interrupt.
    if (!QFileInfo(o.file).isFile()) {
        io.err << "velomark-cli export: " << o.file << ": no such file\n";
        return 1;
    }
    Mode mode = o.mode;
    std::unique_ptr<TDB_export> obj = openObject(o, mode);
    // expected follows the mode that openObject settled on, so the message names the kind that was
    // tried last.
    if (!obj->isDB_open()) {
        const TDBType expected = mode == Mode::Journal ? T_JOURNAL_DB : T_ARCHIVE_DB;
        io.err << "velomark-cli export: " << o.file << ": "
               << velomark::db::openFailureReason(obj->errCode(), obj->envelope(), expected, obj->DB_type(),
                      velomark::db::OpenFailureWording::Export)
               << '\n';
        return 1;
    }
    if (mode == Mode::Journal && o.hasSelect) {
        io.err << "velomark-cli export: --select is for archives\n";
        return 2;
    }
    if (mode != Mode::Journal) {
        const QString problem = chooseChannels(o, static_cast<TDB_Archive_exp&>(*obj));
        if (!problem.isEmpty()) {
            io.err << "velomark-cli export: " << problem << '\n';
            return 2;
        }
    }
    // An unset bound falls back to the file's own interval; given bounds are narrowed to 32 bits
    // for TTime_Interval.
    const TTime_Interval own = obj->Time_Interval();
    obj->Set_User_Interval(TTime_Interval { o.hasFrom ? static_cast<std::int32_t>(o.from) : own.time_from,
        o.hasTo ? static_cast<std::int32_t>(o.to) : own.time_to });
    obj->setgCsvTimeFormat(static_cast<TCsvDateFormat>(o.format));
    obj->setCsvEncoding(o.encoding);
    obj->setgExportType(mode == Mode::Journal ? ET_CSV_JOURNAL : mode == Mode::Groups ? ET_CSV_GROUP : ET_CSV_CHANNEL);
    const bool interrupted = runWorker(*obj, io, QFileInfo(o.file).size());
    // Files written so far are listed even after an interrupt or a failure, one path per line on
    // standard output.
    for (const QString& f : obj->writtenFiles())
        io.out << f << '\n';
    io.out.flush();
    if (interrupted) {
        io.err << "velomark-cli export: stopped; the file in progress was left incomplete\n";
        return 130;
    }
    // An export type that ended as ET_OFF is reported as a failure too.
    if (obj->exportFailed() || obj->gExportType() == ET_OFF) {
        io.err << "velomark-cli export: the export failed (see the log for details)\n";
        return 1;
    }
    return 0;
}

} // namespace

VELOMARK_CLI_COMMAND({ QStringLiteral("export"),
    QStringLiteral("export FILE [--journal|--channels|--groups] [--from TIME] [--to TIME] "
                   "[--select 1,3,5] [--format 0..4] [--encoding cp1251|utf-8] [--locale NAME]"),
    QStringLiteral("write a data file's journal or archive data as CSV files"), runExport });
