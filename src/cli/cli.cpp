/*
 * Keeps a process-wide list of subcommands, which each command file fills from a static
 * initialiser, and dispatches a command line to one of them. registerCommand aborts on a second
 * command with a name already taken, so each word maps to exactly one handler. cliMain strips the
 * common options first, then answers --help and --version itself, then looks up the first word. A
 * command's own --help or -h anywhere in its arguments prints its usage and details instead of
 * running it.
 */
#include "cli/cli.h"

#include "cli/help_texts.h"
#include "foundation/home.h"

#include <cstdio>
#include <cstdlib>

namespace velomark::cli {

std::vector<Command>& registry()
{
    // A function-local static is built on first use, so registrations from other files' static
    // initialisers work whatever order those files initialise in.
    static std::vector<Command> all;
    return all;
}

int registerCommand(Command command)
{
    for (const Command& c : registry()) {
        if (c.name == command.name) { // two files claiming one word: which one runs would be left to chance
            std::fprintf(stderr, "velomark-cli: command '%s' is registered twice\n", qPrintable(command.name));
            std::abort();
        }
    }
    registry().push_back(std::move(command));
    // The returned count only gives the macro's static variable something to initialise from.
    return static_cast<int>(registry().size());
}

const std::vector<Command>& commands()
{
    return registry();
}

static void printHelp(QTextStream& s)
{
    s << "Usage: velomark-cli [--home DIR] [--locale NAME] COMMAND [ARGS]\n"
         "The Velomark PC core without a GUI.\n\nCommands:\n";
    // Commands are listed in registration order, which follows static initialisation and not the
    // alphabet.
    for (const Command& c : registry())
        s << "  " << c.usage.leftJustified(48) << ' ' << c.summary << '\n';
    s << "\nOptions:\n  --home DIR       home folder (logs, settings, exports)\n"
         "  --locale NAME    locale of dates, times and numbers (e.g. ru_RU, C)\n"
         "  --help           this text\n  --version        the program's version\n"
         "\n'velomark-cli COMMAND --help' explains a command and its options.\n";
}

static void printCommandHelp(const Command& c, QTextStream& s)
{
    s << "Usage: velomark-cli " << c.usage << '\n' << c.summary << '\n';
    const QString details = commandHelp(c.name);
    if (!details.isEmpty())
        s << '\n' << details;
}

int cliMain(const QStringList& rawArgs, Io& io)
{
    const QStringList args = velomark::applyCommonOptions(rawArgs);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        // No arguments is a usage error, so help goes to the error stream with status 2; an
        // explicit --help goes to standard output with 0.
        printHelp(args.isEmpty() ? io.err : io.out);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        io.out << "velomark-cli " << VELOMARK_VERSION << '\n';
        return 0;
    }
    // Matching is exact and case-sensitive, and only the first word is tried, so an unknown option
    // placed before the command word ends up as an unknown command.
    for (const Command& c : registry()) {
        if (c.name != args.first())
            continue;
        const QStringList rest = args.mid(1);
        if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
            printCommandHelp(c, io.out);
            return 0;
        }
        return c.run(rest, io);
    }
    io.err << "velomark-cli: unknown command '" << args.first() << "'\n\n";
    printHelp(io.err);
    return 2;
}

} // namespace velomark::cli
