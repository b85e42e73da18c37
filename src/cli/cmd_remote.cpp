// velomark-cli download: a recorder's archive or journal over the service protocol, on
// TCP or a serial line, through the source owner and the download steps the desktop
// program uses.

#include "cli/cli.h"
#include "cli/interrupt_guard.h"
#include "cli/owner_session.h"

#include "transfer/remote_download.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using velomark::cli::Io;

constexpr quint16 kDefaultPort = 502;

// "HOST", "HOST:PORT"; false when the port is not a number 1..65535.
bool parseAddress(const QString& text, QString& host, quint16& port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    host = colon < 0 ? text : text.left(colon);
    port = kDefaultPort;
    if (colon >= 0) {
        bool ok = false;
        const uint p = text.mid(colon + 1).toUInt(&ok);
        if (!ok || p < 1 || p > 65535)
            return false;
        port = static_cast<quint16>(p);
    }
    return !host.isEmpty();
}

struct Common {
    QString address;
    int connectMs = 1000;
    int readMs = 10000;
};

// Takes the options every remote command shares; false with `error` on a bad one.
bool commonOption(const QStringList& args, int& i, Common& c, QString& error, bool& taken)
{
    taken = true;
    const QString& a = args.at(i);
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
    if (!a.startsWith(QLatin1String("--")) && c.address.isEmpty()) {
        c.address = a;
        return true;
    }
    taken = false;
    return true;
}

void drawProgress(Io& io, int percent, const QString& caption)
{
    const int width = 40;
    const int p = std::clamp(percent, 0, 100);
    const int filled = p * width / 100;
    io.err << '\r' << '[' << QString(filled, QLatin1Char('#')) << QString(width - filled, QLatin1Char(' ')) << "] "
           << QString::number(p).rightJustified(3) << "% " << caption.leftJustified(22);
    io.err.flush();
}

int runDownload(const QStringList& argsGiven, Io& io)
{
    // a recorder on a serial line: --serial COM<n>|PATH --address A [--baud 1..7]
    std::vector<velomark::cli::RecorderSpec> serialRecorder;
    QStringList args = argsGiven;
    if (argsGiven.contains(QStringLiteral("--serial"))) {
        QString error;
        args.clear();
        if (!velomark::cli::takeRecorders(argsGiven, serialRecorder, args, error) || serialRecorder.size() != 1
            || !serialRecorder.front().serial) {
            io.err << "velomark-cli download: " << (error.isEmpty() ? QStringLiteral("one recorder at a time") : error)
                   << '\n';
            return 2;
        }
    }
    Common c;
    velomark::remote::DownloadRequest r;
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
        else if (a == QLatin1String("--from"))
            ok = value(INT32_MIN, INT32_MAX, n) && (r.from = static_cast<std::int32_t>(n), true);
        else if (a == QLatin1String("--to"))
            ok = value(INT32_MIN, INT32_MAX, n) && (r.to = static_cast<std::int32_t>(n), true);
        else if (a == QLatin1String("--format"))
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
        if (!ok) {
            io.err << "velomark-cli download: bad or unexpected argument " << a << '\n';
            return 2;
        }
    }
    QString usage;
    if (c.address.isEmpty() && serialRecorder.empty())
        usage = QStringLiteral("HOST[:PORT] or --serial missing");
    else if (archive == journal)
        usage = QStringLiteral("choose --archive or --journal");
    else if (journal && (r.channels.channels_count > 0 || channels || groups))
        usage = QStringLiteral("--select, --channels and --groups are for archives");
    else if ((channels || groups || r.format != DATE_TIME || r.encoding != velomark::CsvEncoding::Cp1251) && archive
        && !r.csv)
        usage = QStringLiteral("--channels, --groups, --format and --encoding need --csv");
    else if (channels && groups)
        usage = QStringLiteral("--channels or --groups, not both");
    if (!usage.isEmpty()) {
        io.err << "velomark-cli download: " << usage << '\n';
        return 2;
    }
    r.journal = journal;
    r.csvType = groups ? ET_CSV_GROUP : ET_CSV_CHANNEL;

    velomark::cli::RecorderSpec recorder;
    if (!serialRecorder.empty()) {
        recorder = serialRecorder.front();
    } else if (!parseAddress(c.address, recorder.host, recorder.port)) {
        io.err << "velomark-cli download: '" << c.address << "' is not HOST or HOST:PORT\n";
        return 1;
    }

    // through the source owner, as the connection dialog and the remote export dialogs do
    velomark::cli::InterruptGuard guard;
    velomark::cli::OwnerSession session;
    session.setTcpTimeouts(c.connectMs, c.readMs);
    QString serial;
    QString error;
    const std::int16_t device = session.add(recorder, 1000, 30, serial, error);
    if (device == 0) {
        io.err << "error: " << error << '\n';
        return velomark::cli::interruptRequested() ? 130 : 1;
    }
    bool drawn = false;
    auto shown = [&](int p, const QString& caption) {
        if (io.errIsTerminal) {
            drawProgress(io, p, caption);
            drawn = true;
        }
    };
    const velomark::remote::DownloadResult result = velomark::remote::runOwnerDownload(
        session.owner(), device, r, shown, [] { return velomark::cli::interruptRequested(); });
    if (drawn) {
        io.err << '\n';
        io.err.flush();
    }
    for (const QString& f : result.written)
        io.out << f << '\n';
    io.out.flush();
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

VELOMARK_CLI_COMMAND({ QStringLiteral("download"),
    QStringLiteral("download HOST[:PORT]|--serial COM<n>|PATH --address A [--baud 1..7] (--archive [--range N] | "
                   "--journal) [--from SEC] [--to SEC] "
                   "[--select 1,2,…] [--csv [--channels|--groups] [--format 0..4] [--encoding …]]"),
    QStringLiteral("download a recorder's archive or journal (stored .rad or CSV)"), runDownload });
