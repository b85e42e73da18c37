#include "app/form1.h"
#include "app/main_window.h"
#include "app/signal_close.h"
#include "app/startup/demo_run.h"
#include "app/startup/program_options.h"
#include "app/startup/recorder_connector.h"
#include "app/startup/window_grab.h"
#include "foundation/arch_time.h"
#include "foundation/home.h"
#include "toolkit/app_fonts.h"
#include "toolkit/gallery.h"
#include "transfer/temp_files.h"

#include <QApplication>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char** argv)
{
    // --help and --version are answered before anything needs a display.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    switch (velomark::programAction(raw)) {
    case velomark::ProgramAction::ShowHelp:
        print(stdout, velomark::programUsage());
        return 0;
    case velomark::ProgramAction::ShowVersion:
        print(stdout, velomark::programVersion());
        return 0;
    case velomark::ProgramAction::Run:
        break;
    }

    // A grab needs no screen: without a chosen platform it is drawn off-screen.
    const bool grab
        = std::any_of(raw.begin(), raw.end(), [](const QString& a) { return a.startsWith(QLatin1String("--grab")); });
    // So does printing into a PDF file.
    const bool printPdf = velomark::wantsPrintPdf(raw);
    if ((grab || printPdf) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    if (sqlite3_initialize() != SQLITE_OK)
        print(stderr, QStringLiteral("velomark: the SQLite library could not be initialised\n"));

    QApplication app(argc, argv);
    if (printPdf) {
        velomark::viewer::PdfPrintRequest request;
        QString error;
        if (!velomark::parsePrintPdf(velomark::applyCommonOptions(app.arguments().mid(1)), request, error)) {
            print(stderr, QStringLiteral("velomark: ") + error + QLatin1Char('\n'));
            print(stderr, velomark::programUsage());
            return 2;
        }
        velomark::ui::registerProgramFonts();
        const int pages = velomark::viewer::printArchiveToPdf(request, error);
        if (pages < 0) {
            print(stderr, QStringLiteral("velomark: ") + error + QLatin1Char('\n'));
            return 1;
        }
        print(stdout, QString::number(pages) + QLatin1Char('\n'));
        return 0;
    }
    const velomark::ShowOptions show = velomark::parseShowOptions(velomark::applyCommonOptions(app.arguments().mid(1)));
    // temporary files of downloads that no running program holds were left by one that
    // ended without cleaning up (killed, crashed)
    velomark::transfer::removeUnheldTempFiles();
    velomark::ViewRequest request;
    QString error;
    if (!show.error.isEmpty() || !velomark::parseViewRequest(show.rest, request, error)
        || !velomark::checkViewerDialogs(show, request, error)) {
        if (!show.error.isEmpty())
            error = show.error;
        print(stderr, QStringLiteral("velomark: ") + error + QLatin1Char('\n'));
        print(stderr, velomark::programUsage());
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Velomark_PC_program"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velomark_PC_program"));
    // The installed desktop entry (velomark.desktop): the desktop takes the window's icon
    // and name from it.
    QGuiApplication::setDesktopFileName(QStringLiteral("velomark"));
    QApplication::setFont(QFont(QStringLiteral("Tahoma"), 8));

    if (show.gallery) {
        velomark::ui::GalleryWindow gallery;
        gallery.show();
        if (!show.grabFile.isEmpty())
            velomark::grabWhenPainted(
                &gallery, show.grabFile, [&show](bool ok) { velomark::exitAfterGrab(show.grabFile, ok); });
        return QApplication::exec();
    }

    // Installed before the window exists, so a signal that arrives during start-up
    // waits in the pipe and closes the window as soon as the message loop runs.
    TForm1* form = nullptr;
    velomark::SignalCloser closer([&form] {
        if (form)
            velomark::closeWindowWhenIdle(form->window());
    });
    // --demo: the simulated recorders run before the window exists (the pseudo-terminal
    // joins the serial ports the window lists) and stop after it is gone, its recorders
    // closed first.
    std::unique_ptr<velomark::DemoRecorders> demo;
    bool demoSavedLayout = false;
    if (show.demo) {
        demo = std::make_unique<velomark::DemoRecorders>();
        if (!demo->start(velomark::demoSimulatorPath(), &error)) {
            print(stderr, QStringLiteral("velomark: ") + error + u'\n');
            return 1;
        }
        print(stdout,
            QStringLiteral("velomark: demo recorder %1 on 127.0.0.1:%2 (pid %3)\n"
                           "velomark: demo recorder %4 on %5 as COM1 (pid %6)\n")
                .arg(velomark::kDemoTcpSerial)
                .arg(demo->tcpPort())
                .arg(demo->tcpPid())
                .arg(velomark::kDemoLineSerial, demo->ptyPath())
                .arg(demo->linePid()));
        std::fflush(stdout);
        const velomark::DemoFiles files = velomark::writeDemoFiles(velomark::demoSimulatorPath(), &error);
        if (files.archive.isEmpty())
            print(stderr, QStringLiteral("velomark: ") + error + u'\n');
        demoSavedLayout = velomark::prepareDemoLayout(demo->tcpPort());
    }

    TForm1 mainForm;
    form = &mainForm;
    if (show.live)
        mainForm.SetLiveDesignMode(false);
    mainForm.window()->show();
    // An archive named on the command line opens in the viewer; one that can't be
    // shown is named with its reason, and the program ends with status 2 after a grab.
    int status = 0;
    if (!request.file.isEmpty()) {
        const Tarch_time at { request.atSec, request.atMsec };
        if (!mainForm.OpenArchive(request.file, request.hasAt ? &at : nullptr)) {
            const QString reason = mainForm.ArchiveOpenFailure();
            print(stderr,
                QStringLiteral("velomark: ") + request.file + QStringLiteral(": ")
                    + (reason.isEmpty() ? QStringLiteral("the archive has no lines to show") : reason) + u'\n');
            status = 2;
        }
    }
    if (status == 0 && show.timeDialog)
        mainForm.OpenArchiveTimeDialog();
    if (status == 0 && show.printDialog)
        mainForm.OpenArchivePrintDialog();
    if (status == 0 && show.penDialog > 0 && !mainForm.OpenArchivePenDialog(show.penDialog - 1)) {
        print(stderr,
            QStringLiteral("velomark: ") + request.file + QStringLiteral(": the table shows no channel ")
                + QString::number(show.penDialog) + u'\n');
        status = 2;
    }
    if (!show.exportDialog.isEmpty()) {
        mainForm.FFileChooser = velomark::dialogs::fixedFileChooser(show.exportDialogFile);
        if (show.exportDialog == QLatin1String("archive"))
            mainForm.arch1Click();
        else
            mainForm.jour1Click();
        mainForm.FFileChooser = nullptr; // the menu asks the operator again
    }
    auto grabWindow = [&mainForm, &show, status] {
        velomark::grabWhenPainted(mainForm.window(), show.grabFile, [&show, status](bool ok) {
            if (ok && status != 0)
                QCoreApplication::exit(status);
            else
                velomark::exitAfterGrab(show.grabFile, ok);
        });
    };
    // A picture waits for every recorder, saved or named, to show its values (or to have
    // had its time).
    // (with --demo also for a few sets of values from each simulated recorder)
    velomark::DemoSession* demoSession = nullptr; // a child of the controller
    auto grabWhenSettled = [&mainForm, &grabWindow, &demoSession] {
        mainForm.WhenLiveSettled([&grabWindow, &demoSession] {
            if (demoSession)
                demoSession->whenShowing(grabWindow);
            else
                grabWindow();
        });
    };
    // Recorders named on the command line are added one after another as the operator
    // would add them, after the saved ones; a grab waits for all of them, a section of
    // each kind open.
    // Once the recorders are in (saved or named): the dialog, the remote export, the grab.
    auto recordersIn = [&mainForm, &show, &grabWhenSettled, &grabWindow] {
        if (show.connectDialog && !mainForm.connectDialog())
            mainForm.OpenConnectPanel();
        // ---- remote export: the dialog of the first recorder, grabbed once it shows its ranges ----
        if (!show.remoteExport.isEmpty()) {
            const int type = show.remoteExport == QLatin1String("archive") ? 1 : 2;
            auto then = [&show, &grabWindow] {
                if (!show.grabFile.isEmpty())
                    grabWindow();
            };
            if (mainForm.OpenRemoteExportOfFirst(type, then))
                return;
            print(stderr, QStringLiteral("velomark: --remote-export: no recorder was added\n"));
        }
        // ---- end of remote export ----
        if (!show.grabFile.isEmpty()) {
            if (!show.connect.isEmpty())
                velomark::openSectionsForGrab(mainForm);
            grabWhenSettled();
        }
    };
    velomark::RecorderConnector* connector = nullptr; // a child of the controller
    auto connectNamed = [&mainForm, &show, &recordersIn, &connector] {
        // a recorder the saved screen brought back is not added a second time
        const QList<velomark::ConnectRequest> named = mainForm.WithoutSavedRecorders(show.connect);
        if (named.isEmpty()) {
            recordersIn();
            return;
        }
        connector = new velomark::RecorderConnector(mainForm, named, [&recordersIn, &connector] {
            for (const QString& failure : connector->failures())
                print(stderr, QStringLiteral("velomark: ") + failure + u'\n');
            recordersIn();
        });
        connector->start();
    };
    // The saved screen comes back first: its panels, its mode (--live: working mode),
    // its recorders tested and added again.
    if (demo) {
        // then the simulated recorders it did not bring back, and with no saved screen the
        // demo's panels
        demoSession = new velomark::DemoSession(mainForm, demo->requests(), demoSavedLayout);
        mainForm.LoadLiveLayout(show.live, [demoSession, &connectNamed] { demoSession->afterRestore(connectNamed); });
    } else {
        mainForm.LoadLiveLayout(show.live, connectNamed);
    }
    return QApplication::exec();
}
