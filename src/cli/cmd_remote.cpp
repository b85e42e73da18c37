// velomark-cli download: a recorder's archive or journal over the service protocol, on
// TCP or a serial line, through the source owner and the download steps the desktop
// program uses.

#include "cli/cli.h"
#include "cli/interrupt_guard.h"
#include "cli/owner_session.h"
#include "cli/progress.h"
#include "cli/time_options.h"

#include "transfer/remote_download.h"
#include "transfer/temp_files.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using velomark::cli::Io;

// TCP time-outs in milliseconds shared by the remote commands; they are handed to
// OwnerSession::setTcpTimeouts before any recorder is added.
struct Common {
    int connectMs = 1000;
    int readMs = 10000;
};

// Takes the options every remote command shares; false with `error` on a bad one.
bool commonOption(const QStringList& args, int& i, Common& c, QString& error, bool& taken)
{
    // `taken` starts true so that each matched option can return directly. It is set to false only
    // when no shared option matched, which tells the caller to parse the argument itself.
    taken = true;
    const QString& a = args.at(i);
    // Consumes the next argument. The comma expression stores the number in `target` before `ok`
    // is checked, so a rejected value is still written. Rejected: a missing value, a non-number,
    // or less than 1; for example "--read-timeout 0" fails.
    auto ms = [&](int& target) {
        bool ok = false;
        if (i + 1 >= args.size() || (target = args.at(++i).toInt(&ok), !ok) || target < 1) {
            error = a + QStringLiteral(" needs milliseconds");
            return false;
        }
        return true;
    };
    if (a == QLatin1String("--connect-timeout"))
        return ms(c.connectMs);
    if (a == QLatin1String("--read-timeout"))
        return ms(c.readMs);
    taken = false;
    return true;
}

// Splits off the recorder specs, parses the remaining options into a DownloadRequest and checks
// their combinations. It then registers every recorder with one owner session and downloads from
// the chosen one. Returns 2 on usage errors, 1 on failure, 130 on cancel or interrupt, and 0 on
// success.
int runDownload(const QStringList& argsGiven, Io& io)
{
    // the recorders, in the order given: HOST[:PORT] or --serial COM<n>|PATH --address A
    // [--baud 1..7], each as often as needed; --device N picks the one to download
    std::vector<velomark::cli::RecorderSpec> recorders;
    // Receives every argument that takeRecorders did not take as part of a recorder spec, in
    // order.
    QStringList args;
    {
        QString error;
        if (!velomark::cli::takeRecorders(argsGiven, recorders, args, error)) {
            io.err << "velomark-cli download: " << error << '\n';
            return 2;
        }
    }
    int deviceNumber = 0; // 0: the one recorder given
    Common c;
    velomark::remote::DownloadRequest r;
    // Flags used only by the combination checks after the loop.
    bool archive = false, journal = false, channels = false, groups = false;
    for (int i = 0; i < args.size(); ++i) {
        QString error;
        bool taken = false;
        if (!commonOption(args, i, c, error, taken)) {
            io.err << "velomark-cli download: " << error << '\n';
            return 2;
        }
        if (taken)
            continue;
        const QString& a = args.at(i);
        // Consumes the next argument as an integer within the inclusive bounds. It is false when
        // the value is missing, not a number, or out of range; for example "--range 33" fails and
        // "--range 32" passes.
        auto value = [&](qint64 lo, qint64 hi, qint64& out) {
            bool ok = false;
            if (i + 1 >= args.size())
                return false;
            out = args.at(++i).toLongLong(&ok);
            return ok && out >= lo && out <= hi;
        };
        qint64 n = 0;
        bool ok = true;
        if (a == QLatin1String("--archive"))
            archive = true;
        else if (a == QLatin1String("--device"))
            ok = value(1, 1000, n) && (deviceNumber = static_cast<int>(n), true);
        else if (a == QLatin1String("--journal"))
            journal = true;
        else if (a == QLatin1String("--csv"))
            r.csv = true;
        else if (a == QLatin1String("--channels"))
            channels = true;
        else if (a == QLatin1String("--groups"))
            groups = true;
        else if (a == QLatin1String("--range"))
            ok = value(1, 32, n) && (r.range = static_cast<int>(n), true);
        else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            // Starts with the missing-time message; takeTime may replace it with its own parse
            // error.
            QString error = velomark::cli::missingTimeError(a);
            Tarch_time t;
            if (i + 1 >= args.size() || !velomark::cli::takeTime(a, args.at(++i), t, error)) {
                io.err << "velomark-cli download: " << error << '\n';
                return 2;
            }
            (a == QLatin1String("--from") ? r.from : r.to) = t.sec_t; // the recorder's interval is in whole seconds
        } else if (a == QLatin1String("--format"))
            ok = value(0, 4, n) && (r.format = static_cast<TCsvDateFormat>(n), true);
        else if (a == QLatin1String("--wait"))
            ok = value(1, 86400, n) && (r.waitSeconds = static_cast<int>(n), true);
        else if (a == QLatin1String("--max-inflate"))
            ok = value(1, qint64(1) << 50, n) && (r.inflateBound = n, true);
        else if (a == QLatin1String("--encoding") && i + 1 < args.size()) {
            const QString e = args.at(++i).toLower();
            if (e == QLatin1String("utf-8") || e == QLatin1String("utf8"))
                r.encoding = velomark::CsvEncoding::Utf8Bom;
            else if (e == QLatin1String("cp1251") || e == QLatin1String("windows-1251"))
                r.encoding = velomark::CsvEncoding::Cp1251;
            else
                ok = false;
        } else if (a == QLatin1String("--select") && i + 1 < args.size()) {
            // Empty items are skipped, so "1,,3" gives two channels. Each item must be 1..48, and
            // a repeated --select appends to the same list, so 48 is the limit across all of them.
            for (const QString& item : args.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const int ch = item.trimmed().toInt(&ok);
                if (!ok || ch < 1 || ch > 48 || r.channels.channels_count >= 48) {
                    ok = false;
                    break;
                }
                r.channels.ch_id[static_cast<std::size_t>(r.channels.channels_count++)] = static_cast<std::uint8_t>(ch);
            }
        } else
            ok = false;
        // The message names the option, not its value, including when the option itself is
        // unknown.
        if (!ok) {
            io.err << "velomark-cli download: bad or unexpected argument " << a << '\n';
            return 2;
        }
    }
    // The checks run in this order and only the first failing one is reported. For example, two
    // recorders without --device give "2 recorders given: choose one with --device N", even when
    // --archive is also missing.
    QString usage;
    if (recorders.empty())
        usage = QStringLiteral("HOST[:PORT] or --serial missing");
    else if (recorders.size() > 1 && deviceNumber == 0)
        usage = QStringLiteral("%1 recorders given: choose one with --device N").arg(recorders.size());
    else if (deviceNumber > int(recorders.size()))
        usage = QStringLiteral("--device %1: only %2 recorders given").arg(deviceNumber).arg(recorders.size());
    else if (archive == journal)
        usage = QStringLiteral("choose --archive or --journal");
    else if (journal && (r.channels.channels_count > 0 || channels || groups))
        usage = QStringLiteral("--select, --channels and --groups are for archives");
    else if ((channels || groups || r.format != DATE_TIME || r.encoding != velomark::CsvEncoding::Cp1251) && archive
        && !r.csv)
        usage = QStringLiteral("--channels, --groups, --format and --encoding need --csv");
    else if (channels && groups)
        usage = QStringLiteral("--channels or --groups, not both");
    // Every usage error ends with 2 before any file is touched or any connection made.
    if (!usage.isEmpty()) {
        io.err << "velomark-cli download: " << usage << '\n';
        return 2;
    }
    // The CSV type defaults to per-channel whenever --groups is absent, even without --csv.
    r.journal = journal;
    r.csvType = groups ? ET_CSV_GROUP : ET_CSV_CHANNEL;

    // temporary files that no running download holds are left from one that was killed
    velomark::transfer::removeUnheldTempFiles();

    // through the source owner, as the connection dialog and the remote export dialogs do:
    // every recorder given is registered, numbered 1, 2, … in the order given
    velomark::cli::InterruptGuard guard;
    // The guard is declared before the session, so it is destroyed after it: Ctrl+C stays a flag
    // while the session's sources stop.
    velomark::cli::OwnerSession session;
    // Set before the loop, so the connection tests already use these time-outs.
    session.setTcpTimeouts(c.connectMs, c.readMs);
    std::int16_t device = 0;
    // The recorder whose position equals --device, or the first when it is 0, gives the download
    // id. For example, "--device 2" with three recorders takes the id of the second one
    // registered.
    for (std::size_t k = 0; k < recorders.size(); ++k) {
        QString serial;
        QString error;
        session.owner().StopReadingData(); // the recorders already in leave the test its turn
        // Each recorder is added with a 1000 ms period and a 30 s answer wait; an id of 0 means
        // the add failed.
        const std::int16_t id = session.add(recorders[k], 1000, 30, serial, error);
        if (id == 0) {
            io.err << "error: " << error << '\n';
            // A failure caused by Ctrl+C during the test exits with 130 rather than 1.
            return velomark::cli::interruptRequested() ? 130 : 1;
        }
        if (int(k) + 1 == std::max(deviceNumber, 1))
            device = id;
    }
    // io.errIsTerminal comes from isatty on standard error in main; it decides whether a progress
    // line is drawn.
    velomark::cli::ProgressLine progress(io.err, io.errIsTerminal);
    auto shown = [&](int p, const QString& caption) { progress.show(p, caption); };
    // The cancel predicate reads the interrupt flag, so Ctrl+C during the transfer reaches the
    // download through it.
    const velomark::remote::DownloadResult result = velomark::remote::runOwnerDownload(
        session.owner(), device, r, shown, [] { return velomark::cli::interruptRequested(); });
    progress.finish();
    // The files written are printed even when the download was then cancelled or failed.
    for (const QString& f : result.written)
        io.out << f << '\n';
    io.out.flush();
    // A cancel is checked before `ok`, so it is reported with 130 and not as a plain failure.
    if (result.cancelled) {
        io.err << "error: cancelled; the transfer was stopped and its temporary files deleted\n";
        return 130;
    }
    if (!result.ok) {
        io.err << "error: " << result.error << '\n';
        return 1;
    }
    return 0;
}

} // namespace

// The usage line is what the command help shows; the text after "--help" comes from
// help_texts.cpp.
VELOMARK_CLI_COMMAND({ QStringLiteral("download"),
    QStringLiteral("download (HOST[:PORT] | --serial COM<n>|PATH --address A [--baud 1..7])... [--device N] "
                   "(--archive [--range N] | --journal) [--from TIME] [--to TIME] "
                   "[--select 1,2,…] [--csv [--channels|--groups] [--format 0..4] [--encoding …]] [--wait SEC]"),
    QStringLiteral("download a recorder's archive or journal (stored .rad or CSV); with several recorders "
                   "--device N picks the N-th"),
    runDownload });
