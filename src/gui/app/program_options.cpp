#include "app/program_options.h"

namespace velomark {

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
            o.grabFile = a.mid(7);
        } else if (a == QLatin1String("--export-dialog") && i + 2 < args.size()
            && (args[i + 1] == QLatin1String("archive") || args[i + 1] == QLatin1String("journal"))) {
            o.exportDialog = args[++i];
            o.exportDialogFile = args[++i];
        } else {
            o.rest << a;
        }
    }
    return o;
}

QString programUsage()
{
    return QStringLiteral("Usage: velomark [--home DIR] [--locale NAME] [--gallery] [--grab FILE.png]\n"
                          "                [--export-dialog archive|journal FILE]\n"
                          "Desktop companion program of the Velomark paperless chart recorders.\n"
                          "\n"
                          "  --home DIR      folder for logs, settings and exports (default: $VELOMARK_HOME,\n"
                          "                  else the program's folder when writable, else ~/.local/share/velomark)\n"
                          "  --locale NAME   locale of dates, times and decimal separators (e.g. ru_RU, C)\n"
                          "  --gallery       show every control of the widget toolkit in one window\n"
                          "  --grab FILE     show the window, write a picture of it to FILE (PNG) and exit\n"
                          "  --export-dialog archive|journal FILE\n"
                          "                  open the archive or journal file export dialog on FILE\n"
                          "  --help          show this text\n"
                          "  --version       show the version\n");
}

QString programVersion()
{
    return QStringLiteral("velomark " VELOMARK_VERSION "\n");
}

} // namespace velomark
