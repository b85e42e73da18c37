#pragma once
// velomark-cli: the core without a GUI. Each subcommand lives in its own file and
// registers itself with VELOMARK_CLI_COMMAND; cliMain() dispatches on the first word.

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <vector>

namespace velomark::cli {

struct Io {
    QTextStream& out;
    QTextStream& err;
    bool errIsTerminal = false;
};

struct Command {
    QString name;
    QString usage; // one line: "info FILE"
    QString summary; // one line: what it does
    std::function<int(const QStringList& args, Io& io)> run; // args after the command word
};

int registerCommand(Command command);
const std::vector<Command>& commands();

// Runs the program with `args` (without the program name); common options
// (--home, --locale) are applied first. Returns the exit status.
int cliMain(const QStringList& args, Io& io);

} // namespace velomark::cli

#define VELOMARK_CLI_CONCAT2(a, b) a##b
#define VELOMARK_CLI_CONCAT(a, b) VELOMARK_CLI_CONCAT2(a, b)
#define VELOMARK_CLI_COMMAND(...)                                                                                      \
    static const int VELOMARK_CLI_CONCAT(velomark_cli_registered_, __LINE__)                                           \
        = ::velomark::cli::registerCommand(::velomark::cli::Command __VA_ARGS__)
