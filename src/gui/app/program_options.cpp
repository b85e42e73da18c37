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

QString programUsage()
{
    return QStringLiteral("Usage: velomark [--home DIR] [--locale NAME]\n"
                          "Desktop companion program of the Velomark paperless chart recorders.\n"
                          "\n"
                          "  --home DIR      folder for logs, settings and exports (default: $VELOMARK_HOME,\n"
                          "                  else the program's folder when writable, else ~/.local/share/velomark)\n"
                          "  --locale NAME   locale of dates, times and decimal separators (e.g. ru_RU, C)\n"
                          "  --help          show this text\n"
                          "  --version       show the version\n");
}

QString programVersion()
{
    return QStringLiteral("velomark " VELOMARK_VERSION "\n");
}

} // namespace velomark
