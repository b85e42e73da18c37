#pragma once
// The desktop program's own command line: --help and --version, which need no
// display, the options every program of the suite shares (--home, --locale), and
// what to show (--gallery) or grab into a picture (--grab).

#include "viewer/print_job.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace velomark {

enum class ProgramAction { Run, ShowHelp, ShowVersion };

// Looks for --help / -h and --version among the arguments (without the program name).
ProgramAction programAction(const QStringList& args);

// A recorder named on the command line, added at start-up as "Тест" then "Подключить"
// in the connection dialog would add it.
struct ConnectRequest {
    bool serial = false;
    QString host; // --connect HOST[:PORT]
    quint16 port = 502;
    QString serialPort; // --connect-serial COM<n>|PATH
    int address = 1; // --address A
    int baudRate = 115200; // --baud RATE
    int period = 1000; // polling period, ms (the dialog's default; a saved recorder has its own)
    friend bool operator==(const ConnectRequest&, const ConnectRequest&) = default;
};

// What the program shows and whether it only takes a picture of it.
struct ShowOptions {
    QString grabFile; // --grab FILE.png: write the window to FILE.png and exit
    bool gallery = false; // --gallery: the toolkit gallery instead of the main window
    // --export-dialog archive|journal FILE: the file export dialog opened on FILE
    // (its file chooser answered with FILE).
    QString exportDialog;
    QString exportDialogFile;
    // --time-dialog: the viewer's time dialog opened over the archive shown.
    bool timeDialog = false;
    // --pen-dialog N: the pen dialog of the archive's N-th chosen channel (from 1) opened
    // over its header in the table; 0 when not asked for.
    int penDialog = 0;
    // --print-dialog: the print dialog opened over the archive shown, its preview on.
    bool printDialog = false;
    // --connect HOST[:PORT] and --connect-serial COM<n>|PATH --address A [--baud RATE],
    // in the order given.
    QList<ConnectRequest> connect;
    // --connect-dialog: the connection dialog opened, empty.
    bool connectDialog = false;
    // --remote-export archive|journal: the remote archive or journal dialog opened for the
    // first recorder added, as its popup's "Архив" or "Журнал" opens it.
    QString remoteExport;
    // Why a --connect, --connect-serial, --address or --baud can't be read (empty when all can).
    QString error;
    // --live: the live area starts in working mode (values shown) instead of design mode.
    bool live = false;
    // --demo: two simulated recorders started and added, a live area set up on them.
    bool demo = false;
    QStringList rest; // arguments not understood here
};

// The speeds of a serial line, as its code 1..7 counts them.
inline constexpr int kSerialBaudRates[] = { 2400, 4800, 9600, 19200, 38400, 57600, 115200 };
// The speed code (1..7) of a baud rate; 0 for a rate that is not one of them.
int baudRateCode(int baudRate);

// Takes --grab FILE, --gallery, --export-dialog KIND FILE, --time-dialog,
// --pen-dialog N, --connect, --connect-serial (with its --address and --baud) and
// --connect-dialog out of `args` (already without the common options). A journal file
// (FILE.rjd) given alone is taken as --export-dialog journal FILE.
ShowOptions parseShowOptions(const QStringList& args);

QString programUsage();

// An archive file to open in the viewer and where to put the cursor.
struct ViewRequest {
    QString file;
    bool hasAt = false;
    std::int32_t atSec = 0;
    std::int32_t atMsec = 0;
};

// Reads FILE.rad and --at TIME (foundation/time_input.h) from the arguments left after the common and
// show options. False with `error` for anything else.
bool parseViewRequest(const QStringList& args, ViewRequest& request, QString& error);
// The viewer's dialogs open over an archive only. False with `error` otherwise.
bool checkViewerDialogs(const ShowOptions& show, const ViewRequest& request, QString& error);
QString programVersion();

// Whether the arguments ask for --print-pdf (all pages of an interval into a PDF file).
bool wantsPrintPdf(const QStringList& args);
// Reads --print-pdf OUT.pdf FILE.rad [--from SEC] [--to SEC] [--channels LIST]
// [--scale 10%..1000%] [--legend нет|снизу|слева|отдельно] [--time-labels 0|1|2]
// [--grid 0|1|2] [--caption TEXT] (arguments in any order after the common options).
// False with `error` for anything else.
bool parsePrintPdf(const QStringList& args, viewer::PdfPrintRequest& request, QString& error);

} // namespace velomark
