// velomark-sim: recorder simulator and data-file writer for tests and demos.
#include "foundation/home.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = velomark::applyCommonOptions(app.arguments().mid(1));
    if (args.isEmpty() || args.first() == QLatin1String("--help")) {
        (args.isEmpty() ? err : out) << "Usage: velomark-sim [--home DIR] [--locale NAME] COMMAND [ARGS]\n"
                                        "Recorder simulator and data-file writer for tests and demos.\n";
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        out << "velomark-sim " << VELOMARK_VERSION << '\n';
        return 0;
    }
    err << "velomark-sim: unknown command '" << args.first() << "' (see --help)\n";
    return 2;
}
