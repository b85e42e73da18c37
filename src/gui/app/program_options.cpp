/*
 * Turns the command-line arguments into the program's choices. programAction looks only for help
 * and version, which are answered before anything else runs. parseShowOptions takes the display
 * options it knows and leaves every other argument in rest. parseViewRequest then reads rest as
 * one archive file with an optional --at time. checkViewerDialogs checks that the viewer dialogs
 * asked for fit that request.
 */
#include "app/program_options.h"

namespace velomark {

ProgramAction programAction(const QStringList& args)
{
    // The arguments are scanned in order and the first match wins, so "--version --help" gives
    // ShowVersion. A match counts anywhere, even where another option's value would stand.
    for (const QString& a : args) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return ProgramAction::ShowHelp;
        if (a == QLatin1String("--version"))
            return ProgramAction::ShowVersion;
    }
    return ProgramAction::Run;
}

ShowOptions parseShowOptions(const QStringList& args)
{
    ShowOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--gallery")) {
            o.gallery = true;
        } else if (a == QLatin1String("--grab") && i + 1 < args.size()) {
            o.grabFile = args[++i];
        } else if (a.startsWith(QLatin1String("--grab="))) {
            // mid(7) drops the seven characters of "--grab=", so "--grab=a.png" gives "a.png".
            o.grabFile = a.mid(7);
        } else if (a == QLatin1String("--export-dialog") && i + 2 < args.size()
            && (args[i + 1] == QLatin1String("archive") || args[i + 1] == QLatin1String("journal"))) {
            o.exportDialog = args[++i];
            o.exportDialogFile = args[++i];
        } else if (a == QLatin1String("--time-dialog")) {
            o.timeDialog = true;
        } else if (a == QLatin1String("--pen-dialog") && i + 1 < args.size() && args[i + 1].toInt() > 0
            && !args[i + 1].startsWith(u'+')) {
            o.penDialog = args[++i].toInt();
        } else {
            o.rest << a;
        }
    }
    // A journal named on its own (as a file manager passes it) opens in its export
    // dialog; an archive stays for the viewer.
    if (o.exportDialog.isEmpty()) {
        for (int i = 0; i < o.rest.size(); ++i) {
            const QString& a = o.rest[i];
            if (a == QLatin1String("--at")) {
                ++i; // its value is a time, never a file
                continue;
            }
            // The match ignores case, so "LOG.RJD" counts. Only the first such file is taken, and
            // any others stay in rest.
            if (!a.startsWith(QLatin1String("--")) && a.endsWith(QLatin1String(".rjd"), Qt::CaseInsensitive)) {
                o.exportDialog = QStringLiteral("journal");
                o.exportDialogFile = a;
                o.rest.removeAt(i);
                break;
            }
        }
    }
    return o;
}

QString programUsage()
{
    return QStringLiteral("Usage: velomark [--home DIR] [--locale NAME] [--gallery] [--grab FILE.png]\n"
                          "                [--export-dialog archive|journal FILE]\n"
                          "                [FILE.rad [--at SEC] [--time-dialog | --pen-dialog N] | FILE.rjd]\n"
                          "Desktop companion program of the Velomark paperless chart recorders.\n"
                          "\n"
                          "  FILE.rad        open the archive viewer on this file, its end in view\n"
                          "  FILE.rjd        open the journal file export dialog on this file\n"
                          "  --at SEC        put the viewer's cursor at this second (SEC[.MSEC], recorder time)\n"
                          "  --time-dialog   open the viewer's time dialog over the archive\n"
                          "  --pen-dialog N  open the pen dialog of the archive's N-th channel (from 1) over its\n"
                          "                  header in the table\n"
                          "  --home DIR      folder for logs, settings and exports (default: $VELOMARK_HOME,\n"
                          "                  else the program's folder when writable and not below /usr,\n"
                          "                  else ~/.local/share/velomark)\n"
                          "  --locale NAME   locale of dates, times and decimal separators (e.g. ru_RU, C)\n"
                          "  --gallery       show every control of the widget toolkit in one window\n"
                          "  --grab FILE     show the window, write a picture of it to FILE (PNG) and exit\n"
                          "  --export-dialog archive|journal FILE\n"
                          "                  open the archive or journal file export dialog on FILE\n"
                          "  --help          show this text\n"
                          "  --version       show the version\n");
}

bool parseViewRequest(const QStringList& args, ViewRequest& request, QString& error)
{
    // The request is cleared first, so nothing from an earlier call survives.
    request = ViewRequest();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--at")) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            const QString v = args[++i];
            // The part after the dot is padded on the right to three digits, so "12.5" gives 12 s
            // 500 ms and "12.05" gives 50 ms. "12." is read as 12 s 0 ms.
            const QStringList parts = v.split(u'.');
            bool okSec = false;
            bool okMs = true;
            const qlonglong sec = parts.value(0).toLongLong(&okSec);
            int ms = 0;
            if (parts.size() == 2)
                ms = parts[1].leftJustified(3, u'0').toInt(&okMs);
            // This rejects a minus sign, more than one dot, a seconds value above the int32 range,
            // and more than three fraction digits ("1.2345"). A missing seconds part (".5") fails
            // the conversion.
            if (!okSec || !okMs || parts.size() > 2 || parts[0].startsWith(u'-') || sec > 2147483647 || ms < 0
                || ms > 999 || (parts.size() == 2 && parts[1].size() > 3)) {
                error = QStringLiteral("--at takes seconds (SEC or SEC.MSEC), not ") + v;
                return false;
            }
            request.hasAt = true;
            request.atSec = static_cast<std::int32_t>(sec);
            request.atMsec = ms;
            continue;
        }
        // Only one file is allowed. Any other double-dash option, or a second file, is an error.
        if (a.startsWith(QLatin1String("--")) || !request.file.isEmpty()) {
            error = QStringLiteral("unknown argument: ") + a;
            return false;
        }
        request.file = a;
    }
    if (request.hasAt && request.file.isEmpty()) {
        error = QStringLiteral("--at needs an archive file");
        return false;
    }
    return true;
}

bool checkViewerDialogs(const ShowOptions& show, const ViewRequest& request, QString& error)
{
    // The option name goes into the error text, and the time dialog is checked first.
    const char* option = show.timeDialog ? "--time-dialog" : show.penDialog > 0 ? "--pen-dialog" : nullptr;
    if (!option)
        return true;
    if (show.timeDialog && show.penDialog > 0) {
        error = QStringLiteral("--time-dialog and --pen-dialog open one dialog each: choose one");
        return false;
    }
    if (request.file.isEmpty()) {
        error = QString::fromLatin1(option) + QStringLiteral(" needs an archive file");
        return false;
    }
    return true;
}

QString programVersion()
{
    // VELOMARK_VERSION has to expand to a string literal, because it is joined to its neighbours
    // when the code is compiled.
    return QStringLiteral("velomark " VELOMARK_VERSION "\n");
}

} // namespace velomark
