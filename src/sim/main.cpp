// velomark-sim: recorder simulator and data-file writer for tests and demos.
#include "datafile/data_file_info.h"
#include "foundation/home.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <unistd.h>

namespace {

// 2026-03-15 00:00:00 on the recorder's clock.
constexpr std::int32_t kDemoStart = 1773532800;

// Every option is accepted by both make commands. channels, hours and period feed only the plain
// archive, minutes only the mixed one, and firstId both.
struct Options {
    QString out;
    QString serial = QStringLiteral("1234");
    int channels = 8;
    double hours = 24.0;
    int period = 1000;
    std::int32_t start = kDemoStart;
    bool plain = false;
    bool noTrailer = false;
    bool mixed = false;
    int minutes = 40;
    qint64 firstId = 1;
};

// The first argument without "--" becomes the output path; a second such argument, or a stray "--"
// word, is an error.
bool parseOptions(const QStringList& args, Options& o, QString& error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // The lambda uses up the next argument by advancing i, so the loop skips it, and it sets
        // its own error message when no argument is left.
        auto value = [&](QString& v) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            v = args.at(++i);
            return true;
        };
        QString v;
        bool ok = true;
        if (a == QLatin1String("--serial")) {
            if (!value(o.serial))
                return false;
        } else if (a == QLatin1String("--channels")) {
            // The comma expression stores the parsed value, then tests toInt's ok, then the range;
            // any failure leaves ok false. A failure inside value has already set a message, which
            // the generic one below does not replace.
            ok = value(v) && (o.channels = v.toInt(&ok), ok) && o.channels >= 1 && o.channels <= velomark::kMaxChannels;
        } else if (a == QLatin1String("--hours")) {
            ok = value(v) && (o.hours = v.toDouble(&ok), ok) && o.hours > 0;
        } else if (a == QLatin1String("--period")) {
            ok = value(v) && (o.period = v.toInt(&ok), ok) && o.period >= 100 && o.period <= 300000;
        } else if (a == QLatin1String("--start")) {
            ok = value(v) && (o.start = v.toInt(&ok), ok);
        } else if (a == QLatin1String("--first-id")) {
            ok = value(v) && (o.firstId = v.toLongLong(&ok), ok) && o.firstId >= 1;
        } else if (a == QLatin1String("--mixed")) {
            o.mixed = true;
        } else if (a == QLatin1String("--minutes")) {
            ok = value(v) && (o.minutes = v.toInt(&ok), ok) && o.minutes >= 30 && o.minutes <= 600;
        } else if (a == QLatin1String("--plain")) {
            o.plain = true;
        } else if (a == QLatin1String("--no-trailer")) {
            o.noTrailer = true;
        } else if (!a.startsWith(QLatin1String("--")) && o.out.isEmpty()) {
            o.out = a;
        } else {
            error = QStringLiteral("unexpected argument '") + a + QLatin1Char('\'');
            return false;
        }
        if (!ok) {
            if (error.isEmpty())
                error = QStringLiteral("bad value for ") + a;
            return false;
        }
    }
    // A missing output path is reported only after every argument has parsed.
    if (o.out.isEmpty())
        error = QStringLiteral("OUT file missing");
    return error.isEmpty();
}

velomark::sim::Envelope envelopeOf(const Options& o)
{
    // Fields in order are trailer, serial and scrambled; both flags default to on and are switched
    // off by the options.
    return { !o.noTrailer, o.serial, !o.plain };
}

// The flag is volatile sig_atomic_t so that the handler's write is seen by the polling loop in
// runServe.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int)
{
    g_stop = 1;
}

// On failure this returns an empty array and sets error; callers test error, because a readable
// file may also be empty.
QByteArray readAll(const QString& path, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": cannot be read");
        return {};
    }
    return f.readAll();
}

// The interval of a data file given to serve (0, 0 when it has none).
void intervalOf(const QString& path, TDBType kind, std::int32_t& from, std::int32_t& to)
{
    velomark::db::DataFileInfo info;
    if (velomark::db::inspectDataFile(path, kind, info)) {
        from = info.from;
        to = info.to;
    }
}

// velomark-sim serve: the recorder side of the service protocol on a TCP port.
int runServe(const QStringList& args, QTextStream& out, QTextStream& err)
{
    velomark::sim::ServiceConfig c;
    c.port = 5020;
    QString archiveFile, journalFile, error;
    bool pty = false;
    int channels = 8;
    double hours = 2.0;
    int period = 1000;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        QString v;
        auto value = [&]() {
            if (i + 1 >= args.size())
                return false;
            v = args.at(++i);
            return true;
        };
        // The value is parsed and range-checked as qint64 and only then cast to the target's type.
        // Example: "--port 70000" is rejected before any narrowing.
        auto number = [&](auto& target, qint64 lo, qint64 hi) {
            bool ok = false;
            if (!value())
                return false;
            const qint64 n = v.toLongLong(&ok);
            if (!ok || n < lo || n > hi)
                return false;
            target = static_cast<std::remove_reference_t<decltype(target)>>(n);
            return true;
        };
        velomark::sim::ServiceFaults& f = c.faults;
        bool ok = true;
        // "--serial" alone, or followed by another option, selects serial-line mode; followed by a
        // value, it sets the served serial.
        if (a == QLatin1String("--host"))
            ok = value() && !(c.host = v).isEmpty();
        else if (a == QLatin1String("--port"))
            ok = number(c.port, 0, 65535);
        else if (a == QLatin1String("--pty")
            || (a == QLatin1String("--serial")
                && (i + 1 >= args.size() || args.at(i + 1).startsWith(QLatin1String("--")))))
            pty = true; // the recorder on a serial line: "--serial" alone, or "--pty"
        else if (a == QLatin1String("--serial"))
            ok = value() && !(c.serial = v).isEmpty();
        else if (a == QLatin1String("--archive-file"))
            ok = value() && !(archiveFile = v).isEmpty();
        else if (a == QLatin1String("--journal-file"))
            ok = value() && !(journalFile = v).isEmpty();
        else if (a == QLatin1String("--channels"))
            ok = number(channels, 1, 48);
        else if (a == QLatin1String("--hours")) {
            // This uses the same comma-expression pattern as parseOptions; any positive hours
            // value is accepted.
            ok = value() && (hours = v.toDouble(&ok), ok) && hours > 0;
        } else if (a == QLatin1String("--period"))
            ok = number(period, 100, 300000);
        else if (a == QLatin1String("--not-ready"))
            ok = number(c.notReadyReplies, 0, 1000);
        else if (a == QLatin1String("--drop-after"))
            ok = number(f.dropAfterPackages, 1, 1 << 30);
        else if (a == QLatin1String("--wrong-every"))
            ok = number(f.wrongNumberEvery, 1, 1 << 30);
        else if (a == QLatin1String("--garbage"))
            ok = number(f.garbageBytes, 1, 4096);
        else if (a == QLatin1String("--bad-length-every"))
            ok = number(f.badLengthEvery, 1, 1 << 30);
        else if (a == QLatin1String("--pieces"))
            ok = number(f.pieceBytes, 1, 65536);
        else if (a == QLatin1String("--stall"))
            ok = number(f.stallMs, 1, 600000);
        else if (a == QLatin1String("--stall-at"))
            ok = number(f.stallAtPackage, 0, 1 << 30);
        else if (a == QLatin1String("--process"))
            c.process = true;
        else if (a == QLatin1String("--refuse"))
            f.refuse = true;
        else if (a == QLatin1String("--never-ready"))
            f.neverReady = true;
        else if (a == QLatin1String("--bomb"))
            ok = number(f.bombBytes, 1, qint64(1) << 40);
        else if (a == QLatin1String("--fault")) {
            // --fault huge-inflate=N: the file followed by N zero bytes
            const QString prefix = QStringLiteral("huge-inflate=");
            // Only the huge-inflate= form is accepted; the count after the prefix must lie between
            // 1 and 2^40.
            ok = value() && v.startsWith(prefix);
            if (ok)
                f.trailingZeros = v.mid(prefix.size()).toLongLong(&ok);
            ok = ok && f.trailingZeros >= 1 && f.trailingZeros <= (qint64(1) << 40);
        } else {
            err << "velomark-sim serve: unexpected argument '" << a << "'\n";
            return 2;
        }
        if (!ok) {
            err << "velomark-sim serve: bad value for " << a << '\n';
            return 2;
        }
    }
    // Generated files live in a temporary directory removed when runServe returns. They carry the
    // trailer, are scrambled and use the served serial, so their envelope matches what the service
    // reports.
    QTemporaryDir scratch;
    if (archiveFile.isEmpty()) {
        archiveFile = scratch.filePath(QStringLiteral("served.rad"));
        if (!velomark::sim::writeDemoArchive(
                archiveFile, { true, c.serial, true }, channels, hours, period, kDemoStart, &error)) {
            err << "velomark-sim serve: " << error << '\n';
            return 1;
        }
    }
    if (journalFile.isEmpty()) {
        journalFile = scratch.filePath(QStringLiteral("served.rjd"));
        if (!velomark::sim::writeJournal(
                journalFile, velomark::sim::demoJournal(kDemoStart), { true, c.serial, true }, &error)) {
            err << "velomark-sim serve: " << error << '\n';
            return 1;
        }
    }
    // Both files are read before the shared error is checked; a second failure overwrites the
    // first message.
    c.archive = readAll(archiveFile, error);
    c.journal = readAll(journalFile, error);
    if (!error.isEmpty()) {
        err << "velomark-sim serve: " << error << '\n';
        return 1;
    }
    // The intervals stay at the config's prior values when inspection fails.
    intervalOf(archiveFile, T_ARCHIVE_DB, c.archiveFrom, c.archiveTo);
    intervalOf(journalFile, T_JOURNAL_DB, c.journalFrom, c.journalTo);
    if (pty)
        c.packagesPerReply = 8; // a serial line takes packages in batches of 8
    velomark::sim::ServiceSim sim(c);
    if (!(pty ? sim.startSerial(&error) : sim.start(&error))) {
        err << "velomark-sim serve: " << error << '\n';
        return 1;
    }
    // Callers read this first line to learn the endpoint; with --port 0, sim.port() reports the
    // port actually taken. The flush makes the line visible before the wait loop.
    if (pty)
        out << "PTY " << sim.ptyPath() << '\n';
    else
        out << "LISTEN " << c.host << ':' << sim.port() << '\n';
    out.flush();
    // The handlers are installed only after serving starts; the loop polls the flag every 50 ms
    // and then stops the simulator.
    struct sigaction sa { };
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    while (!g_stop)
        ::usleep(50000);
    sim.stop();
    return 0;
}

void printHelp(QTextStream& s)
{
    s << "Usage: velomark-sim [--home DIR] [--locale NAME] COMMAND [ARGS]\n"
         "Recorder simulator and data-file writer for tests and demos.\n\nCommands:\n"
         "  make-archive OUT [--serial S] [--channels N] [--hours H] [--period MS] [--start SEC]\n"
         "               [--first-id ID]\n"
         "  make-archive OUT --mixed [--minutes M] [--start SEC] [--first-id ID] [--serial S]\n"
         "      periods 50 ms .. 300000 ms on odd phases, pauses, revisions, open tails and a\n"
         "      channel (6) whose only segment is still open\n"
         "  make-journal OUT [--serial S] [--start SEC]\n"
         "Both also take --plain (not scrambled) and --no-trailer.\n"
         "  serve [--host H] [--port P] [--serial S] [--archive-file F] [--journal-file F]\n"
         "        [--channels N] [--hours H] [--period MS] [--not-ready N] [--process]\n"
         "        faults: [--drop-after N] [--wrong-every K] [--garbage N] [--bad-length-every K]\n"
         "        [--pieces N] [--stall MS [--stall-at PKG]] [--refuse] [--never-ready] [--bomb BYTES]\n"
         "        [--fault huge-inflate=BYTES]\n"
         "    the recorder side of the service protocol (default 127.0.0.1:5020; --port 0 picks a\n"
         "    free port); prints LISTEN HOST:PORT first and serves until SIGINT or SIGTERM.\n"
         "    --process serves the values of a running plant (slow temperatures, noisy pressures\n"
         "    and flows, a level, relays and inputs switching now and then) with their names,\n"
         "    units and scales instead of the test values.\n"
         "    With --serial alone (or --pty) it is the one recorder on a serial line instead: the\n"
         "    far end of a new pseudo-terminal, printed first as PTY PATH; packages in batches of 8.\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = velomark::applyCommonOptions(app.arguments().mid(1));
    // With no arguments, help goes to stderr with exit code 2; an explicit --help goes to stdout
    // with 0.
    if (args.isEmpty() || args.first() == QLatin1String("--help")) {
        printHelp(args.isEmpty() ? err : out);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        out << "velomark-sim " << VELOMARK_VERSION << '\n';
        return 0;
    }
    const QString command = args.first();
    if (command == QLatin1String("serve"))
        return runServe(args.mid(1), out, err);
    // Exit codes are 2 for usage errors, 1 for failures while writing or serving, and 0 for
    // success.
    if (command != QLatin1String("make-archive") && command != QLatin1String("make-journal")) {
        err << "velomark-sim: unknown command '" << command << "' (see --help)\n";
        return 2;
    }
    Options o;
    QString error;
    if (!parseOptions(args.mid(1), o, error)) {
        err << "velomark-sim " << command << ": " << error << '\n';
        return 2;
    }
    bool ok = false;
    // make-journal uses only start and the envelope options; --mixed and the archive options are
    // ignored for it.
    if (command == QLatin1String("make-journal"))
        ok = velomark::sim::writeJournal(o.out, velomark::sim::demoJournal(o.start), envelopeOf(o), &error);
    else if (o.mixed)
        ok = velomark::sim::writeArchive(
            o.out, velomark::sim::mixedArchive(o.start, o.firstId, o.minutes), envelopeOf(o), &error);
    else
        ok = velomark::sim::writeDemoArchive(
            o.out, envelopeOf(o), o.channels, o.hours, o.period, o.start, &error, o.firstId);
    if (!ok) {
        err << "velomark-sim " << command << ": " << error << '\n';
        return 1;
    }
    // On success, only the output path is printed.
    out << o.out << '\n';
    return 0;
}
