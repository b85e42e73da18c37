#pragma once
// Runs velomark-cli in-process and keeps what it printed.

#include "cli/cli.h"
#include "foundation/home.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace velomark::test {

struct CliRun {
    int status = 0;
    QString out;
    QString err;
};

// The command line takes its home folder from "--home", else from $VELOMARK_HOME or its
// program's folder; run in-process it would move the test's home there. Unless the
// arguments name one, it keeps the home folder the test runs in.
inline QStringList withHome(const QStringList& args)
{
    for (const QString& a : args) {
        if (a == QLatin1String("--home") || a.startsWith(QLatin1String("--home=")))
            return args;
    }
    return QStringList { QStringLiteral("--home"), velomark::homeDir() } + args;
}

inline CliRun runCli(const QStringList& givenArgs)
{
    const QStringList args = withHome(givenArgs);
    CliRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    cli::Io io { out, err, false };
    r.status = cli::cliMain(args, io);
    out.flush();
    err.flush();
    return r;
}

} // namespace velomark::test
