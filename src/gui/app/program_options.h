#pragma once
// The desktop program's own command line: --help and --version, which need no
// display, and the options every program of the suite shares (--home, --locale).

#include <QString>
#include <QStringList>

namespace velomark {

enum class ProgramAction { Run, ShowHelp, ShowVersion };

// Looks for --help / -h and --version among the arguments (without the program name).
ProgramAction programAction(const QStringList& args);

QString programUsage();
QString programVersion();

} // namespace velomark
