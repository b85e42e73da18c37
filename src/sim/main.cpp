// velomark-sim: recorder simulator and data-file writer for tests and demos.
#include "foundation/home.h"
#include "sim/data_file_writer.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// 2026-03-15 00:00:00 on the recorder's clock.
constexpr std::int32_t kDemoStart = 1773532800;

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

bool parseOptions(const QStringList& args, Options& o, QString& error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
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
    if (o.out.isEmpty())
        error = QStringLiteral("OUT file missing");
    return error.isEmpty();
}

velomark::sim::Envelope envelopeOf(const Options& o)
{
    return { !o.noTrailer, o.serial, !o.plain };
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
         "Both also take --plain (not scrambled) and --no-trailer.\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = velomark::applyCommonOptions(app.arguments().mid(1));
    if (args.isEmpty() || args.first() == QLatin1String("--help")) {
        printHelp(args.isEmpty() ? err : out);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        out << "velomark-sim " << VELOMARK_VERSION << '\n';
        return 0;
    }
    const QString command = args.first();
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
    out << o.out << '\n';
    return 0;
}
