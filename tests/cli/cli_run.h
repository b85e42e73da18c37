#pragma once
// Runs velomark-cli in-process and keeps what it printed.

#include "cli/cli.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace velomark::test {

struct CliRun {
    int status = 0;
    QString out;
    QString err;
};

inline CliRun runCli(const QStringList& args)
{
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
