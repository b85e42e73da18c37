/*
 * Starts the program: passes the command-line options on, names the application, then shows an
 * empty 951 x 612 main window until the event loop ends.
 */
#include "foundation/home.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // mid(1) drops the program's own path, so only the arguments after it are passed on.
    velomark::applyCommonOptions(app.arguments().mid(1));
    QApplication::setApplicationName(QStringLiteral("Velomark_PC_program"));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Velomark_PC_program"));
    w.resize(951, 612);
    w.show();
    return app.exec();
}
