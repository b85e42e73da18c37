#pragma once
// The desktop program's own command line: --help and --version, which need no
// display, the options every program of the suite shares (--home, --locale), and
// what to show (--gallery) or grab into a picture (--grab).

#include <QString>
#include <QStringList>

namespace velomark {

enum class ProgramAction { Run, ShowHelp, ShowVersion };

// Looks for --help / -h and --version among the arguments (without the program name).
ProgramAction programAction(const QStringList& args);

// What the program shows and whether it only takes a picture of it.
struct ShowOptions {
    QString grabFile; // --grab FILE.png: write the window to FILE.png and exit
    bool gallery = false; // --gallery: the toolkit gallery instead of the main window
    // --export-dialog archive|journal FILE: the file export dialog opened on FILE
    // (its file chooser answered with FILE).
    QString exportDialog;
    QString exportDialogFile;
    QStringList rest; // arguments not understood here
};

// Takes --grab FILE, --gallery and --export-dialog KIND FILE out of `args` (already without the common options).
ShowOptions parseShowOptions(const QStringList& args);

QString programUsage();
QString programVersion();

} // namespace velomark
