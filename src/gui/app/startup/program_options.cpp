/*
 * Reads the desktop program's command line into plain request structures. programAction spots
 * --help or --version anywhere. parseShowOptions takes out what to show, what to connect to and
 * which dialog to open, and keeps everything else in `rest`. parseViewRequest reads one archive
 * file with an optional --at, and checkViewerDialogs checks the viewer dialog options against that
 * request. parsePrintPdf reads the separate --print-pdf form. Each parser stops at the first
 * problem and reports it in a message that names the option and, where there is one, the refused
 * value.
 */
#include "app/startup/program_options.h"

#include "foundation/time_input.h"

#include <iterator>

namespace velomark {

// The first of --help, -h or --version wins wherever it stands, so `--version -h` shows the
// version. Everything else is left to the other parsers.
ProgramAction programAction(const QStringList& args)
{
    for (const QString& a : args) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return ProgramAction::ShowHelp;
        if (a == QLatin1String("--version"))
            return ProgramAction::ShowVersion;
    }
    return ProgramAction::Run;
}

// Returns the 1-based position of `baudRate` in kSerialBaudRates, or 0 when it is not there, so 0
// also means an unsupported rate. A rate in the table's third slot gives 3.
int baudRateCode(int baudRate)
{
    for (int i = 0; i < int(std::size(kSerialBaudRates)); ++i)
        if (kSerialBaudRates[i] == baudRate)
            return i + 1;
    return 0;
}

namespace {

// HOST or HOST:PORT (port 1..65535, 502 when left out).
bool readHostPort(const QString& text, QString& host, quint16& port)
{
    // The last colon splits host from port, so "host:8080" gives host "host" and port 8080. With
    // no colon, the whole text is the host.
    const qsizetype colon = text.lastIndexOf(u':');
    host = colon < 0 ? text : text.left(colon);
    port = 502;
    if (colon >= 0) {
        bool ok = false;
        const uint p = text.mid(colon + 1).toUInt(&ok);
        // toUInt accepts a leading '+', so "+502" is refused explicitly. "0", "65536" and an empty
        // text after the colon all fail.
        if (!ok || p < 1 || p > 65535 || text.mid(colon + 1).startsWith(u'+'))
            return false;
        port = quint16(p);
    }
    // An empty host, as in ":502", is refused, and so is a host that looks like an option.
    return !host.isEmpty() && !host.startsWith(QLatin1String("--"));
}

// --connect, --connect-serial and the --address and --baud that follow the latter, at
// args[i]; i moves past what was read. False when args[i] is none of them; `error`
// set when it is one that can't be read.
bool takeConnectOption(const QStringList& args, int& i, ShowOptions& o)
{
    const QString& a = args[i];
    // Takes the next argument as the value unless it is missing or starts with "--", so `--connect
    // --gallery` does not swallow --gallery. On success, i points at the value.
    auto value = [&](QString& out) {
        if (i + 1 >= args.size() || args[i + 1].startsWith(QLatin1String("--")))
            return false;
        out = args[++i];
        return true;
    };
    // This option takes no value. Returning true tells the caller the argument was consumed.
    if (a == QLatin1String("--connect-dialog")) {
        o.connectDialog = true;
        return true;
    }
    if (a == QLatin1String("--connect")) {
        ConnectRequest r;
        QString text;
        // On a bad value the error is set and true is still returned. The caller sees a consumed
        // option and stops on the non-empty error. With `--connect --gallery`, text stays empty,
        // so the message gets no ", not …" ending.
        if (!value(text) || !readHostPort(text, r.host, r.port)) {
            o.error = QStringLiteral("--connect needs HOST or HOST:PORT")
                + (text.isEmpty() ? QString() : QStringLiteral(", not ") + text);
            return true;
        }
        // Each --connect appends a request, so repeated options give several requests in
        // command-line order.
        o.connect << r;
        return true;
    }
    if (a == QLatin1String("--connect-serial")) {
        ConnectRequest r;
        r.serial = true;
        if (!value(r.serialPort)) {
            o.error = QStringLiteral("--connect-serial needs COM<n> or a path");
            return true;
        }
        bool address = false;
        // --address and --baud are read only directly after the port, in any order and any number
        // of times; the last one of each kind wins.
        while (i + 1 < args.size()
            && (args[i + 1] == QLatin1String("--address") || args[i + 1] == QLatin1String("--baud"))) {
            const QString option = args[++i];
            QString text;
            // A missing value leaves `text` empty. toInt rejects it, so it lands in the errors
            // below instead of being skipped.
            value(text);
            bool ok = false;
            const int n = text.toInt(&ok);
            if (option == QLatin1String("--address")) {
                // The range 0..255 is inclusive. "+5" is refused even though toInt would read it
                // as 5.
                if (!ok || n < 0 || n > 255 || text.startsWith(u'+')) {
                    o.error = QStringLiteral("--address needs a device address 0..255")
                        + (text.isEmpty() ? QString() : QStringLiteral(", not ") + text);
                    return true;
                }
                r.address = n;
                address = true;
            } else {
                // Any rate not in kSerialBaudRates is refused through its code 0.
                if (!ok || baudRateCode(n) == 0) {
                    o.error = QStringLiteral("--baud needs 2400, 4800, 9600, 19200, 38400, 57600 or 115200")
                        + (text.isEmpty() ? QString() : QStringLiteral(", not ") + text);
                    return true;
                }
                r.baudRate = n;
            }
        }
        // --address is required for a serial request; --baud alone is not enough.
        if (!address) {
            o.error = QStringLiteral("--connect-serial ") + r.serialPort + QStringLiteral(" needs --address A");
            return true;
        }
        o.connect << r;
        return true;
    }
    // When these appear anywhere but right after --connect-serial's port, where the loop above
    // takes them, they are errors rather than unknown arguments.
    if (a == QLatin1String("--address") || a == QLatin1String("--baud")) {
        o.error = a + QStringLiteral(" belongs right after --connect-serial COM<n>|PATH");
        return true;
    }
    // Not a connect option, so the caller tries its own options.
    return false;
}

} // namespace

ShowOptions parseShowOptions(const QStringList& args)
{
    ShowOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Connect options are tried first. Once one sets an error, the loop stops and the
        // remaining arguments are not examined.
        if (takeConnectOption(args, i, o)) {
            if (!o.error.isEmpty())
                break;
        } else if (a == QLatin1String("--gallery")) {
            o.gallery = true;
        } else if (a == QLatin1String("--grab") && i + 1 < args.size()) {
            o.grabFile = args[++i];
        } else if (a.startsWith(QLatin1String("--grab="))) {
            // 7 is the length of "--grab=", so "--grab=a.png" gives "a.png". An empty name is
            // accepted here.
            o.grabFile = a.mid(7);
        } else if (a == QLatin1String("--export-dialog") && i + 2 < args.size()
            && (args[i + 1] == QLatin1String("archive") || args[i + 1] == QLatin1String("journal"))) {
            o.exportDialog = args[++i];
            o.exportDialogFile = args[++i];
        } else if (a == QLatin1String("--remote-export")) {
            // the remote export dialogs
            const QString kind = i + 1 < args.size() ? args[i + 1] : QString();
            // Unlike --export-dialog, a bad or missing kind here is an error instead of a word for
            // `rest`.
            if (kind != QLatin1String("archive") && kind != QLatin1String("journal")) {
                o.error = QStringLiteral("--remote-export needs archive or journal");
                break;
            }
            o.remoteExport = args[++i];
        } else if (a == QLatin1String("--time-dialog")) {
            o.timeDialog = true;
        } else if (a == QLatin1String("--print-dialog")) {
            o.printDialog = true;
        } else if (a == QLatin1String("--live")) {
            o.live = true;
        } else if (a == QLatin1String("--demo")) {
            o.demo = true;
        } else if (a == QLatin1String("--pen-dialog") && i + 1 < args.size() && args[i + 1].toInt() > 0
            && !args[i + 1].startsWith(u'+')) {
            o.penDialog = args[++i].toInt();
        } else {
            // Unrecognised arguments keep their order.
            o.rest << a;
        }
    }
    // Checked after the loop because --connect may come after --remote-export. An earlier error is
    // not overwritten.
    if (!o.remoteExport.isEmpty() && o.connect.isEmpty() && o.error.isEmpty())
        o.error = QStringLiteral("--remote-export needs a recorder: --connect HOST[:PORT] or --connect-serial");
    // A journal named on its own (as a file manager passes it) opens in its export
    // dialog; an archive stays for the viewer.
    if (o.exportDialog.isEmpty()) {
        // Runs only when no --export-dialog was given. The first non-option argument ending in
        // .rjd, in any case, leaves `rest`: `a.RJD --at 10` gives journal a.RJD and leaves `--at
        // 10`.
        for (int i = 0; i < o.rest.size(); ++i) {
            const QString& a = o.rest[i];
            if (a == QLatin1String("--at")) {
                ++i; // its value is a time, never a file
                continue;
            }
            if (!a.startsWith(QLatin1String("--")) && a.endsWith(QLatin1String(".rjd"), Qt::CaseInsensitive)) {
                o.exportDialog = QStringLiteral("journal");
                o.exportDialogFile = a;
                // removeAt is followed by break, so the shifted indexes do not matter. Any later
                // .rjd names stay in `rest`.
                o.rest.removeAt(i);
                break;
            }
        }
    }
    return o;
}

QString programUsage()
{
    // --home and --locale are listed here but not read by this file's parsers.
    return QStringLiteral("Usage: velomark [--home DIR] [--locale NAME] [--gallery] [--grab FILE.png] [--live]\n"
                          "                [--demo]\n"
                          "                [--export-dialog archive|journal FILE]\n"
                          "                [--connect HOST[:PORT]]... [--connect-serial COM<n>|PATH --address A\n"
                          "                 [--baud RATE]]... [--connect-dialog] [--remote-export archive|journal]\n"
                          "                [FILE.rad [--at TIME] [--time-dialog | --pen-dialog N | --print-dialog]\n"
                          "                 | FILE.rjd]\n"
                          "       velomark --print-pdf OUT.pdf FILE.rad [--from TIME] [--to TIME] [--channels LIST]\n"
                          "                [--scale 10%..1000%] [--legend нет|снизу|слева|отдельно]\n"
                          "                [--time-labels 0|1|2] [--grid 0|1|2] [--caption TEXT]\n"
                          "Desktop companion program of the Velomark paperless chart recorders.\n"
                          "\n"
                          "  FILE.rad        open the archive viewer on this file, its end in view\n"
                          "  FILE.rjd        open the journal file export dialog on this file\n"
                          "  --at TIME       put the viewer's cursor at this time (recorder time: SEC[.mmm],\n"
                          "                  YYYY-MM-DD HH:MM[:SS[.mmm]] or YYYY-MM-DDTHH:MM:SS[.mmm])\n"
                          "  --time-dialog   open the viewer's time dialog over the archive\n"
                          "  --pen-dialog N  open the pen dialog of the archive's N-th channel (from 1) over its\n"
                          "                  header in the table\n"
                          "  --print-dialog  open the print dialog over the archive, its preview on\n"
                          "  --print-pdf OUT.pdf FILE.rad\n"
                          "                  print all pages of the archive's interval into OUT.pdf (A4 landscape,\n"
                          "                  as \"Печать все\" prints them), no window shown; the number of pages\n"
                          "                  is written out\n"
                          "    --from TIME, --to TIME  the interval (recorder time as for --at; default: the whole\n"
                          "                          archive)\n"
                          "    --channels LIST       channel numbers, e.g. 1,3,5 (up to 8; default: the first 8)\n"
                          "    --scale P             10%, 20%, 50%, 100% (default), 200%, 500% or 1000%\n"
                          "    --legend L            нет (default), снизу, слева or отдельно (a page of its own)\n"
                          "    --time-labels N       0 hh:mm:ss (default), 1 hh:mm:ss.msec, 2 dd.mm hh:mm:ss\n"
                          "    --grid N              grid lines: 0 light, 1 normal (default), 2 dark\n"
                          "    --caption TEXT        a caption over the header of every page\n"
                          "  --home DIR      folder for logs, settings and exports (default: $VELOMARK_HOME,\n"
                          "                  else the program's folder when writable and not below /usr,\n"
                          "                  else ~/.local/share/velomark)\n"
                          "  --locale NAME   locale of dates, times and decimal separators (e.g. ru_RU, C)\n"
                          "  --live          start the live area in working mode: values shown (ctb2 up)\n"
                          "                  (whatever the saved screen says); with --grab the picture waits\n"
                          "                  for every recorder's first values (or their time)\n"
                          "  --demo          start two simulated recorders beside the program (one on a free\n"
                          "                  loopback port, one on a pseudo-terminal as an RS-485 recorder) and\n"
                          "                  add them; with no saved screen yet the live area shows their values\n"
                          "                  as digits, bars and a trend; an archive and a journal are written\n"
                          "                  to Export_to_db/4837001/ in the home folder; the simulators stop\n"
                          "                  with the program\n"
                          "  --gallery       show every control of the widget toolkit in one window\n"
                          "  --grab FILE     show the window, write a picture of it to FILE (PNG) and exit\n"
                          "  --export-dialog archive|journal FILE\n"
                          "                  open the archive or journal file export dialog on FILE\n"
                          "  --connect HOST[:PORT]\n"
                          "                  add the recorder at HOST (port 502 when left out) at start, as \"Тест\"\n"
                          "                  then \"Подключить\" in the connection dialog add it; repeatable, the\n"
                          "                  recorders get the numbers 1, 2, 3 … in the order given\n"
                          "  --connect-serial COM<n>|PATH --address A [--baud RATE]\n"
                          "                  the same for a recorder with device address A on a serial line\n"
                          "                  (RS-485), the port by its number or its device path; RATE is 2400,\n"
                          "                  4800, 9600, 19200, 38400, 57600 or 115200 (default); repeatable\n"
                          "                  A recorder that fails its test leaves the connection dialog open,\n"
                          "                  showing the failure; with --grab the picture is taken once every\n"
                          "                  recorder named was added or failed, a section of each kind open\n"
                          "  --connect-dialog\n"
                          "                  open the connection dialog, empty\n"
                          "  --remote-export archive|journal\n"
                          "                  open the remote archive or journal dialog for the first recorder\n"
                          "                  added, as its \"Архив\" or \"Журнал\" opens it; with --grab the\n"
                          "                  picture is taken once the recorder's ranges (archive) or time range\n"
                          "                  (journal) are shown, or the dialog shows why they are not\n"
                          "  --help          show this text\n"
                          "  --version       show the version\n");
}

// Accepts only --at TIME and at most one file, in any order. The request is reset first, so a
// failed parse can leave it partly filled, but never with values from an earlier call.
bool parseViewRequest(const QStringList& args, ViewRequest& request, QString& error)
{
    request = ViewRequest();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--at")) {
            // A trailing --at with nothing after it fails here.
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            const QString v = args[++i];
            const TimeInput t = parseTimeInput(v);
            // A time that parses but falls before 1970 (negative seconds) is refused too. Its
            // message then carries no problem text.
            if (!t.ok || t.time.sec_t < 0) {
                error = QStringLiteral("--at takes ") + timeInputForms() + QStringLiteral(" (not before 1970), not ")
                    + v + (t.ok ? QString() : QStringLiteral(": ") + t.problem);
                return false;
            }
            // A later --at overwrites an earlier one.
            request.hasAt = true;
            request.atSec = t.time.sec_t;
            request.atMsec = t.time.msec_t;
            continue;
        }
        // Any other option, or a second file, is an error: `a.rad b.rad` fails on b.rad.
        if (a.startsWith(QLatin1String("--")) || !request.file.isEmpty()) {
            error = QStringLiteral("unknown argument: ") + a;
            return false;
        }
        request.file = a;
    }
    // A missing file is caught only at the end, because the file may come after --at.
    if (request.hasAt && request.file.isEmpty()) {
        error = QStringLiteral("--at needs an archive file");
        return false;
    }
    return true;
}

bool checkViewerDialogs(const ShowOptions& show, const ViewRequest& request, QString& error)
{
    // The name for messages is the first option set among time, pen and print. Clashes and the
    // file are checked only when one of them is set.
    const char* option = show.timeDialog ? "--time-dialog"
        : show.penDialog > 0             ? "--pen-dialog"
        : show.printDialog               ? "--print-dialog"
                                         : nullptr;
    if (!option)
        return true;
    if (show.timeDialog && show.penDialog > 0) {
        error = QStringLiteral("--time-dialog and --pen-dialog open one dialog each: choose one");
        return false;
    }
    // Print combined with either other option is refused, naming the first one. --pen-dialog 2
    // with --print-dialog gives "--pen-dialog and --print-dialog …".
    if (show.printDialog && (show.timeDialog || show.penDialog > 0)) {
        error = QString::fromLatin1(option) + QStringLiteral(" and --print-dialog open one dialog each: choose one");
        return false;
    }
    // A viewer dialog needs the archive file from the view request.
    if (request.file.isEmpty()) {
        error = QString::fromLatin1(option) + QStringLiteral(" needs an archive file");
        return false;
    }
    return true;
}

bool wantsPrintPdf(const QStringList& args)
{
    // Matches whole arguments only, so "--print-pdf=out.pdf" does not count; the position does not
    // matter.
    return args.contains(QStringLiteral("--print-pdf"));
}

namespace {

// A time of the print's interval (seconds, or the readable forms; whole seconds, not
// before 1970). False with what is wrong in `problem`.
bool readSecond(const QString& text, std::int32_t& sec, QString& problem)
{
    const TimeInput t = parseTimeInput(text);
    if (!t.ok || t.time.sec_t < 0) {
        problem = t.ok ? QStringLiteral("before 1970") : t.problem;
        return false;
    }
    // The milliseconds of the time are dropped; only whole seconds are kept.
    sec = t.time.sec_t;
    return true;
}

bool readChannels(const QString& text, Texec_task& task)
{
    // Empty items are dropped, so "1,,3" reads as 1 and 3. At most kViewMaxChannels items are
    // allowed.
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.isEmpty() || items.size() > kViewMaxChannels)
        return false;
    // Reset so that channels_count starts at 0 and ch_index fills from slot 0 in the order given.
    task = Texec_task {};
    for (const QString& item : items) {
        bool ok = false;
        const int chan = item.trimmed().toInt(&ok);
        // Each item must be a whole number from 1 to 48. It is trimmed, so spaces around it are
        // fine.
        if (!ok || chan < 1 || chan > 48)
            return false;
        // A repeated channel fails the whole list, for example "1,3,1".
        for (int k = 0; k < task.channels_count; ++k)
            if (task.ch_index[static_cast<std::size_t>(k)] == chan)
                return false;
        task.ch_index[static_cast<std::size_t>(task.channels_count++)] = chan;
    }
    // rec_limit is set only when the whole list is accepted.
    task.rec_limit = kUnionCashLines;
    return true;
}

bool readChoice(const QString& text, const QStringList& items, int& index)
{
    // The match is exact and case-sensitive. The position in `items` is the result; a value that
    // is absent gives -1 and false.
    index = static_cast<int>(items.indexOf(text));
    return index >= 0;
}

} // namespace

// Every argument starting with "--" takes the next argument as its value, even one that starts
// with "--". The single bare argument is the archive. --print-pdf itself is read here as the
// output file, so this expects the argument list that still contains it.
bool parsePrintPdf(const QStringList& args, viewer::PdfPrintRequest& request, QString& error)
{
    request = viewer::PdfPrintRequest();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("--"))) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            const QString v = args[++i];
            bool ok = true;
            int index = 0;
            QString problem; // why a time was refused
            if (a == QLatin1String("--print-pdf")) {
                // A second --print-pdf or an empty output name fails.
                ok = !v.isEmpty() && request.pdfFile.isEmpty();
                request.pdfFile = v;
            } else if (a == QLatin1String("--from")) {
                std::int32_t sec = 0;
                ok = readSecond(v, sec, problem);
                request.from = sec;
            } else if (a == QLatin1String("--to")) {
                std::int32_t sec = 0;
                ok = readSecond(v, sec, problem);
                request.to = sec;
            } else if (a == QLatin1String("--channels")) {
                Texec_task task;
                ok = readChannels(v, task);
                request.channels = task;
            } else if (a == QLatin1String("--scale")) {
                // A missing '%' is added, so "200" and "200%" both match. The item's position
                // picks the code at the same position in kPageScaleCodes, so the two tables must
                // stay in the same order.
                ok = readChoice(v.endsWith(u'%') ? v : v + u'%',
                    QString::fromLatin1(kPageScaleItems).split(u';', Qt::SkipEmptyParts), index);
                if (ok)
                    request.settings.scale = kPageScaleCodes[static_cast<std::size_t>(index)];
            } else if (a == QLatin1String("--legend")) {
                // The word's position in this list becomes the TLegendType value: the first word
                // gives 0.
                ok = readChoice(v, QStringLiteral("нет;снизу;слева;отдельно").split(u';'), index);
                request.settings.legent = static_cast<TLegendType>(index);
            } else if (a == QLatin1String("--time-labels")) {
                // The digit's position is the enum value, so "1" gives 1. Anything else, such as
                // "01", is refused.
                ok = readChoice(v, { QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2") }, index);
                request.settings.time_format = static_cast<TTimeLabelFormat>(index);
            } else if (a == QLatin1String("--grid")) {
                ok = readChoice(v, { QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2") }, index);
                request.settings.grid_line = static_cast<TGridLineType>(index);
            } else if (a == QLatin1String("--caption")) {
                // A caption longer than kCaptionMaxChars is refused; an empty one is allowed.
                ok = v.size() <= kCaptionMaxChars;
                request.settings.caption = v;
            } else {
                // Any other option is refused before its value is looked at.
                error = QStringLiteral("unknown argument: ") + a;
                return false;
            }
            if (!ok) {
                error = QStringLiteral("bad value for ") + a + QStringLiteral(": ") + v;
                // Only the time options fill `problem`, so only they get the list of accepted time
                // forms appended.
                if (!problem.isEmpty())
                    error += QStringLiteral(" (") + problem + QStringLiteral("; give ") + timeInputForms()
                        + QStringLiteral(", not before 1970)");
                return false;
            }
            continue;
        }
        // A second bare argument is an error.
        if (!request.archiveFile.isEmpty()) {
            error = QStringLiteral("unknown argument: ") + a;
            return false;
        }
        request.archiveFile = a;
    }
    // Both files are required, whatever order they came in.
    if (request.pdfFile.isEmpty() || request.archiveFile.isEmpty()) {
        error = QStringLiteral("--print-pdf needs an output file and an archive file");
        return false;
    }
    return true;
}

QString programVersion()
{
    // VELOMARK_VERSION is joined to the literals at compile time, so it must be defined as a
    // string literal when this file is built.
    return QStringLiteral("velomark " VELOMARK_VERSION "\n");
}

} // namespace velomark
