#pragma once
// The desktop program's own command line: --help and --version, which need no
// display, and the options every program of the suite shares (--home, --locale).

#include <QString>
#include <QStringList>

#include <cstdint>

namespace velomark {

enum class ProgramAction { Run, ShowHelp, ShowVersion };

// Looks for --help / -h and --version among the arguments (without the program name).
ProgramAction programAction(const QStringList& args);

QString programUsage();

// What the desktop program is asked to show: an archive file to open in the viewer,
// a picture to grab of it and where to put the cursor.
struct ViewRequest {
    QString file;
    QString grab; // PNG to write, then exit
    bool hasAt = false;
    std::int32_t atSec = 0;
    std::int32_t atMsec = 0;
};

// Reads FILE.rad, --grab PNG and --at SEC[.MSEC] from the arguments left after the
// common options. False with `error` for anything else.
bool parseViewRequest(const QStringList& args, ViewRequest& request, QString& error);
QString programVersion();

} // namespace velomark
