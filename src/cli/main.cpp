/*
 * Wraps stdout and stderr in Qt text streams, passes the arguments after the program name to
 * cliMain, and flushes both streams before returning its code.
 */
#include "cli/cli.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    velomark::cli::Io io { out, err, ::isatty(STDERR_FILENO) == 1 };
    const int rc = velomark::cli::cliMain(app.arguments().mid(1), io);
    out.flush();
    err.flush();
    return rc;
}
